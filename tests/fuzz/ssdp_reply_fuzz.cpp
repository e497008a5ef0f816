// Arbitrary SSDP replies from a stranger on the network: the LOCATION read is a piece of the
// reply, and a URL that passes the host check plainly names the answering address.
#include "platform/ssdp_reply.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    const std::string location = plx::tcp::ssdpLocation(reply);
    if (!location.empty() && reply.find(location) == std::string_view::npos) std::abort();
    for (const std::string_view url : {std::string_view(location), reply}) {
        constexpr std::string_view kHost = "192.168.1.1";
        if (!plx::tcp::urlOnHost(url, kHost)) continue;
        const std::string_view rest = url.substr(7);  // after the scheme
        if (rest.substr(0, kHost.size()) != kHost) std::abort();
        const std::string_view after = rest.substr(kHost.size());
        if (!after.empty() && after.front() != ':' && after.front() != '/') std::abort();
        if (after.substr(0, after.find('/')).find('@') != std::string_view::npos) std::abort();
    }
    return 0;
}
