#include "call/outgoing.h"

#include "wire/wire_format.h"

#include <algorithm>

namespace plx {

namespace {

// Strips spaces but not tabs. "  a b " gives first 2 and last 4, so 3 characters, "a b", are kept;
// text of spaces alone comes back empty.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// find() reports an empty part at position 0, so without the first test an unset prefix would
// match every text.
bool contains(const std::string& text, const std::string& part) {
    return !part.empty() && text.find(part) != std::string::npos;
}

}  // namespace

OutgoingCalls::OutgoingCalls(CallServices& services, Teardown& teardown, FrmConStatus& window, QObject* parent)
    : QObject(parent), s_(services), teardown_(teardown), window_(window) {
    connect(&window_, &FrmConStatus::ticked, this, &OutgoingCalls::statusTick);
    connect(&window_, &FrmConStatus::cancelPressed, this, &OutgoingCalls::cancel);
    for (QTimer* t : {&controlDeadline_, &dataDeadline_}) {
        t->setSingleShot(true);
        // Qt's default coarse timers may be off by 5 percent, which is a whole second on the
        // 20-second control limit.
        t->setTimerType(Qt::PreciseTimer);
    }
    connect(&controlDeadline_, &QTimer::timeout, this, [this] {
        if (s_.call.callState != kCallEstablishing || s_.net.ippControl.isConnected()) return;
        // The user sees "Timed Out": a connection completing later must not ring the peer.
        s_.net.ippControl.close();
        // Set after the close, because closing may run onControlClosed, which turns a call still
        // being established into a failed one.
        setCallState(kCallTimedOut);
    });
    connect(&dataDeadline_, &QTimer::timeout, this, &OutgoingCalls::dataWaitFailed);

    tcp::TcpClient& control = s_.net.ippControl;
    connect(&control, &tcp::TcpClient::connected, this,
            [this](int status, const QString&) { onControlConnected(status); });
    connect(&control, &tcp::TcpClient::dataIn, this,
            [this](const QByteArray& piece, bool) { onControlData(piece.toStdString()); });
    connect(&control, &tcp::TcpClient::disconnected, this, &OutgoingCalls::onControlClosed);
    connect(&s_.net.ippClient, &tcp::TcpClient::connected, this,
            [this](int status, const QString&) { onDataConnected(status); });
}

OutgoingCalls::~OutgoingCalls() = default;

void OutgoingCalls::openStatusWindow(const std::string& name, const std::string& location) {
    // A new call starts afresh even if the last one's window was left open at "OK".
    view_ = ConStatusView{};
    view_.name = name;
    view_.location = location;
    s_.call.statusSeconds = 0;
    window_.load();
    window_.render(view_);
    window_.present();
}

void OutgoingCalls::showUser(const std::string& name, const std::string& location) {
    view_.name = name;
    view_.location = location;
    window_.render(view_);
}

void OutgoingCalls::statusTick() {
    if (!window_.isLoaded()) return;
    const int state = s_.call.callState;
    const bool final = isFinalCallState(state);
    if (const char* text = callStateText(state)) view_.status = text;
    if (final) view_.button = "OK";
    if (state == kCallCanceled) {
        window_.render(view_);
        window_.unload();
        return;
    }
    ++s_.call.statusSeconds;
    view_.seconds = final ? std::string("IDLE") : std::to_string(s_.call.statusSeconds) + " sec";
    window_.render(view_);
    if (s_.net.ippClient.isConnected() && !agreeing_) window_.unload();
}

void OutgoingCalls::showPrivacy(const CallPrivacy& privacy) {
    agreeing_ = privacy.state == CallPrivacy::State::Agreeing;
    view_.privacy = privacyCaption(privacy);
    if (privacy.state == CallPrivacy::State::Private) view_.privacy += ", code " + privacy.code;
    if (window_.isLoaded()) window_.render(view_);
}

bool OutgoingCalls::awaitingEmailAnswer() const { return s_.call.callState == kCallLookingUp; }

void OutgoingCalls::emailNotFound() { setCallState(kCallEmailNotFound); }

void OutgoingCalls::setCallState(std::int16_t value) { s_.call.callState = value; }

void OutgoingCalls::placeCall(const std::string& text, int index) {
    const Connections& net = s_.net;
    if (contains(net.localAddress, net.blockedPrefix) || contains(text, net.blockedPrefix)) return;
    const std::string target = trimmed(text);
    if (target.empty()) {
        s_.messages.showInformation("Select a user on the list or enter an E-Mail or IP Address to place a call.");
        return;
    }
    if (text.find('@') != std::string::npos) {
        if (!directory_ || !directory_->directoryConnected()) return;
        s_.call.calledEmail = target;
        setCallState(kCallLookingUp);
        openStatusWindow(text, "Unknown");
        directory_->lookUpEmail(text);
        return;
    }

    setCallState(kCallEstablishing);
    if (index >= 0) s_.call.calledEmail.clear();  // a new call by address, not an e-mail look-up's
    if (index >= 0) {
        const std::optional<ListedUser> user = index > 0 && s_.listedUser ? s_.listedUser(index) : std::nullopt;
        if (user)
            openStatusWindow(user->name, user->location);
        else
            openStatusWindow("Unknown", text);
    }

    // A new call supersedes whatever the last one left behind.
    dataDeadline_.stop();
    dataPending_ = false;
    tcp::TcpClient& control = s_.net.ippControl;
    control.close();
    setCallState(kCallEstablishing);  // closing the last call's connection may have said "failed"
    control.setRemotePort(kControlPort);
    if (const tcp::Error err = control.setRemoteHost(target)) {
        s_.messages.showInformation("You have entered an invalid Host Address: " + std::to_string(err.number) +
                                    " " + err.description);
        setCallState(kCallCanceled);
        return;
    }
    controlDeadline_.start(controlLimit_);
    if (control.connectToRemote()) {
        controlDeadline_.stop();
        setCallState(kCallFailed);
    }
}

void OutgoingCalls::emailResolved(const std::string& name, const std::string& location, const std::string& address) {
    showUser(name, location);
    placeCall(address, -1);
}

void OutgoingCalls::onControlConnected(int status) {
    if (s_.call.callState != kCallEstablishing) {  // a call that was given up
        if (status == 0) s_.net.ippControl.close();
        return;
    }
    controlDeadline_.stop();
    if (status != 0) {
        setCallState(kCallFailed);
        return;
    }
    // The state moves on before the request is written, since onControlData ignores an answer in
    // any other state.
    setCallState(kCallRequesting);
    const Settings& me = s_.settings;
    s_.net.ippControl.write(wire::callRequest(me.Name, me.Location, wire::timeOfDayNow()));
}

void OutgoingCalls::onControlData(const std::string& message) {
    // Only the answer to our request counts; a repeated one must not redo the call.
    if (s_.call.callState != kCallRequesting) return;
    const std::string code = message.substr(0, 3);
    const std::string peer = s_.net.ippControl.remoteHost();
    if (code == wire::kResponse && wire::separatorCount(message) >= 2) {
        if (wire::field(message, 2) == "YES") {
            CallControlState& call = s_.call;
            call.acceptedName = wire::field(message, 3);
            call.acceptedLocation = wire::field(message, 4);
            call.acceptedTime = wire::field(message, 5);
            setCallState(kCallAccepted);
            s_.log.addEntry(std::string(logtext::kCallAccepted) + call.acceptedName + ", " + call.acceptedLocation +
                            " " + peer + ", " + call.acceptedTime);
            s_.chat.showChat();
            // A short acceptance names nobody: no "Call: , Time in  is ." line.
            if (!call.acceptedName.empty())
                s_.chat.appendToConversation("Call: " + call.acceptedName + ", Time in " + call.acceptedLocation +
                                             " is " + call.acceptedTime + ".\r\n");
            // Calling oneself: the answering side has rung already.
            if (!s_.net.ipdControl.isConnected(1)) s_.sound.playAsync(kRingSound);
            connectData(peer);
        } else {
            setCallState(kCallRefused);
            s_.log.addEntry(std::string(logtext::kNotAccepted) + peer);
            teardown_.callerClose();
        }
    } else if (code == wire::kBusy) {
        setCallState(kCallBusy);
        s_.log.addEntry(std::string(logtext::kUserAt) + peer + logtext::kBusySuffix);
        teardown_.callerClose();
    }
}

void OutgoingCalls::onControlClosed() {
    // The old state is kept because setCallState may overwrite it before the timer test below.
    const std::int16_t state = s_.call.callState;
    // A cancelled call stays cancelled when its connection goes.
    if (state != kCallBusy && state != kCallRefused && state != kCallCanceled) setCallState(kCallFailed);
    if (state == kCallEstablishing) controlDeadline_.stop();
}

void OutgoingCalls::connectData(const std::string& address) {
    const std::string target = trimmed(address);
    if (target.empty()) return;
    tcp::TcpClient& data = s_.net.ippClient;
    dataPending_ = false;
    dataDeadline_.stop();
    data.close();
    data.setRemotePort(kDataPort);
    if (const tcp::Error err = data.setRemoteHost(target)) {
        s_.messages.showInformation("You have entered an invalid Host Address: " + std::to_string(err.number) + " " +
                                    err.description);
        return;
    }
    dataPending_ = true;
    dataAddress_ = address;
    dataDeadline_.start(dataLimit_);
    s_.call.dataConnectStart = std::chrono::steady_clock::now();
    if (data.connectToRemote()) dataWaitFailed();
}

// Reached from the timer, from a connect that fails at once and from a connection that reports an
// error. Whichever comes first clears dataPending_, so the user gets one message for each attempt.
void OutgoingCalls::dataWaitFailed() {
    if (!dataPending_) return;
    dataPending_ = false;
    dataDeadline_.stop();
    // A data connection that opens after the user was told it timed out would start a
    // call nobody is waiting for.
    s_.net.ippClient.close();
    s_.messages.showInformation("Data Connection to " + dataAddress_ + " Timed out.");
}

void OutgoingCalls::onDataConnected(int status) {
    if (!dataPending_) return;
    if (status != 0) {
        setCallState(kCallFailed);
        dataWaitFailed();
        return;
    }
    dataPending_ = false;
    dataDeadline_.stop();
    callIsUp();
}

void OutgoingCalls::callIsUp() {
    // Recorded before callUp is raised, so its handlers already find the data connection marked
    // open.
    s_.call.dataConnState = kDataOpen;
    s_.indicators.setCallStateLamps(true);
    s_.indicators.resetCallDuration();
    s_.log.addEntry(std::string(logtext::kPlacedCall) + s_.net.ippClient.remoteHost());
    if (s_.hideConnectDialog) s_.hideConnectDialog();
    s_.events.callUp(CallSide::Calling);
}

void OutgoingCalls::cancel() {
    // Set first, so that onControlClosed finds the cancelled state and keeps it when the close
    // below reports back.
    setCallState(kCallCanceled);
    controlDeadline_.stop();
    // A call the user cancelled must not ring or connect afterwards.
    s_.net.ippControl.close();
    // Covers a data connection still being opened; once it is up, dataPending_ is false and it is
    // left alone here.
    if (dataPending_) {
        dataPending_ = false;
        dataDeadline_.stop();
        s_.net.ippClient.close();
    }
    window_.unload();
}

}  // namespace plx
