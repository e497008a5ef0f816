#include "call/incoming.h"

#include "wire/wire_format.h"


namespace plx {

namespace {
constexpr int kAutoAcceptCloseSeconds = 4;
constexpr int kCountdownSeconds = 10;
}  // namespace

IncomingCalls::IncomingCalls(CallServices& services, FrmCallIn& callIn, FrmBusyNotify& busy, QObject* parent)
    : QObject(parent), s_(services), callIn_(callIn), busy_(busy) {
    connect(&callIn_, &FrmCallIn::yesPressed, this, &IncomingCalls::yes);
    connect(&callIn_, &FrmCallIn::noPressed, this, &IncomingCalls::no);
    connect(&callIn_, &FrmCallIn::ticked, this, &IncomingCalls::tick);
    connect(&callIn_, &FrmCallIn::closedByUser, this, &IncomingCalls::unloadCallWindow);
}

IncomingCalls::~IncomingCalls() = default;

void IncomingCalls::arrival(int k, std::string_view text) {
    const wire::ParsedRequest r = wire::parseControl(text);
    if (r.code != wire::kCallRequest || (r.separators != 3 && r.separators != 4)) return;
    // One request per connection: a repeated one would ring, log and notify again.
    if (!requested_.insert(k).second) return;
    auto& net = s_.net;
    if (r.separators == 3) {
        // An old program's request: it cannot talk to us, so it hears busy.
        answerBusy(k, r, true);
        return;
    }
    s_.call.request = r;
    if (isBusy(k)) {
        answerBusy(k, r, false);
        return;
    }
    // Only a call that rings keeps its connection past the request deadline; a busy one is
    // closed by the caller at once, or by the deadline.
    net.ipdControl.claim(k);
    callerAddress_ = net.ipdControl.remoteAddress(k);
    present(r.name, r.location);
    s_.sound.playAsync(kRingSound);
    s_.log.addEntry(logtext::kReceivedCall + r.name + ", " + r.location + " " + callerAddress_ + ", " + r.time);
    s_.chat.showChat();
    s_.chat.appendToConversation("Call: " + r.name + ", Time in " + r.location + " is " + r.time + ".\r\n");
    // Text Chat came up last; the keys the user presses now are meant for the call.
    if (ringing_) callIn_.takeKeyboard();
}

bool IncomingCalls::isBusy(int k) const {
    if (k > 1) return true;  // another request already holds connection 1
    auto& net = s_.net;
    // Our own outgoing call ringing back here (calling oneself) is not busy.
    return net.ippControl.isConnected() && net.ippControl.localAddress() != net.ipdControl.remoteAddress(k);
}

void IncomingCalls::answerBusy(int k, const wire::ParsedRequest& r, bool oldVersion) {
    auto& net = s_.net;
    const std::string address = net.ipdControl.remoteAddress(k);
    const std::optional<int> unreported = busyReports_.admit(address, BusyReportLimit::Clock::now());
    if (unreported) {
        busy_.present(r.name, r.location);
        s_.sound.playAsync(kRingSound);
    }
    if (net.ipdControl.isConnected(k)) net.ipdControl.write(k, wire::busy());
    if (!unreported) return;
    if (oldVersion) s_.messages.showInformation(kVersion1Notice);
    std::string entry = (oldVersion ? logtext::kVersion1User : logtext::kSentBusy) + r.name + ", " + r.location +
                        " " + address;
    if (*unreported > 0) entry += " (and " + std::to_string(*unreported) + " more not logged)";
    s_.log.addEntry(entry);
}

void IncomingCalls::present(const std::string& name, const std::string& location) {
    const auto& settings = s_.settings;
    const bool loading = !callIn_.loaded();
    if (loading) callIn_.load(settings.AutoAccept);
    s_.call.incomingSeconds = 0;
    view_ = IncomingCallView{};
    view_.name = name;
    view_.location = location;
    if (settings.AutoAccept) {
        view_.message = kAutoAccepting;
        view_.answerEnabled = false;
        sendOnCallConnection(wire::acceptShort());
        if (s_.net.ipdControl.isConnected(1)) s_.call.acceptedCall = true;
    }
    ringing_ = !settings.AutoAccept;
    callIn_.render(view_);
    callIn_.showRinging();
    if (ringing_ && notifier_) notifier_->ring(name, location);
}

void IncomingCalls::sendOnCallConnection(const std::string& message) {
    if (s_.net.ipdControl.isConnected(1)) s_.net.ipdControl.write(1, message);
}

void IncomingCalls::tick() {
    if (!callIn_.loaded()) return;
    auto& seconds = s_.call.incomingSeconds;
    const auto& settings = s_.settings;
    ++seconds;
    if (settings.AutoAccept) {
        // The user sees the auto-accept message for four ticks, about 4 seconds, before the window
        // goes.
        if (seconds == kAutoAcceptCloseSeconds) {
            seconds = 0;
            unloadCallWindow();
        }
        return;
    }
    // Tested before the countdown, so the last tick sends the refusal instead of announcing 0
    // seconds. The log entry uses view_, which still holds the caller's name at this point.
    if (seconds == settings.AutoDecTime) {
        sendOnCallConnection(wire::refusal());
        s_.log.addEntry(logtext::kAutoDeclined + view_.name + ", " + view_.location);
        seconds = 0;
        unloadCallWindow();
        return;
    }
    // The comparison is strict: with AutoDecTime at 30 the first countdown text comes at second 21
    // and says 9, and the last comes at second 29 and says 1.
    if (seconds > settings.AutoDecTime - kCountdownSeconds) {
        view_.message = "Auto-Declining Call in " + std::to_string(settings.AutoDecTime - seconds) + " Seconds.";
        callIn_.render(view_);
    }
}

void IncomingCalls::yes() {
    // If the caller has already gone, nothing is sent or marked as accepted and the window just
    // closes.
    if (s_.net.ipdControl.isConnected(1)) {
        const auto& st = s_.settings;
        s_.net.ipdControl.write(1, wire::acceptFull(st.Name, st.Location, wire::timeOfDayNow()));
        s_.call.acceptedCall = true;
    }
    unloadCallWindow();
}

void IncomingCalls::no() {
    sendOnCallConnection(wire::refusal());
    unloadCallWindow();
}

void IncomingCalls::unloadCallWindow() {
    ringing_ = false;
    if (notifier_) notifier_->withdraw();
    if (!callIn_.loaded()) return;
    s_.settings.AutoAccept = callIn_.unload();
}

void IncomingCalls::controlClosed(int k) {
    requested_.erase(k);
    if (k != 1) return;
    s_.call.acceptedCall = false;
    if (ringing_) missed();
}

void IncomingCalls::missed() {
    // Nobody is left to answer: the window, the ring and the notice go, and the log says so
    // instead of a later auto-decline.
    s_.sound.stop();
    s_.log.addEntry(logtext::kMissedCall + view_.name + ", " + view_.location + " " + callerAddress_);
    unloadCallWindow();
}

bool IncomingCalls::admitData(int k, const std::string& remoteAddress) {
    auto& net = s_.net;
    // One data connection, only for the call we accepted, only from that caller.
    const bool ok = k == 1 && net.ipdControl.isConnected(1) && s_.call.acceptedCall &&
                    remoteAddress == net.ipdControl.remoteAddress(1);
    // Marks the data connection as asked for before it is open, which already makes hasTickWork
    // true; dataConnected then moves the state to kDataOpen.
    if (ok) s_.call.dataConnState = kDataRequested;
    return ok;
}

void IncomingCalls::dataConnected(int k) {
    // Set ahead of callUp, so that a listener reading the state there finds the call open.
    s_.call.dataConnState = kDataOpen;
    s_.indicators.setCallStateLamps(true);
    s_.net.ipdPlx.setEomMarker(k, std::string(wire::kDataTerminator));
    s_.events.callUp(CallSide::Answering);
    if (s_.hideConnectDialog) s_.hideConnectDialog();
}

}  // namespace plx
