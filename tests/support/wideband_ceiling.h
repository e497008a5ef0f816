// The best the wideband path can sound: speech at 16000 samples/s passed through the same
// encoder and decoder the copies use, frame by frame with nothing late or lost. The speech
// benchmark scores what a call delivered against it.
#pragma once

#include <cstdint>
#include <vector>

namespace plx::test {

// The samples coded and decoded in 20 ms frames at bitsPerSecond; the last frame is padded
// with silence and the result cut to the length given. Empty when the coder is missing.
std::vector<std::int16_t> codeWideband(const std::vector<std::int16_t>& samples, int bitsPerSecond);

}  // namespace plx::test
