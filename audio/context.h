// The library's one context: every piece of state the exports and the device handlers
// share, created when the library is loaded and destroyed when it is unloaded.
#pragma once

#include "audio/capture.h"
#include "audio/capture_processing.h"
#include "audio/release_worker.h"
#include "platform/wave/wave.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

struct gsm_state;

namespace plx::audio {

struct CaptureState {
    struct Block {
        std::array<std::uint8_t, capture::kBlockBytes> bytes;
        std::int16_t count;
        bool voice;
    };
    std::atomic<std::int32_t> deviceHandle{0};
    std::atomic<std::int16_t> runningFlag{0};
    std::mutex queueLock;  // the handler appending against get() taking
    std::array<Block, capture::kQueueBlocks> queue{};
    int queueHead = 0;
    std::atomic<std::int16_t> pending{0};
    std::atomic<bool> lastVoice{true};  // of the block get() returned last
    // Readable while blocks are pending; raised and cleared under queueLock, so it never
    // says "none" with a block waiting. Made on first use; -1 before.
    std::once_flag eventMade;
    int eventFd = -1;
};

struct PlaybackState {
    std::atomic<std::int32_t> deviceHandle{0};
    std::atomic<std::int16_t> openFlag{0};
    std::mutex countLock;  // set() queueing against the handler deciding to close
    std::atomic<std::int16_t> queuedBlocks{0};
    std::atomic<std::uint32_t> selfCloses{0};     // drained closes decided by the handler
    std::atomic<std::uint32_t> drainedCloses{0};  // and carried out since
};

class Context {
    // Closed by the destructor once the worker has stopped, before the state that the
    // device's handlers touch goes.
    std::unique_ptr<wave::Backend> systemDevice_;
    std::atomic<wave::Backend*> testDevice_{nullptr};

public:
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // The device in use: the system's unless a test installed another.
    wave::Backend& device() {
        if (wave::Backend* b = testDevice_.load(std::memory_order_acquire)) return *b;
        return *systemDevice_;
    }
    void useDevice(wave::Backend* replacement);

    CaptureProcessing processing;  // before the devices' taps can reach it
    CaptureState capture;
    PlaybackState playback;
    gsm_state* codec = nullptr;  // the one codec state, or none
    std::atomic<int> allocationFailuresToCome{0};

    // Its thread calls the device: stopped first of all.
    ReleaseWorker worker;
};

// The context of the loaded library.
Context& context();

}  // namespace plx::audio
