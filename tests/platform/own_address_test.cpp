// Choosing the own address when the host-name look-up answers loopback or nothing.
#include "platform/own_address.h"

#include <gtest/gtest.h>

namespace {

using namespace plx::tcp;

// Checks how the own address is picked, using fixed text and lists so that the machine's real
// network plays no part. Route tables in the layout Linux prints yield the name of the
// default-route interface. That name, the looked-up address and the interface list then decide the
// choice, which rests on telling loopback, link-local and usable addresses apart. In this table
// the eth0 row is the default route, having zero destination and mask.
const std::string kRoutes =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
    "wlan0\t0001A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n"
    "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
// The IPv6 layout has no header and puts the interface last. Prefix lengths are hexadecimal, so 40
// means /64; the second row, all zero with length 00, is the default.
const std::string kRoutes6 =
    "20010db8000000000000000000000000 40 00000000000000000000000000000000 00 "
    "00000000000000000000000000000000 00000100 00000001 00000000 00000001  wlan0\n"
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
    "fe800000000000000000000000000001 00000400 00000001 00000000 00000003  wlan0\n";

TEST(OwnAddress, DefaultRouteInterfaceFromTheRouteTables) {
    // Both tables hold a default route here, and the IPv4 one wins.
    EXPECT_EQ(defaultRouteInterface(kRoutes, kRoutes6), "eth0");
    // Cutting at "eth0" leaves the header and the wlan0 subnet row, so IPv4 has no default and the
    // IPv6 table decides.
    EXPECT_EQ(defaultRouteInterface(kRoutes.substr(0, kRoutes.find("eth0")), kRoutes6), "wlan0") << "IPv6 only";
    EXPECT_EQ(defaultRouteInterface("", ""), "");
    EXPECT_EQ(defaultRouteInterface("garbage\nwith\tno fields\n", "short line\n"), "");
}

TEST(OwnAddress, ChoiceTable) {
    const std::vector<InterfaceAddress> home = {
        {"lo", "127.0.0.1", true},          {"lo", "::1", true},
        {"wlan0", "fe80::1", true},         {"wlan0", "2001:db8::20", true},
        {"wlan0", "192.168.1.20", true},    {"eth0", "10.61.0.1", true},
        {"eth1", "172.16.5.5", false},
    };
    struct Case {
        const char* lookedUp;
        const char* routeInterface;
        std::vector<InterfaceAddress> addresses;
        const char* expected;
    };
    const Case cases[] = {
        {"10.61.0.1", "wlan0", home, "10.61.0.1"},      // a useful answer stays
        {"127.0.0.1", "eth0", home, "10.61.0.1"},       // loopback: the default-route interface
        {"127.0.1.1", "wlan0", home, "192.168.1.20"},   // IPv4 of it before its IPv6
        {"", "wlan0", home, "192.168.1.20"},            // the look-up failed
        {"::1", "", home, "192.168.1.20"},              // no default route: first global that is up
        {"127.0.0.1", "eth1", home, "192.168.1.20"},    // the route's interface is down
        {"127.0.0.1", "", {{"lo", "127.0.0.1", true}, {"wlan0", "fe80::1", true}, {"wlan0", "fd00::7", true}},
         "fd00::7"},                                     // IPv6 only
        {"127.0.0.1", "", {{"lo", "127.0.0.1", true}}, ""},  // nothing better: empty
        {"", "", {}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseOwnAddress(c.lookedUp, c.routeInterface, c.addresses), c.expected)
            << "looked up '" << c.lookedUp << "', route via '" << c.routeInterface << "'";
    }
}

TEST(OwnAddress, Classification) {
    // Empty and unparsable text counts like loopback, so a failed look-up takes the same path as a
    // loopback answer.
    for (const char* a : {"127.0.0.1", "127.0.1.1", "::1", "::ffff:127.0.0.1", "", "not an address"})
        EXPECT_TRUE(isLoopbackOrInvalid(a)) << a;
    for (const char* a : {"10.61.0.1", "2001:db8::1", "fd00::1"}) EXPECT_FALSE(isLoopbackOrInvalid(a)) << a;
    for (const char* a : {"fe80::1", "169.254.3.4", "0.0.0.0", "::", "224.0.0.1"}) EXPECT_FALSE(isGlobal(a)) << a;
}

}  // namespace
