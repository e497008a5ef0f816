/*
 * Packs unsigned 8-bit audio into GSM frames and unpacks it again, passing samples through the
 * mu-law tables both ways. A packed block is one mode byte followed by whole frames; radio mode
 * codes every second input byte, and unpacking fills the gaps by averaging. Both directions use
 * the context's one codec state, which start has to make first and which carries over from frame
 * to frame.
 */
#include "audio/gsm_wrapper.h"

#include "audio/context.h"
#include "audio/g711_tables.h"

#include <gsm.h>

#include <cstring>

namespace plx::audio::gsm {

namespace {


constexpr int kRadioMode = 1;

// Only the low 16 bits count, with their sign: 40000 becomes -25536 and so codes nothing.
std::int16_t low16(std::int32_t v) { return static_cast<std::int16_t>(v & 0xFFFF); }

void encodeFrame(gsm_signal (&samples)[kFrameSamples], std::uint8_t* out) {
    gsm_byte frame[kFrameBytes];
    gsm_encode(context().codec, samples, frame);
    std::memcpy(out, frame, kFrameBytes);
}

// Frames are decoded whatever signature they carry; the decoder only takes 0xD.
void decodeFrame(const std::uint8_t* in, gsm_signal (&samples)[kFrameSamples]) {
    gsm_byte frame[kFrameBytes];
    std::memcpy(frame, in, kFrameBytes);
    frame[0] = static_cast<gsm_byte>((frame[0] & 0x0F) | 0xD0);
    gsm_decode(context().codec, frame, samples);
}

}  // namespace

std::int16_t toCodecSample(std::uint8_t byte) {
    // The index 32 * v + 15 stays between -4081 and 4079, inside the table's 13 bits. Byte 128
    // gives index 15, code 0xF0 and sample 120.
    const int v = static_cast<int>(byte) - 128;
    return g711::expandAt(g711::compressAt(32 * v + 15));
}

std::uint8_t toCode(std::int16_t sample) { return g711::compressAt(sample >> 3); }

// Takes the high byte and moves it back to unsigned: sample 120 gives 128, and the outermost codes
// give 2 and 254.
std::uint8_t codeToByte(std::uint8_t code) { return static_cast<std::uint8_t>((g711::expandAt(code) >> 8) + 128); }

std::int32_t start() {
    // A second start drops the old state, so coding begins afresh.
    if (context().codec) gsm_destroy(context().codec);
    context().codec = gsm_create();  // null when memory is short; the calls then code nothing
    return 0;
}

std::int32_t stop() {
    if (context().codec) gsm_destroy(context().codec);
    context().codec = nullptr;
    return 0;
}

std::int32_t compress(const std::uint8_t* input, std::int32_t count, std::int32_t quality, std::uint8_t* output) {
    const int n = low16(count);
    const bool radio = low16(quality) != 0;
    if (!output) return 0;
    output[0] = radio ? kRadioMode : 0;
    if (!context().codec || n <= 0 || !input) return 1;
    const int stride = radio ? 2 : 1;
    const int span = kFrameSamples * stride;  // input bytes one frame covers
    // Rounds up, and the loop fills the last frame with zeros: 400 bytes in radio mode, at 320 a
    // frame, give 719 / 320 = 2 frames and 67 bytes out.
    const int frames = (n + span - 1) / span;
    gsm_signal samples[kFrameSamples];
    for (int f = 0; f < frames; ++f) {
        for (int k = 0; k < kFrameSamples; ++k) {
            const int pos = span * f + stride * k;
            samples[k] = pos < n ? toCodecSample(input[pos]) : 0;
        }
        encodeFrame(samples, output + 1 + kFrameBytes * f);
    }
    return 1 + kFrameBytes * frames;
}

std::int32_t uncompress(const std::uint8_t* block, std::int32_t count, std::uint8_t* output) {
    const int n = low16(count);
    if (!context().codec || n <= 1 || !block || !output) return 0;
    // An incomplete last frame is skipped: no byte beyond the block is read.
    const int frames = (n - 1) / kFrameBytes;
    // Counts of 2 to 33 hold no whole frame; 67 gives 66 / 33 = 2.
    if (frames == 0) return 0;
    const bool radio = block[0] == kRadioMode;
    gsm_signal samples[kFrameSamples];
    if (!radio) {
        for (int f = 0; f < frames; ++f) {
            decodeFrame(block + 1 + kFrameBytes * f, samples);
            std::uint8_t* out = output + kFrameSamples * f;
            for (int k = 0; k < kFrameSamples; ++k) out[k] = codeToByte(toCode(samples[k]));
        }
        return kFrameSamples * frames;
    }
    // Radio: decoded samples go to the even positions; each odd one is the average of
    // its neighbours, also across frame boundaries; the last repeats the one before.
    std::uint8_t previous = 0;
    for (int f = 0; f < frames; ++f) {
        decodeFrame(block + 1 + kFrameBytes * f, samples);
        for (int k = 0; k < kFrameSamples; ++k) {
            const int global = kFrameSamples * f + k;
            const std::uint8_t code = toCode(samples[k]);
            output[2 * global] = codeToByte(code);
            // Position 2 * global - 1 lies between the previous sample and this one; global runs
            // on across frames, so only the very first sample has no left neighbour.
            if (global > 0) {
                const int average = (g711::expandAt(previous) + g711::expandAt(code)) / 2;
                output[2 * global - 1] = codeToByte(g711::compressAt(average >> 3));
            }
            previous = code;
        }
    }
    const int total = 2 * kFrameSamples * frames;
    output[total - 1] = output[total - 2];
    return total;
}

}  // namespace plx::audio::gsm
