/*
 * Turns the port mapper's reports into log entries and passes the outside address to the sink. The
 * constructor connects and starts the mapper, changed() handles its reports, and the destructor
 * stops it.
 */
#include "app/router_ports.h"

#include "core/activity_log.h"
#include "core/connections.h"

namespace plx {

RouterPorts::RouterPorts(ActivityLog& log, OutsideSink outside)
    : log_(log), outside_(std::move(outside)),
      mapper_(std::make_unique<tcp::PortMapper>(std::vector<std::uint16_t>{kControlPort, kDataPort})) {
    // Connected before start() so that no early report is missed.
    QObject::connect(mapper_.get(), &tcp::PortMapper::mappingChanged, mapper_.get(),
                     [this](const tcp::PortMapping& m) { changed(m); });
    mapper_->start();
}

RouterPorts::~RouterPorts() {
    // Disconnect first, so a report during stop() cannot reach changed() in a half-destroyed
    // object.
    mapper_->disconnect();
    mapper_->stop();
}

void RouterPorts::changed(const tcp::PortMapping& m) {
    if (!m.mapped) {
        log_.addEntry(routertext::kRefused + m.reason);
        // An empty address tells the sink that there is no mapping.
        if (outside_) outside_({});
        return;
    }
    log_.addEntry(routertext::kOpened + m.method + "), outside address " +
                  (m.outsideAddress.empty() ? std::string("unknown") : m.outsideAddress));
    if (m.outsidePrivate) {
        log_.addEntry(routertext::kPrivateOutside + m.outsideAddress +
                      " is private: calls from the internet may still not reach you");
    }
    if (outside_) outside_(m.outsideAddress);
}

}  // namespace plx
