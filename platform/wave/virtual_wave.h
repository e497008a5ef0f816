// An in-process wave device for tests: nothing plays or records until the test says so.
// record() and play() deliver the completions on the thread that calls them, so a test
// decides exactly when and where each buffer finishes.
#pragma once

#include "platform/wave/queued_backend.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace plx::wave {

class VirtualWave : public QueuedBackend {
public:
    int inDeviceCount() override;
    int outDeviceCount() override;

    // Set-up, before opening.
    void setDeviceCounts(int in, int out);
    void setRefuseFormat(bool in, bool out);  // the format query answers bad format
    void setOpenFailure(int inCode, int outCode);  // 0: opens succeed

    // Feeds samples to the capture device while it is started: they fill the armed
    // buffers in order, and are dropped while none is armed. Returns the bytes kept.
    std::size_t record(const std::uint8_t* bytes, std::size_t n);
    std::size_t record(const std::vector<std::uint8_t>& bytes) { return record(bytes.data(), bytes.size()); }
    // Plays up to n bytes of the written buffers (silence when none is queued).
    // Returns the bytes that came from buffers.
    std::size_t play(std::size_t n);

    // Runs once, on the writing thread, right after the next successful write: lets a
    // test finish earlier buffers in the middle of a caller's write.
    void afterNextWrite(std::function<void()> action);
    int write(std::int32_t handle, Header* header) override;

    std::size_t armedBuffers();
    std::size_t queuedBuffers();
    bool inOpen();
    bool outOpen();
    bool inStarted();
    std::vector<std::uint8_t> played();  // every byte played so far, buffers only
    int inOpens();
    int outOpens();
    int outCloses();

protected:
    int deviceCount(bool input) override { return input ? inDevices_ : outDevices_; }
    int checkFormat(bool input, int device, const Format& format) override;
    int streamOpen(Device& d, int device, const Format& format) override;
    int streamStart(Device&) override { return kOk; }
    int streamStop(Device&) override { return kOk; }
    void streamClose(Device& d) override;

private:
    int inDevices_ = 1, outDevices_ = 1;
    bool refuseIn_ = false, refuseOut_ = false;
    int failIn_ = 0, failOut_ = 0;
    std::vector<std::uint8_t> played_;
    int inOpens_ = 0, outOpens_ = 0, outCloses_ = 0;
    std::mutex hookLock_;
    std::function<void()> afterWrite_;
};

}  // namespace plx::wave
