// Recorded blocks through the voice processor, against the sound the speaker played at
// the same time (the echo reference the playback callback fills). Off, a block passes
// untouched. Runs where the device hands over a finished block, before it is queued.
#pragma once

#include "audio/echo_reference.h"
#include "audio/voice_processing.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace plx::audio {

class CaptureProcessing {
public:
    // The reference is read this much earlier than the block's own time: a device that
    // reports less delay than it has must not leave the echo ahead of its reference.
    static constexpr int kReferenceLeadMs = 40;
    // Speech is held on this long after the last frame that had it: word ends and short
    // pauses go out whole.
    static constexpr int kHangOverMs = 300;

    explicit CaptureProcessing(int rate = 8000);

    // An OR of PLX_AUDIO_* processing flags; false when processing cannot be done (the
    // flags are then 0).
    bool setFlags(std::int32_t flags);
    std::int32_t flags() const { return flags_.load(); }
    // A microphone opens. With echo cancellation on (a hands-free call), the canceller
    // starts afresh: what it learnt of the last call's room, its delay above all, could
    // keep it off this one's echo for seconds when both talk from the start. Push to
    // talk's clean-up keeps its noise estimate and gain from one press to the next.
    void startSession();

    // n 8-bit (the GSM path) or 16-bit samples in place, the last recorded at lastSampleNs
    // (steady clock). Returns whether the block holds speech (true while off).
    bool block(std::uint8_t* samples, std::size_t n, std::int64_t lastSampleNs);
    bool block(std::int16_t* samples, std::size_t n, std::int64_t lastSampleNs);

    EchoReference& reference() { return reference_; }
    // What the canceller found between the streams (ms; -1 unknown).
    int echoDelayMs();

private:
    // Under the lock. Configures the processor and sizes the work areas for the whole
    // frames of n samples; false while off.
    bool prepare(std::size_t n);
    // Processes the work area (the block's samples) against the reference; whether speech.
    bool run(std::size_t n, std::int64_t lastSampleNs);

    std::atomic<std::int32_t> flags_{0};
    EchoReference reference_;
    std::mutex lock_;  // the export configuring against the capture thread processing
    std::unique_ptr<VoiceProcessor> processor_;
    std::int32_t configured_ = -1;
    std::int64_t lastEnd_ = -1;  // capture position after the last block
    int hangOver_ = 0;           // frames of speech hang-over left
    std::vector<std::int16_t> near_, far_;
};

}  // namespace plx::audio
