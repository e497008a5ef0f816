// The program's side of private calls: the profile's identity key and pinned peer keys,
// loaded at start-up beside plx.ini, and the windows that show a call's privacy.
#pragma once

#include "core/call_privacy.h"
#include "privacy/identity_key.h"
#include "privacy/pinned_keys.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plx {

class PrivacyShell : public PrivacyDisplay {
public:
    // Loads or makes "identity.key" and loads "known_peers" in the settings folder. A key
    // file that cannot be read is left alone: this run uses a key of its own (said on
    // stderr) and pins nothing, so no peer is pinned to a key that dies with the run.
    PrivacyShell();

    // Null when libsodium cannot start: then nothing is offered and every call is plain.
    const privacy::IdentityKey* identity() const { return identity_ ? &*identity_ : nullptr; }
    // Null without a stored identity key.
    privacy::PinnedKeys* pins() { return pins_.get(); }

    void addDisplay(PrivacyDisplay* display) { displays_.push_back(display); }
    void showPrivacy(const CallPrivacy& privacy) override;

private:
    std::optional<privacy::IdentityKey> identity_;
    std::unique_ptr<privacy::PinnedKeys> pins_;
    std::vector<PrivacyDisplay*> displays_;
};

}  // namespace plx
