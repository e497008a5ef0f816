/*
 * Finds an address of this computer to give to others. The parameterless functions gather the
 * facts from Qt's interface list and the kernel's route tables under /proc. The functions with
 * parameters work on passed text and lists alone, so they can be run on made-up input.
 * chooseOwnAddress takes the results of both and falls back step by step when the looked-up
 * address will not do.
 */
#include "platform/own_address.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>

#include <sstream>

namespace plx::tcp {

namespace {

bool parse(const std::string& text, QHostAddress& out) { return out.setAddress(QString::fromStdString(text)); }

bool isV4(const QHostAddress& a) {
    bool v4 = false;
    a.toIPv4Address(&v4);
    return v4;
}

std::string readFile(const char* path) {
    QFile f(path);
    // An unreadable file gives empty text, which the route parser treats as having no routes.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

}  // namespace

bool isLoopbackOrInvalid(const std::string& address) {
    QHostAddress a;
    if (!parse(address, a)) return true;
    return a.isLoopback();
}

bool isGlobal(const std::string& address) {
    QHostAddress a;
    if (!parse(address, a)) return false;
    return !a.isLoopback() && !a.isLinkLocal() && a != QHostAddress::AnyIPv4 && a != QHostAddress::AnyIPv6 &&
           !a.isMulticast();
}

std::string defaultRouteInterface(const std::string& ipv4Routes, const std::string& ipv6Routes) {
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...; hexadecimal fields.
    std::istringstream v4(ipv4Routes);
    std::string line;
    std::getline(v4, line);  // header
    while (std::getline(v4, line)) {
        std::istringstream f(line);
        std::string iface, dest, gateway, flags, refcnt, use, metric, mask;
        if (!(f >> iface >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
        if (dest == "00000000" && mask == "00000000" && iface != "lo") return iface;
    }
    // dest prefixlen src srcprefixlen next-hop metric refcnt use flags iface; no header.
    std::istringstream v6(ipv6Routes);
    while (std::getline(v6, line)) {
        std::istringstream f(line);
        std::string dest, plen, src, splen, hop, metric, refcnt, use, flags, iface;
        if (!(f >> dest >> plen >> src >> splen >> hop >> metric >> refcnt >> use >> flags >> iface)) continue;
        // Prefix length 00 marks the default route here. The kernel can list such a route on lo as
        // well, and that one leads nowhere.
        if (dest == std::string(32, '0') && plen == "00" && iface != "lo") return iface;
    }
    return {};
}

std::string chooseOwnAddress(const std::string& lookedUp, const std::string& routeInterface,
                             const std::vector<InterfaceAddress>& addresses) {
    if (!lookedUp.empty() && !isLoopbackOrInvalid(lookedUp)) return lookedUp;
    const auto pick = [&](bool onRouteInterface) -> std::string {
        for (bool wantV4 : {true, false}) {
            for (const InterfaceAddress& a : addresses) {
                if (!a.up || !isGlobal(a.address)) continue;
                if (onRouteInterface && a.interface != routeInterface) continue;
                QHostAddress parsed;
                // Cannot fail here, since isGlobal has already parsed the same text.
                parse(a.address, parsed);
                if (isV4(parsed) == wantV4) return a.address;
            }
        }
        return {};
    };
    if (!routeInterface.empty()) {
        // An interface without a usable address falls through to the search over all interfaces.
        if (std::string found = pick(true); !found.empty()) return found;
    }
    return pick(false);
}

std::vector<InterfaceAddress> interfaceAddresses() {
    std::vector<InterfaceAddress> out;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        const bool up = i.flags().testFlag(QNetworkInterface::IsUp);
        for (const QNetworkAddressEntry& e : i.addressEntries()) {
            QHostAddress a = e.ip();
            // Drops the zone, so fe80::1%eth0 becomes fe80::1, the form InterfaceAddress promises.
            a.setScopeId(QString());
            out.push_back({i.name().toStdString(), a.toString().toStdString(), up});
        }
    }
    return out;
}

std::string defaultRouteInterface() {
    return defaultRouteInterface(readFile("/proc/net/route"), readFile("/proc/net/ipv6_route"));
}

}  // namespace plx::tcp
