#include "platform/port_mapper.h"
#include "platform/log_categories.h"

#include "platform/own_address.h"
#include "platform/ssdp_reply.h"
#include "platform/ssdp_search.h"

#include <QHostAddress>
#include <QMetaObject>

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/miniwget.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>
#include <natpmp.h>

#include <arpa/inet.h>
#include <sys/select.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace plx::tcp {

namespace {

using Clock = std::chrono::steady_clock;

// One way of talking to the gateway: map every port, or remove the mappings again.
class Gateway {
public:
    virtual ~Gateway() = default;
    virtual PortMapping map(const std::vector<std::uint16_t>& ports) = 0;
    virtual void unmap(const std::vector<std::uint16_t>& ports) = 0;
    // When the mappings made by the last map() want renewing.
    virtual std::chrono::seconds renewAfter() const { return std::chrono::seconds(PortMapper::kLeaseSeconds / 2); }
};

class UpnpGateway : public Gateway {
public:
    // Finds an IGD; false when there is none on the network. Only a gateway whose
    // description and control point are both on the address that answered is taken.
    bool discover(std::string& reason) {
        const std::vector<GatewayDescription> found = searchGateways(PortMapper::kDiscoveryMs);
        if (found.empty()) {
            reason = "no UPnP gateway answered";
            return false;
        }
        // A connected IGD first; one that says it is not connected is what a router whose
        // own outside address is private reports, as behind double NAT. It still forwards.
        std::vector<Candidate> idle;
        for (const GatewayDescription& d : found) {
            for (Candidate& c : services(d)) {
                if (!use(c)) continue;
                if (UPNPIGD_IsConnected(&urls_, &data_)) return true;
                idle.push_back(std::move(c));
            }
        }
        if (!idle.empty() && use(idle.front())) return true;
        reason = "no UPnP Internet gateway found";
        return false;
    }

    PortMapping map(const std::vector<std::uint16_t>& ports) override {
        PortMapping m;
        m.method = "UPnP";
        char outside[40] = {};
        if (UPNP_GetExternalIPAddress(urls_.controlURL, data_.first.servicetype, outside) == UPNPCOMMAND_SUCCESS)
            m.outsideAddress = outside;
        for (std::uint16_t port : ports) {
            const std::string p = std::to_string(port);
            int r = UPNP_AddPortMapping(urls_.controlURL, data_.first.servicetype, p.c_str(), p.c_str(),
                                        lanAddress_.c_str(), "Parlix", "TCP", nullptr,
                                        std::to_string(PortMapper::kLeaseSeconds).c_str());
            if (r == 725) {  // OnlyPermanentLeasesSupported
                r = UPNP_AddPortMapping(urls_.controlURL, data_.first.servicetype, p.c_str(), p.c_str(),
                                        lanAddress_.c_str(), "Parlix", "TCP", nullptr, "0");
            }
            if (r != UPNPCOMMAND_SUCCESS) {
                m.reason = "the router refused port " + p + " (" + strupnperror(r) + ")";
                qCWarning(plxNet, "parlix: UPNP_AddPortMapping %s: %d %s", p.c_str(), r, strupnperror(r));
                unmap(ports);
                return m;
            }
        }
        m.mapped = true;
        return m;
    }

    void unmap(const std::vector<std::uint16_t>& ports) override {
        for (std::uint16_t port : ports)
            UPNP_DeletePortMapping(urls_.controlURL, data_.first.servicetype, std::to_string(port).c_str(), "TCP",
                                   nullptr);
    }

    ~UpnpGateway() override { release(); }

private:
    struct Candidate {
        GatewayDescription at;
        IGDdatas data;  // with the connection service to use as `first`
        std::string lan;
    };

    // The connection services of one description (fetched once).
    static std::vector<Candidate> services(const GatewayDescription& d) {
        std::vector<Candidate> out;
        int size = 0;
        int status = 0;
        char lan[64] = {};
        std::unique_ptr<char, decltype(&std::free)> body(
            static_cast<char*>(miniwget_getaddr(d.url.c_str(), &size, lan, sizeof lan, 0, &status)), &std::free);
        if (!body || status != 200 || size <= 0) return out;
        auto data = std::make_unique<IGDdatas>();
        parserootdesc(body.get(), size, data.get());
        if (data->CIF.servicetype[0] == '\0') return out;  // an IGD has its interface service
        if (data->first.servicetype[0] != '\0') out.push_back({d, *data, lan});
        if (data->second.servicetype[0] != '\0') {
            std::swap(data->first, data->second);
            out.push_back({d, *data, lan});
        }
        return out;
    }

