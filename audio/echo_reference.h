// The sound that reached the speaker, kept on a timeline of sample positions (the
// steady clock counted in samples) for the echo canceller: the playback callback writes
// each chunk at the time the device says its first sample is heard, capture reads the
// stretch that played while a block was recorded. Positions nobody wrote read as silence
// (the speaker played none of ours). One writer, one reader, no lock: the writer is the
// sound system's real-time callback.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace plx::audio {

class EchoReference {
public:
    static constexpr std::size_t kSlots = 1u << 15;  // 4 s at 8000 samples/s
    // A chunk that starts this close to where the last one ended continues it: the
    // callback's own timing wobbles, the stream does not.
    static constexpr std::int64_t kJoinSamples = 320;

    explicit EchoReference(int rate) : rate_(rate) {}
    int rate() const { return rate_; }
    std::int64_t position(std::int64_t ns) const { return ns / 1000 * rate_ / 1000000; }

    // Writer: n samples (8-bit unsigned, or 16-bit), the first heard at heardAtNs.
    void write(const std::uint8_t* samples, std::size_t n, std::int64_t heardAtNs);
    void write(const std::int16_t* samples, std::size_t n, std::int64_t heardAtNs);
    // Reader: n samples from position `from` as 16-bit ones; silence where none played.
    void read(std::int64_t from, std::size_t n, std::int16_t* out) const;

private:
    template <typename Sample, typename ToSample>
    void put(const Sample* samples, std::size_t n, std::int64_t heardAtNs, ToSample toSample);
    // A slot holds (position + 1) << 16 | sample, so a stale slot is told from a fresh one.
    std::array<std::atomic<std::uint64_t>, kSlots> slots_{};
    std::int64_t lastEnd_ = -1;  // writer's own
    int rate_;
};

}  // namespace plx::audio
