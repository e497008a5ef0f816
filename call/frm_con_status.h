// The connection status window "Connecting...": what the outgoing call is doing.
#pragma once

#include "call/call_state.h"
#include "platform/tcp.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QPushButton;

namespace plx {

// Status text of a call state; nullptr for a state without one.
const char* callStateText(int state);
// States that leave the window waiting for "OK".
bool isFinalCallState(int state);

class FrmConStatus : public QWidget {
    Q_OBJECT
public:
    FrmConStatus(CallControlState& call, const tcp::TcpClient& ippClient, std::function<void()> onCancel,
                 QWidget* parent = nullptr);

    // Loading: the designed texts, the seconds counter at 0, centred, the timer running.
    void load();
    void unload();
    bool isLoaded() const { return loaded_; }
    void setUser(const std::string& name, const std::string& location);

    // One tick of the window's one-second timer.
    void tick();

    QLabel* pnlConStatus = nullptr;
    QLabel* pnlSecond = nullptr;
    QLabel* pnlUserName = nullptr;
    QLabel* pnlUserLocation = nullptr;
    QPushButton* cmdCancel = nullptr;
    QTimer tmrSecond;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CallControlState& call_;
    const tcp::TcpClient& ippClient_;
    std::function<void()> onCancel_;
    bool loaded_ = false;
};

}  // namespace plx
