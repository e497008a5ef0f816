// A camera-like 160 x 120 RGB sequence for the benchmarks: a textured room that pans
// slowly, a head-sized shaded blob moving in front of it, and sensor noise of up to two
// steps per channel in every frame. The sequence is periodic, so it can be looped.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace plx::bench {

inline constexpr int kSceneWidth = 160;
inline constexpr int kSceneHeight = 120;
inline constexpr std::size_t kSceneFrameBytes = std::size_t(kSceneWidth) * kSceneHeight * 3;

using SceneFrame = std::vector<uint8_t>;

namespace detail {

struct Rgb {
    float r, g, b;
};

// The room behind the speaker, wider than the picture so the camera can pan over it:
// a lit wall with a smooth fall-off, a door frame, a picture on the wall, a shelf line
// and a faint plaster texture.
inline Rgb room(float x, float y) {
    const float light = 1.0f - 0.35f * ((x - 150.0f) * (x - 150.0f) + (y - 30.0f) * (y - 30.0f)) / (160.0f * 160.0f);
    Rgb c{178.0f * light, 166.0f * light, 142.0f * light};
    const float plaster = 3.0f * std::sin(0.9f * x + 0.3f * y) * std::sin(0.7f * y - 0.2f * x);
    c = {c.r + plaster, c.g + plaster, c.b + plaster};
    if (x > 20 && x < 62 && y > 18) {  // door
        const bool frame = x < 24 || x > 58 || y < 22;
        c = frame ? Rgb{96, 70, 48} : Rgb{140.0f * light, 104.0f * light, 72.0f * light};
    }
    if (x > 190 && x < 240 && y > 20 && y < 56) {  // picture with a frame
        const bool frame = x < 193 || x > 237 || y < 23 || y > 53;
        const float sky = 120.0f + 60.0f * (y - 20.0f) / 36.0f;
        c = frame ? Rgb{40, 36, 30} : (y > 42 ? Rgb{70, 110, 60} : Rgb{sky * 0.6f, sky * 0.8f, sky});
    }
    if (y > 92 && y < 96) c = {110, 90, 70};  // shelf
    return c;
}

// Shaded head and shoulders centred at (cx, cy); alpha is 0 outside, 1 inside, with a
// soft one-pixel edge.
inline float head(float x, float y, float cx, float cy, Rgb& c) {
    const float rx = 22.0f, ry = 28.0f;
    const float dx = (x - cx) / rx, dy = (y - cy) / ry;
    const float d = std::sqrt(dx * dx + dy * dy);
    float alpha = std::clamp((1.0f - d) * rx, 0.0f, 1.0f);
    const float shade = 1.0f - 0.45f * d * d + 0.15f * dx;
    c = dy < -0.55f ? Rgb{52, 38, 30} : Rgb{214.0f * shade, 160.0f * shade, 130.0f * shade};  // hair, face
    if (alpha == 0.0f && y > cy + ry * 0.8f) {  // shoulders
        const float sx = std::abs(x - cx) / 46.0f;
        if (sx < 1.0f) {
            alpha = 1.0f;
            c = Rgb{40.0f + 20.0f * sx, 60.0f + 20.0f * sx, 110.0f};
        }
    }
    return alpha;
}

inline uint8_t toByte(float v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace detail

// The same scene seen at width x height (a multiple of 160 x 120, as the larger picture of
// calls between two copies): the room and the head in the same places, finer, and sensor
// noise of the same size in every pixel. At 160 x 120 it is cameraScene().
inline std::vector<SceneFrame> cameraSceneSized(uint32_t count, bool noisy, int width, int height, uint32_t seed = 11) {
    const float scale = float(width) / float(kSceneWidth);
    std::vector<SceneFrame> frames(count, SceneFrame(std::size_t(width) * std::size_t(height) * 3));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-2, 2);
    const float twoPi = 6.2831853f;
    for (uint32_t i = 0; i < count; ++i) {
        const float phase = twoPi * float(i) / float(count);
        const float pan = 24.0f * (1.0f - std::cos(phase)) / 2.0f;  // at most 0.6 pixel a frame
        const float cx = 80.0f + 22.0f * std::sin(phase * 2.0f), cy = 58.0f + 6.0f * std::sin(phase * 3.0f);
        uint8_t* p = frames[i].data();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x, p += 3) {
                // The pan moves by fractions of a pixel: the camera sees the average of two.
                const float px = float(x) / scale, py = float(y) / scale, step = 1.0f / scale;
                const float sx = px + pan;
                const float f = (sx - std::floor(sx * scale) / scale) * scale;
                const float left = std::floor(sx * scale) / scale;
                const detail::Rgb a = detail::room(left, py), b = detail::room(left + step, py);
                detail::Rgb c{a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
                detail::Rgb h{};
                const float alpha = detail::head(px, py, cx, cy, h);
                c = {c.r + (h.r - c.r) * alpha, c.g + (h.g - c.g) * alpha, c.b + (h.b - c.b) * alpha};
                const int n[3] = {noisy ? noise(random) : 0, noisy ? noise(random) : 0, noisy ? noise(random) : 0};
                p[0] = detail::toByte(c.r + float(n[0]));
                p[1] = detail::toByte(c.g + float(n[1]));
                p[2] = detail::toByte(c.b + float(n[2]));
            }
    }
    return frames;
}

// Frame i of `count` (periodic in count). noisy adds the sensor noise.
inline std::vector<SceneFrame> cameraScene(uint32_t count, bool noisy, uint32_t seed = 11) {
    return cameraSceneSized(count, noisy, kSceneWidth, kSceneHeight, seed);
}

}  // namespace plx::bench
