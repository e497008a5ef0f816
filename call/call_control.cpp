#include "call/call_control.h"

#include "call/chat_send.h"
#include "call/wire_format.h"
#include "chat/chat_lines.h"

namespace plx {

CallControl::CallControl(CallServices& services, QObject* parent)
    : QObject(parent),
      s_(services),
      link_(services.net, services.state, services.indicators, services.engine, this),
      incoming_(services, this),
      teardown_(services) {
    auto& net = s_.net;
    link_.setChatSink([this](std::string_view message, std::int32_t expected) {
        s_.chat.showChat();
        s_.chat.appendToConversation(chat::receivedLine(message, expected));
    });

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
        incoming_.dataConnected(k);
    });
    connect(&net.ipdPlx, &tcp::TcpServer::disconnected, this, [this](int k) {
        const auto it = answeringPeers_.find(k);
        if (it == answeringPeers_.end()) return;
        const std::string peer = it->second;
        answeringPeers_.erase(it);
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
    });
    connect(&net.ippClient, &tcp::TcpClient::disconnected, this, [this] {
        if (!callingOpen_) return;
        callingOpen_ = false;
        teardown_.cleanUp(callingPeer_);
    });
}

CallControl::~CallControl() {
    // The listener outlives us: nothing may reach the answering side any more.
    s_.net.ipdPlx.setAdmission([](int, const std::string&) { return false; });
}

bool CallControl::chatSendStep() { return sendChatStep(s_.state.chat, link_); }

}  // namespace plx
