// Asks the home router to forward the call ports to this computer: UPnP IGD first, NAT-PMP
// when no IGD answers. All gateway talk runs on a worker thread of its own, so a router
// that never answers cannot hold up the window thread; results come back as a signal on
// the thread that owns the mapper.
#pragma once

#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plx::tcp {

struct PortMapping {
    bool mapped = false;
    std::string method;           // "UPnP" or "NAT-PMP"
    std::string outsideAddress;   // the router's outside address, when it told it
    bool outsidePrivate = false;  // that address is itself private (double NAT)
    std::string reason;           // why there is no mapping
};

// Whether an IPv4 text address is private, shared or otherwise not reachable from the
// internet (10/8, 172.16/12, 192.168/16, 100.64/10, 169.254/16, 127/8).
bool isPrivateIPv4(const std::string& address);

class PortMapper : public QObject {
    Q_OBJECT
public:
    // Leases asked for; renewed at half the time the router grants.
    static constexpr int kLeaseSeconds = 3600;
    // Discovery of each kind of gateway gives up after this.
    static constexpr int kDiscoveryMs = 2000;

    explicit PortMapper(std::vector<std::uint16_t> ports, QObject* parent = nullptr);
    // Removes the mappings it made (bounded by the gateway's answer time).
    ~PortMapper() override;

    // Starts the worker; returns at once.
    void start();
    // Removes the mappings and ends the worker; waits for it (a few seconds at most).
    void stop();

signals:
    // After the first attempt and after each renewal that changed something.
    void mappingChanged(const plx::tcp::PortMapping& mapping);

private:
    void run();
    std::vector<std::uint16_t> ports_;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
};

}  // namespace plx::tcp

Q_DECLARE_METATYPE(plx::tcp::PortMapping)
