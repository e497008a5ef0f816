// Opens the capture device when the Self View window loads, and closes it at exit.
#pragma once

#include "core/ports.h"
#include "core/engine_binding.h"
#include "media/media_state.h"

#include <functional>

namespace plx {

inline constexpr const char* kDeviceInUseText =
    "Another application is using the Video device or has failed to properly release the Video "
    "Capture device driver.  Close the application or Reboot your computer and run Parlix again "
    "to fix this problem.";

struct CaptureStartPorts {
    const EngineFunctions& engine;
    CallIndicators& indicators;
    Messages& messages;
    // No usable camera: release and disable the Self View and Toggle Video buttons and
    // uncheck and disable View, Self.
    std::function<void()> disableVideoControls;
};

// parent: the surface of the Self View window's capture panel.
void startCapture(VideoState& video, PlxSurface* parent, std::intptr_t instance, CaptureStartPorts ports);
void closeCapture(const VideoState& video, EngineBinding& engine);

}  // namespace plx
