// The shell's side of opening the call ports on the home router: starts the mapper when
// the setting asks for it, logs what the router did, and hands the outside address to
// whoever shows it.
#pragma once

#include "platform/port_mapper.h"

#include <functional>
#include <memory>
#include <string>

namespace plx {

class ActivityLog;

// Log texts of the port mapping.
namespace routertext {
inline constexpr const char* kOpened = "Router opened ports 2000 and 2001 (";
inline constexpr const char* kRefused = "Router did not open ports 2000 and 2001: ";
inline constexpr const char* kPrivateOutside = "The router's outside address ";
}  // namespace routertext

class RouterPorts {
public:
    using OutsideSink = std::function<void(const std::string& outsideAddress)>;
    // Starts asking the router at once, off the window thread.
    RouterPorts(ActivityLog& log, OutsideSink outside);
    // Removes the mappings (waits a few seconds at most).
    ~RouterPorts();

private:
    void changed(const tcp::PortMapping& m);
    ActivityLog& log_;
    OutsideSink outside_;
    std::unique_ptr<tcp::PortMapper> mapper_;
};

}  // namespace plx
