#include "call/call_control.h"

#include "wire/wire_format.h"

namespace plx {

CallControl::CallControl(CallServices& services, FrmCallIn& callIn, FrmBusyNotify& busy, QObject* parent)
    : QObject(parent),
      s_(services),
      link_(services.net, services.counters, services.indicators, services.engine, this),
      incoming_(services, callIn, busy, this),
      teardown_(services),
      upgrade_(services, link_, teardown_, this) {
    auto& net = s_.net;

    net.ipdControl.setClaimDeadline(kCallRequestDeadline);
    connect(&net.ipdControl, &tcp::TcpServer::dataIn, this, [this](int k, const QByteArray& piece, bool) {
        incoming_.arrival(k, std::string_view(piece.constData(), static_cast<std::size_t>(piece.size())));
    });
    connect(&net.ipdControl, &tcp::TcpServer::disconnected, this, [this](int k) { incoming_.controlClosed(k); });

    net.ipdPlx.setDefaultEomMarker(std::string(wire::kDataTerminator));
    net.ippClient.setEomMarker(std::string(wire::kDataTerminator));
    net.ipdPlx.setAdmission([this](int k, const std::string& remote) { return incoming_.admitData(k, remote); });
    connect(&net.ipdPlx, &tcp::TcpServer::connected, this, [this](int k, int status, const QString&) {
        if (status != 0) return;
        answeringPeers_[k] = s_.net.ipdPlx.remoteAddress(k);
        link_.resetAnswering();
        // Before the call is up: nothing may go out until the handshake settles.
        upgrade_.start(CallSide::Answering, std::chrono::milliseconds(0), answeringPeers_[k]);
        incoming_.dataConnected(k);
    });
    connect(&net.ipdPlx, &tcp::TcpServer::disconnected, this, [this](int k) {
        const auto it = answeringPeers_.find(k);
        if (it == answeringPeers_.end()) return;
        const std::string peer = it->second;
        answeringPeers_.erase(it);
        upgrade_.stop();
        // Without this the caller's control connection keeps number 1 taken and the next
        // call would be answered busy.
        if (s_.net.ipdControl.isConnected(1)) s_.net.ipdControl.close(1);
        teardown_.cleanUp(peer);
    });

    connect(&net.ippClient, &tcp::TcpClient::connected, this, [this](int status, const QString&) {
        if (status != 0) return;
        callingPeer_ = s_.net.ippClient.remoteHost();
        callingOpen_ = true;
        link_.resetCalling();
        // The connect took one round trip: the answer to the offer may take as long.
        const auto started = s_.call.dataConnectStart;
        const auto connectTime = started == std::chrono::steady_clock::time_point{}
                                     ? std::chrono::milliseconds(0)
                                     : std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - started);
        upgrade_.start(CallSide::Calling, connectTime,
                       s_.call.calledEmail.empty() ? callingPeer_ : s_.call.calledEmail);
    });
    connect(&net.ippClient, &tcp::TcpClient::disconnected, this, [this] {
        if (!callingOpen_) return;
        callingOpen_ = false;
        upgrade_.stop();
        teardown_.cleanUp(callingPeer_);
    });
}

void CallControl::setCallRequestDeadline(std::chrono::milliseconds limit) { s_.net.ipdControl.setClaimDeadline(limit); }

CallControl::~CallControl() {
    // The listener outlives us: nothing may reach the answering side any more.
    s_.net.ipdPlx.setAdmission([](int, const std::string&) { return false; });
}

}  // namespace plx
