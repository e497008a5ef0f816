// A per-pixel temporal noise filter for captured frames: each channel keeps a running
// estimate that follows a small change slowly (sensor noise averages out) and takes a
// large change at once (movement shows without a trail).
#pragma once

#include "video_engine/frame_codec.h"

#include <cstdint>
#include <vector>

namespace plx::engine {

class TemporalFilter {
public:
    // Replaces the kFrameBytes bytes of `frame` with the filtered picture. The first frame
    // after construction or reset() passes unchanged and starts the estimate.
    void apply(uint8_t* frame);
    // Forgets the estimate (a new capture, or one that paused).
    void reset() { started_ = false; }

    // A channel whose change reaches this many levels is taken as it is: no sensor noise
    // of a working camera is that large.
    static constexpr int kJumpLevels = 8;

private:
    std::vector<uint16_t> estimate_;  // in 1/16 of a level
    bool started_ = false;
};

}  // namespace plx::engine
