#include "support/wideband_ceiling.h"

#include "media/wideband_codec.h"

#include <algorithm>
#include <array>

namespace plx::test {

std::vector<std::int16_t> codeWideband(const std::vector<std::int16_t>& samples, int bitsPerSecond) {
    WidebandEncoder encoder;
    WidebandDecoder decoder;
    if (!encoder.valid() || !decoder.valid()) return {};
    encoder.setBitrate(bitsPerSecond);
    std::vector<std::int16_t> out;
    out.reserve(samples.size() + kWidebandFrameSamples);
    std::array<std::int16_t, kWidebandFrameSamples> frame{};
    std::array<std::int16_t, kWidebandFrameSamples> decoded{};
    std::array<std::uint8_t, wire::kOpusMaxPacketBytes> packet{};
    for (std::size_t at = 0; at < samples.size(); at += kWidebandFrameSamples) {
        frame.fill(0);
        const std::size_t n = std::min<std::size_t>(kWidebandFrameSamples, samples.size() - at);
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(at), n, frame.begin());
        const std::size_t bytes = encoder.encode(frame, packet);
        // A frame the encoder refused plays as the copies would: concealed.
        if (bytes == 0 || !decoder.decode(std::span<const std::uint8_t>(packet.data(), bytes), decoded))
            decoder.conceal(decoded);
        out.insert(out.end(), decoded.begin(), decoded.end());
    }
    out.resize(samples.size());
    return out;
}

}  // namespace plx::test
