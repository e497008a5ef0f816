// The calling side of a call: placing it, the call-control connection and its answer,
// the data connection, and the call-up steps once the data connection is open.
#pragma once

#include "call/call_services.h"
#include "call/teardown.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <string>

namespace plx {

class FrmConStatus;

// What a call to an e-mail address needs from the directory client.
class EmailDirectory {
public:
    virtual ~EmailDirectory() = default;
    virtual bool directoryConnected() const = 0;
    virtual void lookUpEmail(const std::string& email) = 0;
};

class OutgoingCalls : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kControlLimit{20000};
    static constexpr std::chrono::milliseconds kDataLimit{10000};

    OutgoingCalls(CallServices& services, Teardown& teardown, QObject* parent = nullptr);
    ~OutgoingCalls() override;

    void setEmailDirectory(EmailDirectory* directory) { directory_ = directory; }

    // Text to call (address, host name or e-mail address) and the user-list index: 1 and
    // up for a listed user, 0 for a typed text, negative after an e-mail look-up.
    void placeCall(const std::string& text, int index);
    // The directory found the address of an e-mail address.
    void emailResolved(const std::string& name, const std::string& location, const std::string& address);
    // Opens the data connection to the answering side.
    void connectData(const std::string& address);
    // Cancel/OK of the status window: the call stops for good.
    void cancel();

    // The connection status window (created on first use).
    FrmConStatus& statusWindow();

    void setLimits(std::chrono::milliseconds control, std::chrono::milliseconds data) {
        controlLimit_ = control;
        dataLimit_ = data;
    }

private:
    void onControlConnected(int status);
    void onControlData(const std::string& message);
    void onControlClosed();
    void onDataConnected(int status);
    void dataWaitFailed();
    void callIsUp();
    void setCallState(std::int16_t value);

    CallServices& s_;
    Teardown& teardown_;
    EmailDirectory* directory_ = nullptr;
    std::unique_ptr<FrmConStatus> window_;
    QTimer controlDeadline_, dataDeadline_;
    std::chrono::milliseconds controlLimit_ = kControlLimit, dataLimit_ = kDataLimit;
    bool dataPending_ = false;
    std::string dataAddress_;
};

}  // namespace plx
