#include "call/incoming.h"

#include "call/wire_format.h"

#include <QLabel>
#include <QPushButton>

namespace plx {

namespace {
constexpr int kAutoAcceptCloseSeconds = 4;
constexpr int kCountdownSeconds = 10;
}  // namespace

IncomingCalls::IncomingCalls(CallServices& services, QObject* parent)
    : QObject(parent), s_(services), callIn_(std::make_unique<FrmCallIn>()), busy_(std::make_unique<FrmBusyNotify>()) {
    connect(callIn_.get(), &FrmCallIn::yesPressed, this, &IncomingCalls::yes);
    connect(callIn_.get(), &FrmCallIn::noPressed, this, &IncomingCalls::no);
    connect(callIn_.get(), &FrmCallIn::ticked, this, &IncomingCalls::tick);
    connect(callIn_.get(), &FrmCallIn::closedByUser, this, &IncomingCalls::unloadCallWindow);
}

IncomingCalls::~IncomingCalls() = default;

void IncomingCalls::arrival(int k, std::string_view text) {
    const ParsedRequest r = wire::parseControl(text);
    if (r.code != wire::kCallRequest) return;
    auto& net = s_.net;
    if (r.separators == 3) {
        // An old program's request: it cannot talk to us, so it hears busy.
        busy_->present(r.name, r.location);
        s_.sound.playAsync(kRingSound);
        if (net.ipdControl.isConnected(k)) net.ipdControl.write(k, wire::busy());
        s_.messages.showInformation(kVersion1Notice);
        s_.log.addEntry(logtext::kVersion1User + r.name + ", " + r.location + " " + net.ipdControl.remoteAddress(k));
        return;
    }
    if (r.separators != 4) return;
    s_.state.call.request = r;
    if (isBusy(k)) {
        answerBusy(k, r.name, r.location);
        return;
    }
    present(r.name, r.location);
    s_.sound.playAsync(kRingSound);
    s_.log.addEntry(logtext::kReceivedCall + r.name + ", " + r.location + " " + net.ipdControl.remoteAddress(k) + ", " +
                    r.time);
    s_.chat.showChat();
    s_.chat.appendToConversation("Call: " + r.name + ", Time in " + r.location + " is " + r.time + ".\r\n");
}

bool IncomingCalls::isBusy(int k) const {
    if (k > 1) return true;  // another request already holds connection 1
    auto& net = s_.net;
    // Our own outgoing call ringing back here (calling oneself) is not busy.
    return net.ippControl.isConnected() && net.ippControl.localAddress() != net.ipdControl.remoteAddress(k);
}

void IncomingCalls::answerBusy(int k, const std::string& name, const std::string& location) {
    auto& net = s_.net;
    busy_->present(name, location);
    s_.sound.playAsync(kRingSound);
    if (net.ipdControl.isConnected(k)) net.ipdControl.write(k, wire::busy());
    s_.log.addEntry(logtext::kSentBusy + name + ", " + location + " " + net.ipdControl.remoteAddress(k));
}

void IncomingCalls::present(const std::string& name, const std::string& location) {
    const auto& settings = s_.state.settings;
    const bool loading = !callIn_->loaded();
    if (loading) callIn_->load(settings.AutoAccept);
    s_.state.call.incomingSeconds = 0;
    if (settings.AutoAccept) {
        callIn_->lblCallMessage->setText(QString::fromLatin1(kAutoAccepting));
        callIn_->cmdCallYes->setEnabled(false);
        callIn_->cmdCallNo->setEnabled(false);
        sendOnCallConnection(wire::acceptShort());
        if (s_.net.ipdControl.isConnected(1)) s_.state.call.acceptedCall = true;
    } else {
        callIn_->lblCallMessage->setText(QString::fromLatin1(kCallPrompt));
        callIn_->cmdCallYes->setEnabled(true);
        callIn_->cmdCallNo->setEnabled(true);
    }
    callIn_->panels.set(name, location);
    callIn_->show();
    if (loading) placeTopRight(*callIn_);  // again, now that the window frame is known
}

void IncomingCalls::sendOnCallConnection(const std::string& message) {
    if (s_.net.ipdControl.isConnected(1)) s_.net.ipdControl.write(1, message);
}

void IncomingCalls::tick() {
    if (!callIn_->loaded()) return;
    auto& seconds = s_.state.call.incomingSeconds;
    const auto& settings = s_.state.settings;
    ++seconds;
    if (settings.AutoAccept) {
        if (seconds == kAutoAcceptCloseSeconds) {
            seconds = 0;
            unloadCallWindow();
        }
        return;
    }
    if (seconds == settings.AutoDecTime) {
        sendOnCallConnection(wire::refusal());
        s_.log.addEntry(logtext::kAutoDeclined + callIn_->panels.pnlUserName->text().toStdString() + ", " +
                        callIn_->panels.pnlUserLocation->text().toStdString());
        seconds = 0;
        unloadCallWindow();
        return;
    }
    if (seconds > settings.AutoDecTime - kCountdownSeconds)
        callIn_->lblCallMessage->setText(
            QStringLiteral("Auto-Declining Call in %1 Seconds.").arg(settings.AutoDecTime - seconds));
}

void IncomingCalls::yes() {
    if (s_.net.ipdControl.isConnected(1)) {
        const auto& st = s_.state.settings;
        s_.net.ipdControl.write(1, wire::acceptFull(st.Name, st.Location, wire::timeOfDayNow()));
        s_.state.call.acceptedCall = true;
    }
    unloadCallWindow();
}

void IncomingCalls::no() {
    sendOnCallConnection(wire::refusal());
    unloadCallWindow();
}

void IncomingCalls::unloadCallWindow() {
    if (!callIn_->loaded()) return;
    s_.state.settings.AutoAccept = callIn_->unload();
}

void IncomingCalls::controlClosed(int k) {
    if (k == 1) s_.state.call.acceptedCall = false;
}

bool IncomingCalls::admitData(int k, const std::string& remoteAddress) {
    auto& net = s_.net;
    // One data connection, only for the call we accepted, only from that caller.
    const bool ok = k == 1 && net.ipdControl.isConnected(1) && s_.state.call.acceptedCall &&
                    remoteAddress == net.ipdControl.remoteAddress(1);
    if (ok) s_.state.call.dataConnState = kDataRequested;
    return ok;
}

void IncomingCalls::dataConnected(int k) {
    auto& st = s_.state;
    st.media.video.fullFrameRequest = true;
    st.call.dataConnState = kDataOpen;
    st.media.audio.resetSendQueue();
    s_.indicators.setCallStateLamps(true);
    s_.net.ipdPlx.setEomMarker(k, std::string(wire::kDataTerminator));
    if (st.settings.SendWelcome) s_.chat.queueLine(st.settings.WelcomeMsg);
    if (s_.hideConnectDialog) s_.hideConnectDialog();
}

}  // namespace plx
