// Time-scale modification that keeps the pitch: a block of speech is made longer or shorter
// by repeating or leaving out whole pitch periods, each join cross-faded at the lag where
// the waveform best matches itself. Resampling (the interpolation classic playback never
// needed) would move the pitch by the same fraction as the length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace plx::tsm {

// The pitch periods looked for: 2 ms to 16.7 ms (500 Hz down to 60 Hz).
constexpr int kMinPitchHz = 60;
constexpr int kMaxPitchHz = 500;

// The block played in targetLength samples with the same pitch. The first and last samples
// stay where they were, so the joins to the blocks before and after are untouched. The part
// of the change that whole periods cannot make (less than half a period) is spread over the
// block by interpolation: a fraction of a period over a block, a few cents at most on
// blocks of 100 ms and more. Works at any rate from 8000 Hz up; a block shorter than a few
// periods is interpolated.
std::vector<std::int16_t> fitLength(std::span<const std::int16_t> block, std::size_t targetLength, int sampleRate);

// Keeps a stream's pitch exact: each block changes by whole periods only, and the part of
// the wanted change that they could not make is carried to the next block instead of being
// interpolated.
class Stretcher {
public:
    explicit Stretcher(int sampleRate) : rate_(sampleRate) {}
    // The block lengthened (wantedSamples > 0) or shortened by about wantedSamples plus what
    // earlier blocks still owe, by no more than limit samples (when >= 0) or one period of
    // the block when that is more; the result's length shows what was made.
    std::vector<std::int16_t> adjust(std::span<const std::int16_t> block, int wantedSamples, int limit = -1);
    // Samples of change asked for and not yet made (signed).
    int owed() const { return owed_; }
    void reset() { owed_ = 0; }

private:
    int rate_;
    int owed_ = 0;
};

}  // namespace plx::tsm
