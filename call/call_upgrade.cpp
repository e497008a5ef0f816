#include "call/call_upgrade.h"

#include "privacy/envelope.h"

#include "platform/log_categories.h"
#include "privacy/handshake.h"
#include "privacy/identity_key.h"
#include "privacy/pinned_keys.h"
#include "wire/upgrade_message.h"

namespace plx {

namespace privacytext {

std::string keyChangedWarning(const std::string& peer) {
    return "WARNING: THE IDENTITY KEY OF " + peer +
           " HAS CHANGED!\r\n\r\nSomeone may be listening in on this call (a man in the middle), or " + peer +
           " now uses a new identity key (a new installation, or a lost identity.key).\r\n\r\nThe call was "
           "stopped before any speech, picture or chat was sent. Ask " + peer +
           " by other means whether the key changed; if it did, remove the line of " + peer +
           " from known_peers beside plx.ini and call again.";
}

std::string downgradeWarning(const std::string& peer) {
    return "Warning: this call is not private. Earlier calls with " + peer +
           " were private; this time the other side did not answer the offer, so someone on the way may "
           "be removing it to listen in.";
}

}  // namespace privacytext

CallUpgrade::CallUpgrade(CallServices& services, DataLink& link, Teardown& teardown, QObject* parent)
    : QObject(parent), s_(services), link_(link), teardown_(teardown) {
    wait_.setSingleShot(true);
    wait_.setTimerType(Qt::PreciseTimer);
    connect(&wait_, &QTimer::timeout, this, &CallUpgrade::waitRanOut);
    link_.setUpgradeSink([this](std::string_view payload) { received(payload); });
    link_.setPlainWhilePending([this] { return plainArrived(); });
    link_.setEnvelopeFailure([this] { endCall(privacytext::kEnvelopeFailed); });
}

CallUpgrade::~CallUpgrade() {
    link_.setUpgradeSink(nullptr);
    link_.setPlainWhilePending(nullptr);
    link_.setEnvelopeFailure(nullptr);
}

void CallUpgrade::start(CallSide side, std::chrono::milliseconds roundTrip, const std::string& peer) {
    stop();
    side_ = side;
    peer_ = pins_ ? privacy::PinnedKeys::peerId(peer) : peer;
    CallExtensionState& ext = link_.extensionState();
    // Calling oneself puts both ends in this program: one handshake cannot be both.
    const bool selfCall = s_.net.ipdPlx.isConnected(1) && s_.net.ippClient.isConnected();
    if ((!identity_ || ext.offered == 0) && !selfCall && s_.settings.OnlyPrivate) {
        // Nothing to offer: this call cannot be private.
        endCall(privacytext::kOnlyPrivate);
        return;
    }
    if (!identity_ || ext.offered == 0 || selfCall) {
        ext.phase = UpgradePhase::None;
        if (onSettled_) onSettled_();
        return;
    }
    // The faster cipher is offered only where this processor can run it.
    const std::uint32_t offer =
        ext.offered | ((ext.offered & PLX_CAP_PRIVATE) != 0 && privacy::fastCipherAvailable() ? PLX_CAP_FAST_SEAL : 0u);
    handshake_ = std::make_unique<privacy::Handshake>(
        side == CallSide::Calling ? privacy::Role::Caller : privacy::Role::Callee, *identity_, offer);
    ext.phase = UpgradePhase::Pending;
    view_.state = CallPrivacy::State::Agreeing;
    show();
    if (side == CallSide::Calling) {
        link_.sendUpgrade(wire::upgradeMessage(handshake_->offer()));
        wait_.start(roundTrip + waits_.afterRoundTrip);
    } else {
        wait_.start(waits_.forOffer);
    }
}

void CallUpgrade::stop() {
    wait_.stop();
    handshake_.reset();
    link_.stopSealing();
    link_.extensionState().reset();
    heardUpgrade_ = false;
    ending_ = false;
    peerKey_.reset();
    if (view_.state != CallPrivacy::State::None) {
        view_ = CallPrivacy{};
        show();
    }
}

void CallUpgrade::received(std::string_view payload) {
    if (ending_ || !handshake_ || link_.extensionState().phase != UpgradePhase::Pending) return;
    const std::optional<wire::UpgradeMessage> message = wire::parseUpgrade(payload);
    if (!message) return;  // malformed: as an unknown code would be
    if (side_ == CallSide::Calling) {
        if (message->kind != wire::UpgradeMessage::kAnswer) return;
        const std::optional<std::string> reveal = handshake_->reveal(*message);
        if (!reveal) return;  // an answer that gives no keys: the wait runs out, plain
        heardUpgrade_ = true;
        link_.sendUpgrade(wire::upgradeMessage(*reveal));
        completed();
        return;
    }
    if (message->kind == wire::UpgradeMessage::kOffer && !heardUpgrade_) {
        const std::optional<std::string> answer = handshake_->answer(*message);
        if (!answer) {
            // Ignored like an unknown code; a later, good offer still gets its answer.
            handshake_ = std::make_unique<privacy::Handshake>(privacy::Role::Callee, *identity_,
                                                              link_.extensionState().offered);
            return;
        }
        heardUpgrade_ = true;
        link_.sendUpgrade(wire::upgradeMessage(*answer));
        wait_.start(waits_.forReveal);
    } else if (message->kind == wire::UpgradeMessage::kReveal && heardUpgrade_) {
        if (handshake_->acceptReveal(*message))
            completed();
        else
            endCall(privacytext::kRevealFailed);
    }
}

bool CallUpgrade::plainArrived() {
    if (ending_) return false;
    // A Parlix peer sends nothing plain before its handshake message: this one is plain. A
    // caller whose wait ran out before our answer came went plain without a reveal: so do we.
    // Someone on the way gains nothing by it that dropping the offer would not give them.
    wait_.stop();
    goPlain();
    return link_.extensionState().phase == UpgradePhase::Plain;
}

void CallUpgrade::waitRanOut() {
    if (ending_ || link_.extensionState().phase != UpgradePhase::Pending) return;
    if (side_ == CallSide::Answering && heardUpgrade_) {
        endCall(privacytext::kNoReveal);
        return;
    }
    goPlain();
}

void CallUpgrade::completed() {
    wait_.stop();
    const privacy::Key32 key = handshake_->peerIdentity();
    if (pins_) {
        switch (pins_->check(peer_, key)) {
        case privacy::PinnedKeys::Check::Mismatch:
            s_.log.addEntry(privacytext::kKeyChangedLog + peer_ + "; the call was stopped");
            endCall(privacytext::keyChangedWarning(peer_));
            return;
        case privacy::PinnedKeys::Check::New: {
            pins_->pin(peer_, key);
            std::string error;
            if (!pins_->save(&error)) qCWarning(plxCall, "parlix20: known peers: %s", error.c_str());
            break;
        }
        case privacy::PinnedKeys::Check::Match:
            break;
        }
    }
    CallExtensionState& ext = link_.extensionState();
    ext.agreed = handshake_->agreedCaps();
    if ((ext.agreed & PLX_CAP_PRIVATE) != 0)
        link_.startSealing(handshake_->keys(), (ext.agreed & PLX_CAP_FAST_SEAL) != 0 ? privacy::Cipher::Aes256Gcm
                                                                                      : privacy::Cipher::XChaCha20Poly1305);
    ext.phase = UpgradePhase::Agreed;
    peerKey_ = key;
    view_.state = (ext.agreed & PLX_CAP_PRIVATE) != 0 ? CallPrivacy::State::Private : CallPrivacy::State::NotPrivate;
    view_.code = handshake_->code();
    view_.verified = pins_ && pins_->verified(peer_, key);
    handshake_.reset();  // the ephemeral keys go now
    show();
    if (onSettled_) onSettled_();
}

void CallUpgrade::goPlain() {
    handshake_.reset();
    if (s_.settings.OnlyPrivate) {
        endCall(privacytext::kOnlyPrivate);
        return;
    }
    link_.extensionState().phase = UpgradePhase::Plain;
    view_.state = CallPrivacy::State::NotPrivate;
    view_.downgraded = pins_ && pins_->answeredBefore(peer_);
    show();
    if (view_.downgraded) {
        s_.log.addEntry(privacytext::kDowngradeLog + peer_);
        s_.messages.showInformation(privacytext::downgradeWarning(peer_));
    }
    if (onSettled_) onSettled_();
}

void CallUpgrade::endCall(const std::string& message) {
    if (ending_) return;
    ending_ = true;
    wait_.stop();
    handshake_.reset();
    // Nothing more goes out: the phase stays pending until the connection is gone.
    if (link_.extensionState().phase != UpgradePhase::Agreed) link_.extensionState().phase = UpgradePhase::Pending;
    s_.messages.showInformation(message);
    // Not from inside the receiver that brought the bad message: the socket closes after it.
    QTimer::singleShot(0, this, [this] {
        if (ending_) teardown_.hangUp();
    });
}

void CallUpgrade::markVerified() {
    if (view_.state != CallPrivacy::State::Private || !pins_ || !peerKey_) return;
    pins_->markVerified(peer_, *peerKey_);
    std::string error;
    if (!pins_->save(&error)) qCWarning(plxCall, "parlix20: known peers: %s", error.c_str());
    view_.verified = true;
    show();
}

void CallUpgrade::show() {
    if (display_) display_->showPrivacy(view_);
}

}  // namespace plx
