// The buffers a device holds, in the order handed in. Shared between the caller's thread
// and the device's thread under a spin lock held for a few pointer moves only, so the
// device's real-time callback never sleeps on it.
#pragma once

#include "platform/wave/wave.h"

#include <atomic>
#include <cstddef>

namespace plx::wave {

class SpinLock {
public:
    void lock() noexcept {
        while (flag_.test_and_set(std::memory_order_acquire)) {
        }
    }
    void unlock() noexcept { flag_.clear(std::memory_order_release); }

private:
    std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};

// A singly linked list of finished buffers, linked through Header::next.
struct HeaderList {
    Header* head = nullptr;
    Header* tail = nullptr;
    void push(Header* h) noexcept;
    Header* pop() noexcept;
    bool empty() const noexcept { return head == nullptr; }
};

class BufferQueue {
public:
    void add(Header* h) noexcept;
    // Capture: copies up to n bytes into the armed buffers in order; full buffers move to
    // finished. Bytes that find no armed buffer are dropped. Returns the bytes taken.
    std::size_t fill(const std::uint8_t* bytes, std::size_t n, HeaderList& finished) noexcept;
    // Playback: writes n bytes from the queued buffers, silence when none is left;
    // played-out buffers move to finished. Returns the bytes that came from buffers.
    std::size_t drain(std::uint8_t* out, std::size_t n, std::uint8_t silence, HeaderList& finished) noexcept;
    // Capture stop: hands back the buffer being filled if it holds anything.
    void takePartial(HeaderList& finished) noexcept;
    // Reset: hands back every buffer.
    void takeAll(HeaderList& finished) noexcept;
    std::size_t size() const noexcept;

private:
    mutable SpinLock lock_;
    HeaderList queue_;
    std::size_t count_ = 0;
};

// Marks a handed-back buffer finished.
void markDone(Header* h) noexcept;

}  // namespace plx::wave
