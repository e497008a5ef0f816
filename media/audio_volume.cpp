#include "media/audio_volume.h"

#include "core/settings.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace plx {

namespace {

// Below the middle each step takes 6 dB away; above it the four steps share +12 dB.
constexpr double kStepDownDb = 6.0;
constexpr double kTopDb = 12.0;

}  // namespace

double volumeGain(int position) {
    const int p = std::clamp<int>(position, kVolumeLow, kVolumeHigh);
    if (p == kVolumeLow) return 0.0;
    const double db = p <= kVolumeMiddle ? (p - kVolumeMiddle) * kStepDownDb
                                         : kTopDb * (p - kVolumeMiddle) / (kVolumeHigh - kVolumeMiddle);
    // Decibels of amplitude, so 20 to the decade: one step below the middle is -6 dB, about 0.5;
    // one step above is +3 dB, about 1.41.
    return std::pow(10.0, db / 20.0);
}

void applyVolume(std::uint8_t* samples, std::size_t count, int position) {
    if (!samples || std::clamp<int>(position, kVolumeLow, kVolumeHigh) == kVolumeMiddle) return;
    const double gain = volumeGain(position);
    // Scales the distance from silence at 128. At the top, gain 3.98, 138 becomes 168 and 200
    // would be 415, so it is held at 255; at gain 0 every entry is 128.
    std::array<std::uint8_t, 256> map{};
    for (int s = 0; s < 256; ++s)
        map[static_cast<std::size_t>(s)] =
            static_cast<std::uint8_t>(std::clamp(std::lround(128 + (s - 128) * gain), 0L, 255L));
    for (std::size_t i = 0; i < count; ++i) samples[i] = map[samples[i]];
}

void applyVolume(std::int16_t* samples, std::size_t count, int position) {
    if (!samples || std::clamp<int>(position, kVolumeLow, kVolumeHigh) == kVolumeMiddle) return;
    const double gain = volumeGain(position);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::int16_t>(std::clamp(std::lround(samples[i] * gain), -32768L, 32767L));
}

}  // namespace plx
