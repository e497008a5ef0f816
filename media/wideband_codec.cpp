#include "media/wideband_codec.h"

#include <opus.h>

#include <algorithm>

namespace plx {

void WidebandEncoder::Free::operator()(OpusEncoder* e) const { opus_encoder_destroy(e); }
void WidebandDecoder::Free::operator()(OpusDecoder* d) const { opus_decoder_destroy(d); }

WidebandEncoder::WidebandEncoder() {
    int error = OPUS_OK;
    state_.reset(opus_encoder_create(kWidebandRate, 1, OPUS_APPLICATION_VOIP, &error));
    if (error != OPUS_OK) state_.reset();
    if (!state_) return;
    // Each packet carries a coarse copy of the one before, so one lost frame comes back
    // from the next; asked for at the loss a jittery link shows.
    opus_encoder_ctl(state_.get(), OPUS_SET_INBAND_FEC(1));
    opus_encoder_ctl(state_.get(), OPUS_SET_PACKET_LOSS_PERC(10));
    opus_encoder_ctl(state_.get(), OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    // Complexity 5 of 10: the CPU goal of a call is a few percent of a core.
    opus_encoder_ctl(state_.get(), OPUS_SET_COMPLEXITY(5));
    setBitrate(kWidebandPhoneBitrate);
}

WidebandEncoder::~WidebandEncoder() = default;

void WidebandEncoder::setBitrate(int bitsPerSecond) {
    if (!state_ || bitsPerSecond == bitrate_) return;
    if (opus_encoder_ctl(state_.get(), OPUS_SET_BITRATE(bitsPerSecond)) == OPUS_OK) bitrate_ = bitsPerSecond;
}

std::size_t WidebandEncoder::encode(std::span<const std::int16_t, kWidebandFrameSamples> frame,
                                    std::span<std::uint8_t> out) {
    if (!state_ || out.empty()) return 0;
    const opus_int32 room = static_cast<opus_int32>(std::min<std::size_t>(out.size(), 1275));
    const opus_int32 n = opus_encode(state_.get(), frame.data(), kWidebandFrameSamples, out.data(), room);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

WidebandDecoder::WidebandDecoder() {
    int error = OPUS_OK;
    state_.reset(opus_decoder_create(kWidebandRate, 1, &error));
    if (error != OPUS_OK) state_.reset();
}

WidebandDecoder::~WidebandDecoder() = default;

void WidebandDecoder::restart() {
    if (state_) opus_decoder_ctl(state_.get(), OPUS_RESET_STATE);
}

bool WidebandDecoder::isOneFrame(std::span<const std::uint8_t> packet) {
    if (packet.empty() || packet.size() > 1275) return false;
    return opus_packet_get_nb_samples(packet.data(), static_cast<opus_int32>(packet.size()), kWidebandRate) ==
           kWidebandFrameSamples;
}

bool WidebandDecoder::decode(std::span<const std::uint8_t> packet, std::span<std::int16_t, kWidebandFrameSamples> out) {
    std::fill(out.begin(), out.end(), std::int16_t{0});
    if (!state_ || !isOneFrame(packet)) return false;
    const int n = opus_decode(state_.get(), packet.data(), static_cast<opus_int32>(packet.size()), out.data(),
                              kWidebandFrameSamples, 0);
    if (n == kWidebandFrameSamples) return true;
    std::fill(out.begin(), out.end(), std::int16_t{0});
    return false;
}

void WidebandDecoder::recover(std::span<const std::uint8_t> next, std::span<std::int16_t, kWidebandFrameSamples> out) {
    std::fill(out.begin(), out.end(), std::int16_t{0});
    if (!state_) return;
    // Without redundancy in `next` the decoder conceals instead.
    if (isOneFrame(next) &&
        opus_decode(state_.get(), next.data(), static_cast<opus_int32>(next.size()), out.data(), kWidebandFrameSamples,
                    1) == kWidebandFrameSamples)
        return;
    conceal(out);
}

void WidebandDecoder::conceal(std::span<std::int16_t, kWidebandFrameSamples> out) {
    std::fill(out.begin(), out.end(), std::int16_t{0});
    if (!state_) return;
    if (opus_decode(state_.get(), nullptr, 0, out.data(), kWidebandFrameSamples, 0) != kWidebandFrameSamples)
        std::fill(out.begin(), out.end(), std::int16_t{0});
}

}  // namespace plx
