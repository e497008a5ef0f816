// Call control of a running program: owns the data link, the answering side and the
// tear-down, and wires the call connections' events to them.
#pragma once

#include "call/call_services.h"
#include "call/call_upgrade.h"
#include "call/data_link.h"
#include "call/incoming.h"
#include "call/teardown.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <map>
#include <string>

namespace plx {

// A call-control connection that has not brought a call request by then is closed: a
// silent one would otherwise hold connection 1, and every real caller would hear busy.
inline constexpr std::chrono::milliseconds kCallRequestDeadline{10000};

class CallControl : public QObject {
    Q_OBJECT
public:
    CallControl(CallServices& services, FrmCallIn& callIn, FrmBusyNotify& busy, QObject* parent = nullptr);
    ~CallControl() override;

    DataSender& dataSender() { return link_; }
    DataLink& dataLink() { return link_; }
    Teardown& teardown() { return teardown_; }
    IncomingCalls& incoming() { return incoming_; }
    CallUpgrade& upgrade() { return upgrade_; }

    // Shorter waits for tests; later connections get the new limit.
    void setCallRequestDeadline(std::chrono::milliseconds limit);

    // Shut-down: the incoming-call window's unload (its check box into the setting).
    void unloadIncomingCallWindow() { incoming_.unloadCallWindow(); }

private:
    CallServices& s_;
    DataLink link_;
    IncomingCalls incoming_;
    Teardown teardown_;
    CallUpgrade upgrade_;
    // Remote addresses of the open data connections, kept from their connect: a closed
    // socket may no longer know its peer.
    std::map<int, std::string> answeringPeers_;
    std::string callingPeer_;
    bool callingOpen_ = false;
};

}  // namespace plx
