// Test signals and their analysis, for tests and benchmarks of sound that went through a
// real device: a click track to measure mouth-to-ear delay, a tone's frequency, and the
// gaps an underrun leaves in a played stream. Samples are 16-bit mono.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plx::test {

struct ClickTrack {
    int rate = 8000;
    double seconds = 60;
    double period = 1.3;        // a click every period seconds, the first at firstAt
    double firstAt = 0.5;
    double clickSeconds = 0.02;  // each click: a Hann-shaped burst of a tone
    double clickHz = 1000;
    double amplitude = 20000;
};

// The track and the times (seconds) its clicks start.
std::vector<std::int16_t> makeClickTrack(const ClickTrack& track);
std::vector<double> clickStarts(const ClickTrack& track);

std::vector<std::int16_t> makeTone(int rate, double seconds, double hz, double amplitude);

// Onsets (seconds) of clicks in a recording: where the 1 ms envelope first rises above
// `relative` of the loudest envelope after at least `quiet` seconds below it.
std::vector<double> findOnsets(const std::vector<std::int16_t>& samples, int rate, double relative = 0.25,
                               double quiet = 0.3);

// Pairs each sent onset with the first unused received onset between 0 and maxDelay
// seconds later (in order; delays must stay below the click period). Returns the delays.
std::vector<double> pairDelays(const std::vector<double>& sent, const std::vector<double>& received,
                               double maxDelay);

struct Spread {
    double min = 0, median = 0, max = 0;
    std::size_t count = 0;
};
Spread spread(std::vector<double> values);

// The frequency of a steady tone from its interpolated zero crossings; 0 without any.
double estimateFrequency(const std::vector<std::int16_t>& samples, int rate);

// Stretches of near silence (|sample| <= level) at least minSeconds long between the
// first and the last loud sample: what an underrun leaves in a played tone. Start times.
std::vector<double> findGaps(const std::vector<std::int16_t>& samples, int rate, double minSeconds,
                             int level = 200);

// The part of a recording from the first to the last sample louder than level.
std::vector<std::int16_t> loudPart(const std::vector<std::int16_t>& samples, int level = 1000);

// 8-bit unsigned samples (the audio library's format) to 16-bit signed ones.
std::vector<std::int16_t> fromUnsigned8(const std::uint8_t* bytes, std::size_t n);

}  // namespace plx::test
