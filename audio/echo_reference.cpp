#include "audio/echo_reference.h"

#include <cstdlib>

namespace plx::audio {

template <typename Sample, typename ToSample>
void EchoReference::put(const Sample* samples, std::size_t n, std::int64_t heardAtNs, ToSample toSample) {
    std::int64_t at = position(heardAtNs);
    if (lastEnd_ >= 0 && std::llabs(at - lastEnd_) <= kJoinSamples) at = lastEnd_;
    for (std::size_t i = 0; i < n; ++i) {
        const auto p = static_cast<std::uint64_t>(at) + i;
        const auto sample = static_cast<std::uint16_t>(toSample(samples[i]));
        slots_[p & (kSlots - 1)].store((p + 1) << 16 | sample, std::memory_order_relaxed);
    }
    lastEnd_ = at + static_cast<std::int64_t>(n);
}

void EchoReference::write(const std::uint8_t* samples, std::size_t n, std::int64_t heardAtNs) {
    put(samples, n, heardAtNs, [](std::uint8_t b) { return static_cast<std::int16_t>((b - 128) * 256); });
}

void EchoReference::write(const std::int16_t* samples, std::size_t n, std::int64_t heardAtNs) {
    put(samples, n, heardAtNs, [](std::int16_t s) { return s; });
}

void EchoReference::read(std::int64_t from, std::size_t n, std::int16_t* out) const {
    for (std::size_t i = 0; i < n; ++i) {
        const auto p = static_cast<std::uint64_t>(from) + i;
        const std::uint64_t slot = slots_[p & (kSlots - 1)].load(std::memory_order_relaxed);
        out[i] = (slot >> 16) == p + 1 ? static_cast<std::int16_t>(slot & 0xFFFF) : 0;
    }
}

}  // namespace plx::audio