    // Takes the candidate's control point, unless it lies elsewhere than the address that
    // answered (the description may name any through its URLBase or an absolute URL).
    bool use(const Candidate& c) {
        release();
        data_ = c.data;
        GetUPNPUrls(&urls_, &data_, c.at.url.c_str(), 0);
        haveUrls_ = true;
        if (urls_.controlURL == nullptr || !urlOnHost(urls_.controlURL, c.at.from)) {
            qCWarning(plxNet, "parlix: ignored the gateway at %s: its control point is elsewhere",
                      c.at.from.c_str());
            release();
            return false;
        }
        lanAddress_ = c.lan;
        return true;
    }

    void release() {
        if (haveUrls_) FreeUPNPUrls(&urls_);
        urls_ = {};
        haveUrls_ = false;
    }

    UPNPUrls urls_{};
    IGDdatas data_{};
    bool haveUrls_ = false;
    std::string lanAddress_;
};

class NatPmpGateway : public Gateway {
public:
    bool open(std::string& reason) {
        if (initnatpmp(&n_, 0, 0) < 0) {
            reason = "no default gateway for NAT-PMP";
            return false;
        }
        // Set as soon as the library is initialised, so the destructor closes the socket even when
        // no gateway answers.
        open_ = true;
        natpmpresp_t r{};
        // This request doubles as the probe for whether the gateway speaks NAT-PMP at all.
        if (sendpublicaddressrequest(&n_) < 0 || !answer(r)) {
            reason = "no NAT-PMP gateway answered";
            return false;
        }
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &r.pnu.publicaddress.addr, text, sizeof text);
        outside_ = text;
        return true;
    }

    PortMapping map(const std::vector<std::uint16_t>& ports) override {
        PortMapping m;
        m.method = "NAT-PMP";
        m.outsideAddress = outside_;
        std::uint32_t granted = PortMapper::kLeaseSeconds;
        for (std::uint16_t port : ports) {
            natpmpresp_t r{};
            if (sendnewportmappingrequest(&n_, NATPMP_PROTOCOL_TCP, port, port, PortMapper::kLeaseSeconds) < 0 ||
                !answer(r) || r.pnu.newportmapping.mappedpublicport != port) {
                m.reason = "the router refused port " + std::to_string(port);
                unmap(ports);
                return m;
            }
            // The router may grant less than asked (RFC 6886 3.3): the shortest grant rules.
            granted = std::min(granted, r.pnu.newportmapping.lifetime);
        }
        granted_ = granted;
        m.mapped = true;
        return m;
    }

    // Half the granted lifetime, as RFC 6886 asks; never a busy loop on a grant of 0 or 1 s.
    std::chrono::seconds renewAfter() const override {
        return std::chrono::seconds(std::max<std::uint32_t>(granted_ / 2, 1));
    }

    void unmap(const std::vector<std::uint16_t>& ports) override {
        for (std::uint16_t port : ports) {
            natpmpresp_t r{};
            // A lifetime of 0 deletes the mapping. The answer is awaited but its result does not
            // matter.
            if (sendnewportmappingrequest(&n_, NATPMP_PROTOCOL_TCP, port, port, 0) >= 0) answer(r);
        }
    }

    ~NatPmpGateway() override {
        if (open_) closenatpmp(&n_);
    }

private:
    // The library retries on its own schedule (up to a minute); we give up much sooner.
    bool answer(natpmpresp_t& response) {
        // The time limit is per request, so several silent requests in a row add up.
        const auto deadline = Clock::now() + std::chrono::milliseconds(PortMapper::kDiscoveryMs);
        for (;;) {
            fd_set fds;
            FD_ZERO(&fds);
            FD_SET(n_.s, &fds);
            timeval timeout{};
            getnatpmprequesttimeout(&n_, &timeout);
            // Waits a quarter of a second at most, so the deadline is looked at often: a library
            // timeout of 2 s is cut to 250 ms.
            if (timeout.tv_sec > 0 || timeout.tv_usec > 250000) timeout = {0, 250000};
            // The result is not needed: the next call reads an answer if there is one, and
            // otherwise resends when due or says to try again.
            select(n_.s + 1, &fds, nullptr, nullptr, &timeout);
            const int r = readnatpmpresponseorretry(&n_, &response);
            if (r >= 0) return response.resultcode == 0;
            if (r != NATPMP_TRYAGAIN || Clock::now() >= deadline) return false;
        }
    }

