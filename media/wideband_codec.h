// Opus at 16000 samples/s, mono, 20 ms frames, for wideband speech between two Parlix copies.
// The codec lives in the program rather than in the audio library: the jitter buffer
// drives the decoder frame by frame (concealment, recovery from the next packet's
// redundancy), which a C export per call would only wrap again, and the library stays a
// device layer that a copy without Opus can still ship.
#pragma once

#include "wire/wideband_frame.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

struct OpusEncoder;
struct OpusDecoder;

namespace plx {

inline constexpr int kWidebandRate = wire::kWidebandRate;
inline constexpr int kWidebandFrameSamples = wire::kWidebandFrameSamples;
inline constexpr int kWidebandFrameMs = 1000 * kWidebandFrameSamples / kWidebandRate;
// The Audio tab's quality: phone is the smaller rate, radio the larger.
inline constexpr int kWidebandPhoneBitrate = 12000;
inline constexpr int kWidebandRadioBitrate = 24000;
inline constexpr int widebandBitrate(int quality) { return quality == 1 ? kWidebandRadioBitrate : kWidebandPhoneBitrate; }

class WidebandEncoder {
public:
    WidebandEncoder();
    ~WidebandEncoder();
    bool valid() const { return state_ != nullptr; }
    void setBitrate(int bitsPerSecond);
    int bitrate() const { return bitrate_; }
    // One frame of 320 samples into out; the packet's bytes, or 0 when it failed.
    std::size_t encode(std::span<const std::int16_t, kWidebandFrameSamples> frame, std::span<std::uint8_t> out);

private:
    struct Free { void operator()(OpusEncoder* e) const; };
    std::unique_ptr<OpusEncoder, Free> state_;
    int bitrate_ = 0;
};

class WidebandDecoder {
public:
    WidebandDecoder();
    ~WidebandDecoder();
    bool valid() const { return state_ != nullptr; }
    // A packet that decodes to exactly one 20 ms frame fills out and returns true; any
    // other packet (malformed, another frame length) is refused and out keeps silence.
    bool decode(std::span<const std::uint8_t> packet, std::span<std::int16_t, kWidebandFrameSamples> out);
    // The frame before `next`, rebuilt from the redundancy `next` carries, or concealed
    // when it carries none; `next` itself is decoded later as usual.
    void recover(std::span<const std::uint8_t> next, std::span<std::int16_t, kWidebandFrameSamples> out);
    // A frame of concealment after the last one decoded.
    void conceal(std::span<std::int16_t, kWidebandFrameSamples> out);
    // Whether the packet holds exactly one 20 ms frame at this rate (cheap, no decoding).
    static bool isOneFrame(std::span<const std::uint8_t> packet);
    // Back to the state of a new decoder, for a new call.
    void restart();

private:
    struct Free { void operator()(OpusDecoder* d) const; };
    std::unique_ptr<OpusDecoder, Free> state_;
};

}  // namespace plx
