// Program-wide media state: counters, the audio queues' indexes and the video flags
// that call set-up and tear-down reset.
#pragma once

#include "core/data_counters.h"
#include "core/ports.h"

#include <array>
#include <cstdint>
#include <string>

namespace plx {

inline constexpr int kAudioSlotBytes = 2000;
inline constexpr int kSendQueueSlots = 40;
inline constexpr int kPlaybackSlots = 30;

struct AudioSlot {
    std::array<std::uint8_t, kAudioSlotBytes> data{};
    std::int32_t count = 0;
};

struct AudioStreamState {
    std::int16_t quality = 0;          // 0 phone, 1 radio
    std::int32_t captureHandle = 0;
    std::int32_t playbackHandle = 0;
    CaptureState captureState = kCaptureClosed;
    PlaybackState playbackState = kPlaybackClosed;
    std::array<AudioSlot, kSendQueueSlots> sendQueue{};
    std::int16_t writePos = 1, readPos = 1;
    bool testMode = false;
    std::array<AudioSlot, kPlaybackSlots> playbackQueue{};
    std::int16_t playbackCount = 0;
    void resetSendQueue() { writePos = readPos = 1; }
};

struct VideoState {
    bool sending = false;
    bool captureDevice = false;
    std::intptr_t captureWindow = 0;
    bool fullFrameRequest = true;
    std::int32_t lastFrameNumber = 0;
    std::int32_t differenceCounter = 0;
    std::int16_t threshold = 2;
    bool formatFollowUp = false;       // information OK opens the format dialog
    bool cameraMissing = false;        // the last grab found the camera gone (unplugged)
    std::string deviceName;
};

struct MediaState {
    MediaCounters counters;
    AudioStreamState audio;
    VideoState video;
};

// Work for the main tick: a sound device open or the audio test. Speech queued without a
// call is the audio test's recording kept for Play, which no step sends: it is not work by
// itself; during a call the open data connection keeps the tick fast.
inline bool hasTickWork(const AudioStreamState& a) {
    return a.captureState != kCaptureClosed || a.playbackState != kPlaybackClosed || a.testMode;
}
// A capture source runs: its frames reach Self View through the tick.
inline bool hasTickWork(const VideoState& video) { return video.captureDevice; }

}  // namespace plx
