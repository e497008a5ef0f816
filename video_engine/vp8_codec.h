// The VP8 coder of the larger picture (libvpx, real-time mode) behind a small interface:
// RGB24 pictures in, VP8 frames out, and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace plx::engine {

struct Vp8Rate {
    int kbps = 1000;  // target bitrate
    int fps = 30;     // frames a second the sender means to send
};

class Vp8Encoder {
public:
    // nullptr when libvpx refuses the size or the rate.
    static std::unique_ptr<Vp8Encoder> open(int width, int height, Vp8Rate rate);
    ~Vp8Encoder();
    Vp8Encoder(const Vp8Encoder&) = delete;
    Vp8Encoder& operator=(const Vp8Encoder&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    // Takes effect from the next frame.
    bool setRate(Vp8Rate rate);
    // Codes one picture of width x height; the frame stays valid until the next call. Empty
    // when the coder dropped the frame to keep its rate, or it would exceed `maxBytes`
    // (then the next frame is a keyframe).
    // `timeMs` is the picture's capture time: frames skipped by the sender leave gaps the
    // coder's rate control sees.
    std::span<const uint8_t> encode(const uint8_t* rgb, uint32_t timeMs, bool forceKeyframe, std::size_t maxBytes,
                                    bool& keyframe);

private:
    Vp8Encoder() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int width_ = 0, height_ = 0;
    bool keyNext_ = true;
    Vp8Rate rate_;
    bool started_ = false;
    uint32_t firstMs_ = 0;
    int64_t lastPts_ = -1;
};

class Vp8Decoder {
public:
    Vp8Decoder();
    ~Vp8Decoder();
    Vp8Decoder(const Vp8Decoder&) = delete;
    Vp8Decoder& operator=(const Vp8Decoder&) = delete;

    // Decodes one frame that must be a picture of width x height; the RGB24 picture stays
    // valid until the next call. False for anything that is not (a damaged frame, another
    // size, an inter frame without its keyframe): the caller asks for a keyframe.
    bool decode(std::span<const uint8_t> frame, int width, int height);
    const std::vector<uint8_t>& picture() const { return rgb_; }
    void reset();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::vector<uint8_t> rgb_;
    bool haveKeyframe_ = false;
    int width_ = 0, height_ = 0;
};

}  // namespace plx::engine
