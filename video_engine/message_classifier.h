// Classification of one complete data message, and decoding of the video it carries
// against the last decoded frame.
#pragma once

#include "video_engine/frame_codec.h"
#include "wire/plx_wire.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace plx::engine {

enum class Kind : int16_t { None = PLX_KIND_NONE, Video = PLX_KIND_VIDEO, Audio = PLX_KIND_AUDIO, Chat = PLX_KIND_CHAT };

struct Header {
    PlxDataCode code;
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
    std::span<const uint8_t> lastFrame() const { return frames_[last_]; }
    bool hasFrame() const { return hasFrame_; }

private:
    bool decodeVideo(const Header& header, std::span<const uint8_t> payload);

    // The last frame and the one a full frame is decoded into; they trade places.
    std::array<std::array<uint8_t, kFrameBytes>, 2> frames_{};
    int last_ = 0;
    bool hasFrame_ = false;
};

}  // namespace plx::engine
