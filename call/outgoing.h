// The calling side of a call: placing it, the call-control connection and its answer,
// the data connection, and the call-up steps once the data connection is open.
#pragma once

#include "call/call_services.h"
#include "core/call_privacy.h"
#include "call/frm_con_status.h"
#include "call/teardown.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <string>

namespace plx {

class OutgoingCalls : public QObject, public CallPlacer, public EmailAnswers, public PrivacyDisplay {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kControlLimit{20000};
    static constexpr std::chrono::milliseconds kDataLimit{10000};

    OutgoingCalls(CallServices& services, Teardown& teardown, FrmConStatus& window, QObject* parent = nullptr);
    ~OutgoingCalls() override;

    void setEmailDirectory(EmailDirectory* directory) { directory_ = directory; }

    // Text to call (address, host name or e-mail address) and the user-list index: 1 and
    // up for a listed user, 0 for a typed text, negative after an e-mail look-up.
    void placeCall(const std::string& text, int index) override;
    // EmailAnswers: the directory's answer to our look-up.
    bool awaitingEmailAnswer() const override;
    void emailResolved(const std::string& name, const std::string& location, const std::string& address) override;
    void emailNotFound() override;
    // Opens the data connection to the answering side.
    void connectData(const std::string& address);
    // Cancel/OK of the status window: the call stops for good.
    void cancel();

    // The connection status window.
    FrmConStatus& statusWindow() { return window_; }
    // One second of the status window's timer: its texts follow the call state. The window
    // goes once the data connection is up and the handshake settled.
    void statusTick();
    // PrivacyDisplay: the status window's privacy line (the code of a private call).
    void showPrivacy(const CallPrivacy& privacy) override;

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
    // Loads the status window afresh for a new call, with who is called.
    void openStatusWindow(const std::string& name, const std::string& location);
    void showUser(const std::string& name, const std::string& location);

    CallServices& s_;
    Teardown& teardown_;
    EmailDirectory* directory_ = nullptr;
    FrmConStatus& window_;
    ConStatusView view_;
    QTimer controlDeadline_, dataDeadline_;
    std::chrono::milliseconds controlLimit_ = kControlLimit, dataLimit_ = kDataLimit;
    bool dataPending_ = false;
    std::string dataAddress_;
    bool agreeing_ = false;
};

}  // namespace plx
