// Any bytes as the payloads of "VP8" messages from a peer: cut at each "<E>" into
// payloads, each parsed strictly and, when it parses, decoded and drawn by the engine,
// one after the other as a stream would be.
#include "video_engine/plx_engine_api.h"
#include "wire/sharp_video_format.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void touchShow(void*, const unsigned char* rgb, int width, int height, int bytesPerLine) {
    // The first and last byte: a picture of a wrong size shows up under the sanitizer.
    volatile unsigned char sink = rgb[0];
    sink = rgb[std::size_t(height - 1) * std::size_t(bytesPerLine) + std::size_t(width) * 3 - 1];
    (void)sink;
}
void ignoreClear(void*) {}

PlxSurface surface{nullptr, &touchShow, &ignoreClear};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const intptr_t drawing = [] {
        const intptr_t d = PLXDrawDibOpen();
        PLXDrawDibBegin(d, &surface, 320, 240, 320, 240, 24);
        return d;
    }();
    (void)drawing;
    PLXVp8DecoderReset();
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty()) {
        const std::size_t end = rest.find("<E>");
        const std::string_view payload = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 3);
        const auto frame = plx::wire::parseSharpFrame(payload);
        if (!frame) continue;
        PLXVp8Decode(frame->vp8.data(), int32_t(frame->vp8.size()), int16_t(frame->header.width),
                     int16_t(frame->header.height));
    }
    (void)plx::wire::parseKeyframeAsk(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
