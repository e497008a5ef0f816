#include "video_engine/capture_source.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace plx::engine {

std::unique_ptr<CaptureSource> connectSource() {
    const char* kind = std::getenv("PLXENG_SOURCE");
    if (kind && std::strcmp(kind, "pattern") == 0) return makePatternSource();
    if (kind && *kind && std::strcmp(kind, "camera") != 0) return nullptr;  // "none" or unknown: no source
    if (const char* device = std::getenv("PLXENG_DEVICE"); device && *device) return openCamera(device);
    for (int i = 0; i < 64; ++i)
        if (auto camera = openCamera("/dev/video" + std::to_string(i))) return camera;
    return nullptr;
}

}  // namespace plx::engine
