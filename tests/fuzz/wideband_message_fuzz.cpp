// The wideband message path on any bytes: the payload parser, the decoder and the jitter
// buffer that holds, orders, conceals and fits the frames. The input is a run of records:
// one byte of clock step (ms), two bytes of payload length, the payload.
#include "media/jitter_buffer.h"
#include "media/wideband_codec.h"
#include "wire/wideband_frame.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstdlib>
#include <string_view>
#include <vector>

constexpr std::size_t kHeader = 8;  // code and five length digits

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace plx;
    JitterBuffer jb(
        [](std::span<const std::int16_t> block, int wanted, int limit) {
            if (block.empty() || block.size() % kWidebandFrameSamples != 0 ||
                block.size() > JitterBuffer::kFitFrames * static_cast<std::size_t>(kWidebandFrameSamples) ||
                std::abs(wanted) > limit)
                std::abort();
            return std::vector<std::int16_t>(block.size() + static_cast<std::size_t>(wanted), block[0]);
        },
        10);
    WidebandDecoder decoder;
    std::array<std::int16_t, kWidebandFrameSamples> pcm{};
    std::int64_t now = 0;
    std::size_t at = 0;
    while (at + 3 <= size) {
        now += data[at];
        const std::size_t length = static_cast<std::size_t>(data[at + 1]) << 8 | data[at + 2];
        at += 3;
        const std::string_view payload(reinterpret_cast<const char*>(data + at), std::min(length, size - at));
        at += payload.size();
        if (const auto frame = wire::parseWidebandFrame(payload)) {
            // What parses is carried again byte for byte by the builder.
            const std::string again = wire::widebandMessage(frame->sequence, frame->timestamp, frame->packet);
            if (again.size() != kHeader + payload.size() + 3 ||
                std::string_view(again).substr(kHeader, payload.size()) != payload)
                std::abort();
            const std::span<const std::uint8_t> packet(reinterpret_cast<const std::uint8_t*>(frame->packet.data()),
                                                       frame->packet.size());
            decoder.decode(packet, pcm);
            jb.push(*frame, now);
        }
        for (int i = 0; i < 3; ++i) {
            const auto out = jb.pull(now + 20 * i);
            if (!out.empty() && (out.size() < kWidebandFrameSamples - JitterBuffer::kMaxFastShrinkSamples ||
                                 out.size() > JitterBuffer::kFitFrames * kWidebandFrameSamples))
                std::abort();
        }
    }
    return 0;
}
