// The SSDP search for Internet gateways: one M-SEARCH per gateway kind, sent to the
// multicast group, and the description URLs of the replies that may be followed.
#pragma once

#include <string>
#include <vector>

namespace plx::tcp {

struct GatewayDescription {
    std::string url;   // where its description is (on `from`)
    std::string from;  // the dotted IPv4 address that answered
};

// Waits up to `ms` for answers (a little after the first one that is kept). A reply whose
// description URL names any other host than its sender is dropped: followed, it would make
// us send requests wherever a stranger on the network says.
std::vector<GatewayDescription> searchGateways(int ms);

}  // namespace plx::tcp
