/*
 * Checks a message's header, then routes the payload by its code: chat is only reported, audio is
 * copied out, and the rest is decoded as video. Two frame buffers serve the video, with last_
 * naming the current frame and the other used as scratch. A failed step returns the default
 * Classified, whose kind is None.
 */
#include "video_engine/message_classifier.h"

#include <cstring>

namespace plx::engine {

std::optional<Header> readHeader(const char* message, int32_t expectedLength) {
    PlxDataCode code = PLX_DATA_UNKNOWN;
    const int32_t length = plx_read_header(message, expectedLength, &code);
    if (length < 0) return std::nullopt;
    return Header{code, length};
}

Classified MessageClassifier::process(const char* message, int32_t expectedLength, uint8_t* workArea, int32_t workSize) {
    const std::optional<Header> header = readHeader(message, expectedLength);
    if (!header) return {};
    const std::span<const uint8_t> payload(reinterpret_cast<const uint8_t*>(message) + PLX_HEADER_LENGTH,
                                           std::size_t(header->payloadLength));
    if (header->code == PLX_DATA_CHAT) return {Kind::Chat, header->payloadLength};
    if (header->code == PLX_DATA_AUDIO) {
        // A payload larger than the work area is refused whole, not cut short.
        if (!workArea || header->payloadLength > workSize) return {};
        if (!payload.empty()) std::memcpy(workArea, payload.data(), payload.size());
        return {Kind::Audio, header->payloadLength};
    }
    if (!decodeVideo(*header, payload)) return {};
    hasFrame_ = true;
    return {Kind::Video, int32_t(kFrameBytes)};
}

bool MessageClassifier::decodeVideo(const Header& header, std::span<const uint8_t> payload) {
    uint8_t* const last = frames_[last_].data();
    if (header.code == PLX_DATA_VIDEO_RAW) {
        if (payload.size() != kFrameBytes) return false;
        std::memcpy(last, payload.data(), kFrameBytes);
        return true;
    }
    // Decoded aside first, so corrupt data never touches the frame shown.
    uint8_t* const aside = frames_[1 - last_].data();
    if (!decodeFrame(payload, aside)) return false;
    // A full frame needs no copy: the buffers swap roles, so a span from an earlier lastFrame() no
    // longer shows the newest frame. Otherwise aside holds only a difference, which is applied to
    // last in place.
    if (header.code == PLX_DATA_VIDEO_FULL)
        last_ = 1 - last_;
    else
        applyDelta(last, aside, kFrameBytes, last);
    return true;
}

}  // namespace plx::engine
