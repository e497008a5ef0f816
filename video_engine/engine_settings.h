// The engine's own settings file (plxeng.ini next to the program's plx.ini): which source,
// which camera format, the camera's control values, and colour or black and white. PLXENG_SOURCE and PLXENG_DEVICE
// override the stored source.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace plx::engine {

// A camera's own picture format; all zero for "let the engine choose".
struct CaptureFormat {
    uint32_t pixelFormat = 0;  // V4L2 four-character code
    uint32_t width = 0, height = 0;
    uint32_t intervalNumerator = 0, intervalDenominator = 0;  // seconds a frame; 0 = the camera's
    bool chosen() const { return pixelFormat != 0 && width != 0 && height != 0; }
    bool operator==(const CaptureFormat&) const = default;
};

enum class SourceKind { Camera, Pattern, None };

struct SourceChoice {
    SourceKind kind = SourceKind::Camera;
    std::string device;  // empty: the first camera found
    bool operator==(const SourceChoice&) const = default;
};

struct EngineSettings {
    SourceChoice source;
    CaptureFormat format;
    std::map<uint32_t, int32_t> controls;  // control id -> value, for the chosen camera
    bool blackAndWhite = false;            // grey frames and Self View, whatever the source
};

// $XDG_CONFIG_HOME/parlix/plxeng.ini, or ~/.config/parlix/plxeng.ini.
std::string engineSettingsPath();
EngineSettings loadEngineSettings(const std::string& path);
// Written whole through a temporary file; false when it could not be written.
bool saveEngineSettings(const std::string& path, const EngineSettings& settings);
// The stored source with PLXENG_SOURCE ("camera", "pattern", anything else: none) and
// PLXENG_DEVICE laid over it.
SourceChoice sourceWithOverrides(const SourceChoice& stored);

}  // namespace plx::engine
