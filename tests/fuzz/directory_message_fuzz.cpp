// Directory messages from outside: what a server sends to the program, and what a client
// sends to the project's directory server.
#include "wire/wire_format.h"
#include "directory/directory_messages.h"
#include "directory_server/user_registry.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const plx::dir::ServerMessage m = plx::dir::parseServerMessage(text);
    if (m.users.size() > plx::kMaxUsers || m.directories.size() > plx::kMaxDirectories) __builtin_trap();
    for (const auto& d : m.directories) (void)plx::dir::directoryLine(d);
    // The one-pass list reading must agree with the shared field extraction.
    if (m.kind == plx::dir::ServerMessage::Kind::UserList && !m.users.empty() && text.size() > 14) {
        if (m.users.front().name != plx::wire::field(text.substr(14), 1)) __builtin_trap();
    }

    plx::dirsrv::UserRegistry registry;
    for (const auto& reply : registry.handle(1, "10.0.0.1", text, "10.0.0.254", 2010)) {
        if (reply.size() > plx::dirsrv::kMaxReply + 1000) __builtin_trap();
    }
    const std::string list = registry.userList();
    if (list.size() > plx::dirsrv::kMaxReply) __builtin_trap();
    (void)registry.lookUp(text);
    return 0;
}
