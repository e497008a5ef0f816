// Any bytes as a received data message into the engine's classifier, then drawn.
// The first input byte picks the work area size and the display size.
#include "video_engine/plx_engine_api.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void ignoreShow(void*, const unsigned char* rgb, int width, int height, int bytesPerLine) {
    // Touch the first and last byte so a bad size shows up under the sanitizer.
    volatile unsigned char sink = rgb[0];
    sink = rgb[std::size_t(height - 1) * std::size_t(bytesPerLine) + std::size_t(width) * 3 - 1];
    (void)sink;
}
void ignoreClear(void*) {}

PlxSurface surface{nullptr, &ignoreShow, &ignoreClear};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const intptr_t drawing = PLXDrawDibOpen();
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    const bool large = mode & 1;
    PLXDrawDibBegin(drawing, &surface, large ? 320 : 160, large ? 240 : 120, large ? 320 : 160, large ? 240 : 120, 24);
    const int32_t workSize = (mode & 2) ? 16 : PLX_WORK_AREA;
    std::vector<uint8_t> work(static_cast<std::size_t>(workSize));
    // The message in a buffer of exactly its own size.
    std::vector<char> message(data + 1, data + size);
    int16_t kind = 0;
    const int32_t result = PLXProcessData(message.data(), int32_t(message.size()), work.data(), workSize, &kind);
    if (kind == PLX_KIND_AUDIO && result > workSize) __builtin_trap();
    if (kind < PLX_KIND_NONE || kind > PLX_KIND_CHAT) __builtin_trap();
    return 0;
}
