// Playback: each block handed in becomes one device buffer queued at once; the device
// closes itself when the last one has played.
#pragma once

#include <cstdint>

namespace plx::audio::playback {

std::int32_t init(std::int32_t* handle);
std::int32_t status();
std::int32_t set(const std::uint8_t* bytes, std::int32_t count);
std::int32_t stop(std::int32_t handle);
std::int32_t close(std::int32_t handle);

namespace testing {
std::int32_t queued();
}

}  // namespace plx::audio::playback
