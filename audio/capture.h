// Capture: 10 device buffers of 200 ms in circulation, recorded blocks kept in the
// context's queue of 25 until the caller takes them; each block taken re-arms one buffer.
#pragma once

#include <cstdint>

namespace plx::audio::capture {

inline constexpr int kBlockBytes = 1600;
inline constexpr int kArmedAtOpen = 10;
inline constexpr int kQueueBlocks = 25;

std::int32_t init(std::int32_t* handle);
std::int32_t start(std::int32_t handle);
std::int32_t status();
std::int32_t get(std::uint8_t* destination);
std::int32_t close(std::int32_t handle);
std::int32_t reset(std::int32_t handle);
std::int32_t stop(std::int32_t handle);
// A descriptor readable while a recorded block waits (made on first use); -1 if none.
std::int32_t event();

namespace testing {
bool running();
void forget();  // back to the state at load (devices must be closed)
}

}  // namespace plx::audio::capture
