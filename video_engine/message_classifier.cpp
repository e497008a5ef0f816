#include "video_engine/message_classifier.h"

#include <cstring>

namespace plx::engine {

namespace {
bool isCode(const char* code, const char* name) { return std::memcmp(code, name, 3) == 0; }
}  // namespace

std::optional<Header> readHeader(const char* message, int32_t expectedLength) {
    if (!message || expectedLength < kHeaderBytes || expectedLength > kHeaderBytes + kLongestPayload) return std::nullopt;
    Header header{};
    std::memcpy(header.code, message, 3);
    if (!isCode(header.code, "TXT") && !isCode(header.code, "AUD") && !isCode(header.code, "VID") &&
        !isCode(header.code, "KEN") && !isCode(header.code, "DEN"))
        return std::nullopt;
    int32_t length = 0;
    for (int i = 3; i < kHeaderBytes; ++i) {
        if (message[i] < '0' || message[i] > '9') return std::nullopt;
        length = length * 10 + (message[i] - '0');
    }
    if (length != expectedLength - kHeaderBytes) return std::nullopt;
    header.payloadLength = length;
    return header;
}

Classified MessageClassifier::process(const char* message, int32_t expectedLength, uint8_t* workArea, int32_t workSize) {
    const std::optional<Header> header = readHeader(message, expectedLength);
    if (!header) return {};
    const std::span<const uint8_t> payload(reinterpret_cast<const uint8_t*>(message) + kHeaderBytes,
                                           std::size_t(header->payloadLength));
    if (isCode(header->code, "TXT")) return {Kind::Chat, header->payloadLength};
    if (isCode(header->code, "AUD")) {
        if (!workArea || header->payloadLength > workSize) return {};
        if (!payload.empty()) std::memcpy(workArea, payload.data(), payload.size());
        return {Kind::Audio, header->payloadLength};
    }
    if (!decodeVideo(*header, payload)) return {};
    hasFrame_ = true;
    return {Kind::Video, int32_t(kFrameBytes)};
}

bool MessageClassifier::decodeVideo(const Header& header, std::span<const uint8_t> payload) {
    if (isCode(header.code, "VID")) {
        if (payload.size() != kFrameBytes) return false;
        std::memcpy(last_.data(), payload.data(), kFrameBytes);
        return true;
    }
    // Decoded aside first, so corrupt data never touches the frame shown.
    if (!decodeFrame(payload, scratch_.data())) return false;
    if (isCode(header.code, "KEN"))
        last_ = scratch_;
    else
        applyDelta(last_.data(), scratch_.data(), kFrameBytes, last_.data());
    return true;
}

}  // namespace plx::engine
