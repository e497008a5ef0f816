// This computer's own address when the host-name look-up is of no use: Debian maps the
// host name to a loopback address, which a friend cannot call.
#pragma once

#include <string>
#include <vector>

namespace plx::tcp {

struct InterfaceAddress {
    std::string interface;
    std::string address;  // standard text form, no zone
    bool up = false;
};

// Whether a text address is loopback (127/8, ::1, ::ffff:127.x) or not an address at all.
bool isLoopbackOrInvalid(const std::string& address);
// Whether an address is usable from another host: not loopback, link-local or unspecified.
bool isGlobal(const std::string& address);

// The interface of the IPv4 default route in /proc/net/route text, else of the IPv6 one in
// /proc/net/ipv6_route text; "" without a default route.
std::string defaultRouteInterface(const std::string& ipv4Routes, const std::string& ipv6Routes);

// The own address: the looked-up one unless it is empty or loopback; otherwise the first
// global address of the default-route interface, else the first global address of any
// interface that is up. IPv4 before IPv6 in both steps; "" when there is none.
std::string chooseOwnAddress(const std::string& lookedUp, const std::string& routeInterface,
                             const std::vector<InterfaceAddress>& addresses);

// The addresses of this computer's interfaces and its default-route interface, as above.
std::vector<InterfaceAddress> interfaceAddresses();
std::string defaultRouteInterface();

}  // namespace plx::tcp
