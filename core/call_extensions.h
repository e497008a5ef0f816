// What the upgrade handshake of the current call agreed, for the modules that send and
// receive what only two Parlix copies speak. Call control owns the state; media asks it.
#pragma once

#include "wire/plx_upgrade.h"

#include <cstdint>

namespace plx {

// Where the handshake of the current call stands.
enum class UpgradePhase : std::int8_t {
    None,     // no data connection, or the handshake has not started
    Pending,  // offer sent or awaited; media and chat wait
    Agreed,   // both sides answered: the agreed capabilities hold for the rest of the call
    Plain,    // no answer in time, or a plain peer: the call speaks only the plain protocol
};

struct CallExtensionState {
    // Capabilities this copy offers on its next call, set by the shell from what the loaded
    // libraries can do (privacy is always offered).
    std::uint32_t offered = PLX_CAP_PRIVATE;
    UpgradePhase phase = UpgradePhase::None;
    std::uint32_t agreed = 0;  // both offered; only meaningful while phase is Agreed

    bool has(std::uint32_t capability) const {
        return phase == UpgradePhase::Agreed && (agreed & capability) == capability;
    }
    // The data connection closed: the next call starts again.
    void reset() {
        phase = UpgradePhase::None;
        agreed = 0;
    }
};

// Read-only view for media and chat.
class CallExtensions {
public:
    virtual ~CallExtensions() = default;
    virtual bool agreed(std::uint32_t capability) const = 0;
    virtual UpgradePhase phase() const = 0;
};

}  // namespace plx
