// Recorded bytes on their way from the sound system's real-time callback to the thread
// that fills the caller's buffers: one writer, one reader, no lock and no allocation, so
// the callback never waits and a late reader loses nothing until the ring is full.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace plx::wave {

template <std::size_t Capacity>
class CaptureRing {
    static_assert((Capacity & (Capacity - 1)) == 0, "a power of two");

public:
    static constexpr std::size_t kCapacity = Capacity;

    // Writer side. Keeps what fits; the rest is counted as lost. Returns the bytes kept.
    std::size_t push(const std::uint8_t* bytes, std::size_t n) noexcept {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        const std::size_t tail = tail_.load(std::memory_order_acquire);
        const std::size_t kept = std::min(n, Capacity - (head - tail));
        copyIn(head, bytes, kept);
        head_.store(head + kept, std::memory_order_release);
        if (kept < n) lost_.fetch_add(n - kept, std::memory_order_relaxed);
        return kept;
    }

    // Reader side. Returns the bytes copied out, oldest first.
    std::size_t pop(std::uint8_t* out, std::size_t max) noexcept {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t head = head_.load(std::memory_order_acquire);
        const std::size_t n = std::min(max, head - tail);
        copyOut(tail, out, n);
        tail_.store(tail + n, std::memory_order_release);
        return n;
    }

    std::size_t size() const noexcept {
        return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
    }
    std::uint64_t lost() const noexcept { return lost_.load(std::memory_order_relaxed); }

    // Only while neither side runs.
    void clear() noexcept {
        head_.store(0);
        tail_.store(0);
    }

private:
    void copyIn(std::size_t at, const std::uint8_t* bytes, std::size_t n) noexcept {
        const std::size_t start = at & (Capacity - 1);
        const std::size_t first = std::min(n, Capacity - start);
        std::memcpy(data_.data() + start, bytes, first);
        std::memcpy(data_.data(), bytes + first, n - first);
    }
    void copyOut(std::size_t at, std::uint8_t* out, std::size_t n) const noexcept {
        const std::size_t start = at & (Capacity - 1);
        const std::size_t first = std::min(n, Capacity - start);
        std::memcpy(out, data_.data() + start, first);
        std::memcpy(out + first, data_.data(), n - first);
    }

    std::array<std::uint8_t, Capacity> data_{};
    std::atomic<std::size_t> head_{0};  // bytes ever written
    std::atomic<std::size_t> tail_{0};  // bytes ever read
    std::atomic<std::uint64_t> lost_{0};
};

}  // namespace plx::wave
