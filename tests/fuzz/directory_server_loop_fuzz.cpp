// The directory server's own loop without sockets: bytes from three clients cut at "<ET>",
// handled by the registry, replies counted against the per-client bound; users of another
// instance decoded from what the shared registry would hold; each message as the log would
// write it, which must hold no control character.
#include "directory_server/message_cutter.h"
#include "directory_server/server_log.h"
#include "directory_server/user_registry.h"
#include "wire/wire_format.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kUnsentBound = 256 * 1024;

void checkReply(const plx::dirsrv::Reply& r) {
    const std::string text = r.text();
    if (text.size() < 4 || text.compare(text.size() - 4, 4, "<ET>") != 0) __builtin_trap();
    if (text.compare(0, 4, "LS1;") == 0) {
        if (text.size() >= plx::dirsrv::kMaxReply) __builtin_trap();
        // Counts four digits wide, and the listed count is what the reply holds.
        for (std::size_t i : {4u, 5u, 6u, 7u, 9u, 10u, 11u, 12u}) {
            if (text[i] < '0' || text[i] > '9') __builtin_trap();
        }
        const std::size_t groups = (plx::wire::countSeparators(text) - 3) / 4;
        const std::size_t listed = static_cast<std::size_t>(std::stoi(text.substr(9, 4)));
        if (groups != listed || (plx::wire::countSeparators(text) - 3) % 4 != 0) __builtin_trap();
    }
}

void checkEscaped(std::string_view message) {
    for (unsigned char ch : plx::dirsrv::escapeControls(message)) {
        if (ch < 0x20 || ch == 0x7f) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    plx::dirsrv::UserRegistry registry(5);
    std::array<plx::dirsrv::MessageCutter, 3> cutters;
    std::array<std::size_t, 3> unsent{};
    std::array<bool, 3> dropped{};
    const plx::dirsrv::UserRegistry::Origin other = registry.origin("other");
    // Each chunk: a control byte (client 0-2, or 3 for a user of another instance; length), then bytes.
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t control = data[at++];
        const std::size_t client = control & 3;
        const std::size_t length = std::min<std::size_t>((control >> 2) + 1, size - at);
        const std::string_view bytes(reinterpret_cast<const char*>(data + at), length);
        at += length;
        if (client == 3) {
            plx::dirsrv::User u;
            if (plx::dirsrv::decodeUser(bytes, u)) registry.putRemote(other, 1, u);
            else registry.removeRemote(other, 1);
            continue;
        }
        if (dropped[client]) continue;
        const int id = static_cast<int>(client) + 1;
        const bool fits = cutters[client].feed(bytes, [&](std::string_view message) {
            checkEscaped(message);
            for (const plx::dirsrv::Reply& r : registry.handle(id, "10.0.0." + std::to_string(id), message, "10.0.0.254", 2010)) {
                checkReply(r);
                unsent[client] += r.size();
                if (unsent[client] > kUnsentBound) {
                    dropped[client] = true;
                    registry.disconnected(id);
                    return false;
                }
            }
            return true;
        });
        if (!fits) {
            dropped[client] = true;
            registry.disconnected(id);
        }
        if (cutters[client].pending() > plx::dirsrv::kMaxReply + 256) __builtin_trap();
    }
    checkReply(registry.userListReply());
    if (registry.online() > 4) __builtin_trap();  // three clients and one remote user at most
    return 0;
}
