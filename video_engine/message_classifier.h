// Classification of one complete data message, and decoding of the video it carries
// against the last decoded frame.
#pragma once

#include "video_engine/frame_codec.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace plx::engine {

inline constexpr int32_t kHeaderBytes = 8;        // three-letter code and five digits
inline constexpr int32_t kLongestPayload = 99999;  // what five digits can say

enum class Kind : int16_t { None = 0, Video = 1, Audio = 2, Chat = 3 };

struct Header {
    char code[3];
    int32_t payloadLength;
};

// Reads the header of a message that holds exactly `expectedLength` bytes; nothing when
// the code is not a three-letter data code or the digits do not give expectedLength - 8.
std::optional<Header> readHeader(const char* message, int32_t expectedLength);

struct Classified {
    Kind kind = Kind::None;
    int32_t result = 0;  // payload bytes (audio, chat) or frame bytes (video)
};

class MessageClassifier {
public:
    // Chat and audio are only classified (audio's payload copied to the work area when it
    // fits); "VID", "KEN" and "DEN" become the new last frame. Anything malformed is
    // kind None and leaves the last frame as it was.
    Classified process(const char* message, int32_t expectedLength, uint8_t* workArea, int32_t workSize);
    // The last decoded frame; all zero before the first, like the sender's first reference.
    std::span<const uint8_t> lastFrame() const { return last_; }
    bool hasFrame() const { return hasFrame_; }

private:
    bool decodeVideo(const Header& header, std::span<const uint8_t> payload);

    std::array<uint8_t, kFrameBytes> last_{};
    std::array<uint8_t, kFrameBytes> scratch_{};
    bool hasFrame_ = false;
};

}  // namespace plx::engine