    natpmp_t n_{};
    bool open_ = false;
    std::uint32_t granted_ = PortMapper::kLeaseSeconds;
    std::string outside_;
};

// Both protocols ask the IPv4 gateway: without a default route there is nobody to ask, and
// the libraries would only print their send errors.
bool hasIPv4DefaultRoute() {
    std::ifstream in("/proc/net/route");
    const std::string routes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return !defaultRouteInterface(routes, "").empty();
}

}  // namespace

bool isPrivateIPv4(const std::string& address) {
    QHostAddress a;
    if (!a.setAddress(QString::fromStdString(address))) return false;
    bool v4 = false;
    const quint32 n = a.toIPv4Address(&v4);
    if (!v4) return false;
    const auto in = [n](quint32 net, int bits) { return (n >> (32 - bits)) == (net >> (32 - bits)); };
    return in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0x64400000, 10) ||
           in(0xA9FE0000, 16) || in(0x7F000000, 8);
}

PortMapper::PortMapper(std::vector<std::uint16_t> ports, QObject* parent) : QObject(parent), ports_(std::move(ports)) {
    // Lets the signal's argument travel through queued connections.
    qRegisterMetaType<plx::tcp::PortMapping>();
}

// The worker uses this object's members, and destroying a thread that is still joinable would end
// the program.
PortMapper::~PortMapper() { stop(); }

void PortMapper::start() {
    // A second start while the worker exists does nothing. After stop has joined it, start works
    // again.
    if (worker_.joinable()) return;
    stopping_ = false;
    worker_ = std::thread([this] { run(); });
}

void PortMapper::stop() {
    {
        std::lock_guard lock(mutex_);
        // Changed under the mutex so it cannot fall between the worker's check and its sleep,
        // where the wake-up would be lost and the join would last until the next renewal.
        stopping_ = true;
    }
    wake_.notify_all();
    // Blocks until run returns, which includes any search under way and the removal of the
    // mappings.
    if (worker_.joinable()) worker_.join();
}

void PortMapper::run() {
    std::unique_ptr<Gateway> gateway;
    PortMapping last;
    const auto report = [this](const PortMapping& m) {
        QMetaObject::invokeMethod(this, [this, m] { emit mappingChanged(m); }, Qt::QueuedConnection);
    };
    const auto stopping = [this] {
        std::lock_guard lock(mutex_);
        return stopping_;
    };
    for (bool first = true;; first = false) {
        PortMapping m;
        std::string reason;
        if (!gateway && !hasIPv4DefaultRoute()) {
            reason = "no default route";
        } else if (!gateway) {
            auto upnp = std::make_unique<UpnpGateway>();
            if (upnp->discover(reason)) {
                gateway = std::move(upnp);
            } else if (!stopping()) {
                auto pmp = std::make_unique<NatPmpGateway>();
                std::string pmpReason;
                if (pmp->open(pmpReason)) {
                    gateway = std::move(pmp);
                } else {
                    reason += ", " + pmpReason;
                }
            }
        }
        if (gateway) {
            m = gateway->map(ports_);
            if (!m.mapped) gateway.reset();
        } else {
            m.reason = reason;
        }
        m.outsidePrivate = m.mapped && isPrivateIPv4(m.outsideAddress);
        if (first || m.mapped != last.mapped || m.outsideAddress != last.outsideAddress) report(m);
        last = m;

        // Renew at half the lease the router granted; without a mapping, try again at half
        // the lease asked for.
        const std::chrono::seconds wait =
            gateway && m.mapped ? gateway->renewAfter() : std::chrono::seconds(kLeaseSeconds / 2);
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, wait, [this] { return stopping_; });
        if (stopping_) break;
    }
    if (gateway && last.mapped) gateway->unmap(ports_);
}

}  // namespace plx::tcp
