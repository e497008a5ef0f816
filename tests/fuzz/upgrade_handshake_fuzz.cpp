// Each step of the handshake fed a parsed message of any content: nothing crashes, a step
// that takes the message finishes or answers as it should, and a callee completes only on
// the key its offer committed to.
#include "privacy/handshake.h"
#include "wire/upgrade_message.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

const plx::privacy::IdentityKey& callerId() {
    static const auto id = plx::privacy::IdentityKey::ephemeralForThisRun();
    return id;
}

const plx::privacy::IdentityKey& calleeId() {
    static const auto id = plx::privacy::IdentityKey::ephemeralForThisRun();
    return id;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using plx::privacy::Handshake;
    using plx::privacy::Role;
    using plx::wire::UpgradeMessage;
    const auto m = plx::wire::parseUpgrade(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!m) return 0;

    // As an offer to a callee.
    {
        Handshake callee(Role::Callee, calleeId(), PLX_CAP_PRIVATE);
        const auto answer = callee.answer(*m);
        if (answer.has_value() != (m->kind == UpgradeMessage::kOffer)) std::abort();
        if (answer) {
            const auto a = plx::wire::parseUpgrade(*answer);
            if (!a || a->kind != UpgradeMessage::kAnswer || a->version != std::min(m->version, PLX_UPGRADE_VERSION))
                std::abort();
        }
    }
    // As the answer to a caller's offer.
    {
        Handshake caller(Role::Caller, callerId(), PLX_CAP_PRIVATE);
        (void)caller.offer();
        const auto reveal = caller.reveal(*m);
        if (reveal.has_value() != caller.complete()) std::abort();
        if (reveal) {
            const auto r = plx::wire::parseUpgrade(*reveal);
            if (!r || r->kind != UpgradeMessage::kReveal || caller.code().size() != 7) std::abort();
        }
    }
    // As the reveal after a real offer: it cannot match the commitment of a key never shown.
    {
        Handshake caller(Role::Caller, callerId(), PLX_CAP_PRIVATE);
        Handshake callee(Role::Callee, calleeId(), PLX_CAP_PRIVATE);
        const auto offer = plx::wire::parseUpgrade(caller.offer());
        if (!offer || !callee.answer(*offer)) std::abort();
        const bool taken = callee.acceptReveal(*m);
        if (taken != callee.complete()) std::abort();
        if (taken && plx::privacy::commitmentOf(m->a) != offer->b) std::abort();
    }
    return 0;
}
