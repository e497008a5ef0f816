// The sound clean-up between the device and the codec, on our own small interface over
// the sound server's canceller library: echo cancellation against the sound that reached
// the speaker, noise suppression, gain control and voice detection. Frames are 10 ms of
// 16-bit mono at 8000 or 16000 samples/s; a longer block (a 20 ms frame) is taken as
// whole 10 ms frames.
#pragma once

#include <cstdint>
#include <memory>

namespace plx::audio {

struct VoiceOptions {
    bool echo = false;   // cancel the played sound out of the recorded one
    bool noise = false;  // suppress steady noise
    bool gain = false;   // bring speech to a steady level
};

class VoiceProcessor {
public:
    // Null when the rate is not one the library serves or it cannot be set up.
    static std::unique_ptr<VoiceProcessor> make(int rate);
    ~VoiceProcessor();
    VoiceProcessor(const VoiceProcessor&) = delete;
    VoiceProcessor& operator=(const VoiceProcessor&) = delete;

    void configure(const VoiceOptions& options);
    int rate() const { return rate_; }
    int frameSamples() const { return rate_ / 100; }

    // n samples, a whole number of frames: far is what reached the speaker while near was
    // recorded, sample for sample (at most the canceller's reach earlier); near is
    // processed in place. Returns whether any frame held speech.
    bool process(const std::int16_t* far, std::int16_t* near, int n);

    // Whether the canceller library takes our options: its long filter (a quarter second
    // at 8000 samples/s rather than 96 ms) and its own delay search.
    static bool longFilter();

    // What the canceller reported for the last frame: the delay it found between the two
    // streams (ms, -1 unknown).
    int echoDelayMs() const;

    struct Engine;

private:
    VoiceProcessor(int rate, std::unique_ptr<Engine> engine);
    int rate_;
    std::unique_ptr<Engine> engine_;
};

}  // namespace plx::audio
