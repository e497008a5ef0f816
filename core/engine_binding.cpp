#include "core/engine_binding.h"

#include <cstring>

namespace plx {

namespace {

// Without the engine, audio and chat messages are still classified here; the payload of an
// audio message goes to the work area, bounded by its size.
int32_t fallbackProcessData(const char* message, int32_t expectedLength, uint8_t* workArea,
                            int32_t workSize, int16_t* kind) {
    if (kind) *kind = PLX_KIND_NONE;
    PlxDataCode code = PLX_DATA_UNKNOWN;
    const int32_t payload = plx_read_header(message, expectedLength, &code);
    if (payload < 0) return 0;
    if (code == PLX_DATA_CHAT) {
        if (kind) *kind = PLX_KIND_CHAT;
        return payload;
    }
    if (code == PLX_DATA_AUDIO) {
        if (!workArea || payload > workSize) return 0;
        if (payload > 0) std::memcpy(workArea, message + PLX_HEADER_LENGTH, static_cast<std::size_t>(payload));
        if (kind) *kind = PLX_KIND_AUDIO;
        return payload;
    }
    return 0;
}

int32_t fallbackCopyBuffer(const uint8_t* source, int32_t count, uint8_t* destination) {
    if (source && destination && count > 0) std::memcpy(destination, source, static_cast<std::size_t>(count));
    return 0;
}

int32_t fallbackLongtoString(const uint8_t* bytes, int32_t count, char* text) {
    if (bytes && text && count > 0) std::memcpy(text, bytes, static_cast<std::size_t>(count));
    return 0;
}

}  // namespace

bool hasSharpVideo(const EngineFunctions& engine) {
    bool all = true;
#define PLX_CHECK_BOUND(ret, name, args) all = all && engine.name != &NoOpFunction<decltype(engine.name)>::call;
    PLX_SHARP_ENGINE_FUNCTIONS(PLX_CHECK_BOUND)
#undef PLX_CHECK_BOUND
    return all;
}

void EngineLibrary::standIns(EngineFunctions& table) {
    table.PLXProcessData = &fallbackProcessData;
    table.PLXCopyBuffer = &fallbackCopyBuffer;
    table.PLXLongtoString = &fallbackLongtoString;
}

}  // namespace plx
