// The device bookkeeping both backends share: one capture and one playback device at a
// time, handles as small increasing numbers, buffer flags, and the completion messages of
// stop, reset and close. A backend adds the stream underneath through the hooks.
#pragma once

#include "platform/wave/buffer_queue.h"
#include "platform/wave/wave.h"

#include <atomic>
#include <mutex>

namespace plx::wave {

struct Device {
    bool open = false;
    bool input = false;
    std::int32_t handle = 0;
    Callback callback = nullptr;
    std::uintptr_t instance = 0;
    BufferQueue queue;
    bool started = false;
    void* stream = nullptr;  // the backend's own stream object
    // Playback buffers written out to the stream but still in its latency: reported
    // finished once the sound has had time to reach the speaker.
    HeaderList held;
    std::uint64_t framesOut = 0;
    std::uint64_t holdFrames = 0;

    void deliver(std::uint32_t message, Header* h) const {
        if (callback) callback(handle, message, instance, h);
    }
    // Hands finished buffers to the client, in order.
    void deliverAll(HeaderList& finished) const;
};

class QueuedBackend : public Backend {
public:
    int openIn(std::int32_t* handle, int device, const Format& format, Callback callback,
               std::uintptr_t instance, bool queryOnly) override;
    int prepareIn(std::int32_t handle, Header* header) override { return prepare(in_, handle, header); }
    int unprepareIn(std::int32_t handle, Header* header) override { return unprepare(in_, handle, header); }
    int addBuffer(std::int32_t handle, Header* header) override { return enqueue(in_, handle, header); }
    int startIn(std::int32_t handle) override;
    int stopIn(std::int32_t handle) override;
    int resetIn(std::int32_t handle) override;
    int closeIn(std::int32_t handle) override { return close(in_, handle); }

    int openOut(std::int32_t* handle, int device, const Format& format, Callback callback,
                std::uintptr_t instance, bool queryOnly) override;
    int prepareOut(std::int32_t handle, Header* header) override { return prepare(out_, handle, header); }
    int unprepareOut(std::int32_t handle, Header* header) override { return unprepare(out_, handle, header); }
    int write(std::int32_t handle, Header* header) override;
    int resetOut(std::int32_t handle) override;
    int closeOut(std::int32_t handle) override { return close(out_, handle); }
    void setPlayedTap(PlayedTap tap, void* user) override {
        tapUser_.store(user);
        tap_.store(tap);
    }

protected:
    // Hooks for the stream underneath; called with the control lock held.
    virtual int deviceCount(bool input) = 0;
    virtual int checkFormat(bool input, int device, const Format& format) = 0;
    virtual int streamOpen(Device& d, int device, const Format& format) = 0;
    virtual int streamStart(Device& d) = 0;
    virtual int streamStop(Device& d) = 0;  // returns once the stream's callback has ended
    int stopStream(Device& d);              // stops a started stream; kOk when it was not
    virtual void streamClose(Device& d) = 0;

    // Hands what was just played to the tap, if one is set.
    void tapPlayed(const std::uint8_t* samples, std::size_t n, std::int64_t heardAtNs) {
        if (PlayedTap tap = tap_.load(std::memory_order_acquire))
            tap(tapUser_.load(std::memory_order_relaxed), samples, n, heardAtNs);
    }

    Device* find(Device& d, std::int32_t handle) { return d.open && handle == d.handle ? &d : nullptr; }

    std::mutex control_;  // serialises device calls; never taken in a stream callback
    Device in_{};
    Device out_{};

private:
    int open(Device& d, bool input, std::int32_t* handle, int device, const Format& format, Callback callback,
             std::uintptr_t instance, bool queryOnly);
    int prepare(Device& d, std::int32_t handle, Header* header);
    int unprepare(Device& d, std::int32_t handle, Header* header);
    int enqueue(Device& d, std::int32_t handle, Header* header);
    int close(Device& d, std::int32_t handle);

    std::int32_t nextHandle_ = 1;
    std::atomic<PlayedTap> tap_{nullptr};
    std::atomic<void*> tapUser_{nullptr};
};

bool isPcm8Mono8k(const Format& format);

}  // namespace plx::wave
