// The upgrade handshake of a call on its data connection, between two Parlix copies:
//   caller: sends the offer as its first data message, waits one round trip + 2 s for the
//           answer, then sends the reveal and seals from there on;
//   callee: answers only an offer that arrives within 2.5 s of the connection opening, and
//           seals once the reveal checks out; a plain message instead of the reveal means the
//           caller gave up waiting for the answer, and the call goes on plain.
// No answer, no offer, or a plain message first: the call goes on plain (or ends, when the
// user allows only private calls). A pinned peer with another key ends the call before any
// media. The peer's key is pinned per e-mail address called, else per address.
#pragma once

#include "call/call_services.h"
#include "call/data_link.h"
#include "call/teardown.h"
#include "core/call_privacy.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace plx::privacy {
class Handshake;
class IdentityKey;
class PinnedKeys;
}  // namespace plx::privacy

namespace plx {

// What the user is told when a call cannot be private or stops.
namespace privacytext {
inline constexpr const char* kOnlyPrivate =
    "This call could not be made private, and Options allow only private calls. The call was ended.";
inline constexpr const char* kEnvelopeFailed =
    "A message of this call was changed, replayed or cut on the way. The call was ended; nothing of "
    "that message was shown.";
inline constexpr const char* kRevealFailed =
    "The other side's keys did not match what it promised at the start of the call. The call was ended.";
inline constexpr const char* kNoReveal = "The other side did not finish making the call private. The call was ended.";
inline constexpr const char* kKeyChangedLog = "WARNING: identity key changed for ";
inline constexpr const char* kDowngradeLog = "Call is not private, although it was before, with ";
std::string keyChangedWarning(const std::string& peer);
std::string downgradeWarning(const std::string& peer);
}  // namespace privacytext

struct UpgradeWaits {
    std::chrono::milliseconds afterRoundTrip{2000};  // caller: for the answer, beyond the connect time
    std::chrono::milliseconds forOffer{2500};        // callee: after its data connection opened
    std::chrono::milliseconds forReveal{2500};       // callee: after it answered
};

class CallUpgrade : public QObject {
    Q_OBJECT
public:
    CallUpgrade(CallServices& services, DataLink& link, Teardown& teardown, QObject* parent = nullptr);
    ~CallUpgrade() override;

    // Without an identity nothing is offered and every call is plain, as before.
    void setIdentity(const privacy::IdentityKey* identity) { identity_ = identity; }
    // Without pins (the identity file could not be read) no key is pinned or compared.
    void setPins(privacy::PinnedKeys* pins) { pins_ = pins; }
    void setDisplay(PrivacyDisplay* display) { display_ = display; }
    // Told once media and chat may flow (the handshake agreed or gave up).
    void setOnSettled(std::function<void()> f) { onSettled_ = std::move(f); }
    void setWaits(const UpgradeWaits& waits) { waits_ = waits; }

    // The call's data connection opened; peer is the e-mail address or the address.
    void start(CallSide side, std::chrono::milliseconds roundTrip, const std::string& peer);
    // The data connection closed: keys wiped, the display cleared.
    void stop();
    // Text Chat's "Mark as verified": the peer's key of this private call is checked.
    void markVerified();

    const CallPrivacy& privacy() const { return view_; }
    const std::string& peerId() const { return peer_; }

private:
    void received(std::string_view payload);
    bool plainArrived();
    void waitRanOut();
    void completed();
    void goPlain();
    void endCall(const std::string& message);
    void show();

    CallServices& s_;
    DataLink& link_;
    Teardown& teardown_;
    const privacy::IdentityKey* identity_ = nullptr;
    privacy::PinnedKeys* pins_ = nullptr;
    PrivacyDisplay* display_ = nullptr;
    std::function<void()> onSettled_;
    UpgradeWaits waits_;
    std::unique_ptr<privacy::Handshake> handshake_;
    CallSide side_ = CallSide::Calling;
    bool heardUpgrade_ = false;  // the peer sent a handshake message on this call
    bool ending_ = false;
    std::string peer_;
    std::optional<std::array<std::uint8_t, 32>> peerKey_;  // of the private call, for "verified"
    CallPrivacy view_;
    QTimer wait_;
};

}  // namespace plx
