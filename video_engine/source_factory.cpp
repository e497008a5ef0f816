#include "video_engine/capture_source.h"
#include "video_engine/v4l2_ops.h"

#include <string>

namespace plx::engine {

std::unique_ptr<CaptureSource> connectSource(const SourceChoice& choice, V4l2Ops& ops, const CaptureFormat& format,
                                             const std::map<uint32_t, int32_t>& controls) {
    if (choice.kind == SourceKind::Pattern) return makePatternSource();
    if (choice.kind == SourceKind::None) return nullptr;
    if (!choice.device.empty()) return openCamera(choice.device, ops, format, controls);
    // A format and controls belong to the camera they were chosen on.
    for (const std::string& path : ops.devicePaths())
        if (auto camera = openCamera(path, ops)) return camera;
    return nullptr;
}

}  // namespace plx::engine
