// Switching video sending on and off (the Toggle Video button, and a wrong frame format).
#pragma once

#include "core/ports.h"
#include "core/engine_binding.h"
#include "media/media_state.h"

#include <functional>

namespace plx {

class VideoSend;

struct VideoTogglePorts {
    const EngineFunctions& engine;
    CallIndicators& indicators;
    std::function<void(bool pressed)> showButton;  // toolbar button 7
};

// Turns sending on and checks the capture format at once.
void videoOn(VideoState& video, VideoSend& sender, const VideoTogglePorts& ports);
void videoOff(VideoState& video, const VideoTogglePorts& ports);

}  // namespace plx
