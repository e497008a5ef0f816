// The answering side: arrivals on the call-control listener, the incoming-call window's
// choices and timer, admitting the data connection, and the call-up on it.
#pragma once

#include "call/call_services.h"
#include "call/frm_busy_notify.h"
#include "call/frm_call_in.h"
#include "call/incoming_busy_limit.h"

#include <QObject>

#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace plx {

inline constexpr const char* kVersion1Notice =
    "Parlix v2.0 is not compatible with v1.0.  This user has been sent a busy signal.";
inline constexpr const char* kAutoAccepting = "Auto Accepting this Call";

class IncomingCalls : public QObject {
    Q_OBJECT
public:
    IncomingCalls(CallServices& services, FrmCallIn& callIn, FrmBusyNotify& busy, QObject* parent = nullptr);
    ~IncomingCalls() override;

    // One control message that arrived on ipdControl connection k.
    void arrival(int connection, std::string_view text);
    // ipdControl connection k closed.
    void controlClosed(int connection);
    // Whether a data connection request may take ipdPlx connection k.
    bool admitData(int connection, const std::string& remoteAddress);
    // ipdPlx connection k is open: the call is up.
    void dataConnected(int connection);

    // Where a call that rings (not auto-accepted) is also announced; null for nowhere.
    void setNotifier(CallNotifier* notifier) { notifier_ = notifier; }

    void yes();
    void no();
    void tick();
    // Any cause of unloading: the check box goes back into the setting.
    void unloadCallWindow();

    FrmCallIn& callInWindow() { return callIn_; }
    FrmBusyNotify& busyWindow() { return busy_; }
    const IncomingCallView& view() const { return view_; }

private:
    bool isBusy(int connection) const;
    // "BSY" on connection k; the notice, ring and log entry as the address's limit allows.
    void answerBusy(int connection, const wire::ParsedRequest& request, bool oldVersion);
    void present(const std::string& name, const std::string& location);
    void sendOnCallConnection(const std::string& message);
    // The caller left while the window still asked the user.
    void missed();

    CallServices& s_;
    FrmCallIn& callIn_;
    FrmBusyNotify& busy_;
    IncomingCallView view_;
    CallNotifier* notifier_ = nullptr;
    BusyReportLimit busyReports_;
    std::set<int> requested_;   // connections that brought their call request
    bool ringing_ = false;      // the window waits for the user's answer
    std::string callerAddress_; // of the call in the window, kept for after its connection closed
};

}  // namespace plx
