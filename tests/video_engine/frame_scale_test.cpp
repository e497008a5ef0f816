/*
 * Checks the picture scaler on pictures whose right answer can be worked out by hand: exact
 * halving, cropping, doubling and a copy at the same size. Each test fills a Picture by pixel
 * position, passes its view to the scaler and compares pixels of the tightly packed result. The
 * sizes fit a frame of 160 by 120 pixels with three bytes each.
 */
#include "video_engine/frame_codec.h"
#include "video_engine/frame_scale.h"

#include <gtest/gtest.h>

#include <vector>

namespace plx::engine {
namespace {

// Lines may carry padding after the pixels; it keeps the 0xEE fill, so a scaler that ignored
// bytesPerLine would bring wrong colours into the result. bytesPerLine must stay declared before
// data, whose size is computed from it.
struct Picture {
    int width, height;
    std::size_t bytesPerLine;
    std::vector<uint8_t> data;
    Picture(int w, int h, std::size_t padding = 0)
        : width(w), height(h), bytesPerLine(std::size_t(w) * 3 + padding), data(bytesPerLine * std::size_t(h), 0xEE) {}
    uint8_t* at(int x, int y) { return data.data() + std::size_t(y) * bytesPerLine + std::size_t(x) * 3; }
    void set(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* p = at(x, y);
        p[0] = r, p[1] = g, p[2] = b;
    }
    // The view points into data, so the Picture must outlive it.
    RgbView view() const { return {data.data(), width, height, bytesPerLine}; }
};

std::array<uint8_t, 3> pixel(const std::vector<uint8_t>& frame, int x, int y, int width = kFrameWidth) {
    const uint8_t* p = frame.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    return {p[0], p[1], p[2]};
}

// Each source pixel gets a colour from its own coordinates.
void fillByPosition(Picture& picture, int divisor) {
    // With divisor 1 the third channel wraps in a 160 by 120 picture: 159 + 119 = 278 is stored as
    // 22.
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            picture.set(x, y, uint8_t(x / divisor), uint8_t(y / divisor), uint8_t((x / divisor + y / divisor) & 0xFF));
}

TEST(ScaleToFrame, AveragesTwoByTwoBlocksOfAFourThreePicture) {
    Picture source(320, 240);
    // Halving both coordinates gives the four pixels of a block the same red and green, while the
    // checkerboard gives blue 0, 100, 100, 0, which averages to 50.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) source.set(x, y, uint8_t(x / 2), uint8_t(y / 2), (x + y) % 2 ? 100 : 0);
    std::vector<uint8_t> frame(kFrameBytes);
    scaleToFrame(source.view(), frame.data());
    for (int y : {0, 59, 119})
        for (int x : {0, 80, 159}) EXPECT_EQ(pixel(frame, x, y), (std::array<uint8_t, 3>{uint8_t(x), uint8_t(y), 50}));
}

TEST(ScaleToFrame, CropsAWidePictureToItsCentreInsteadOfSquashingIt) {
    Picture source(640, 360);  // 16:9; the centred 4:3 part is columns 80..559
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 640; ++x) {
            const bool inside = x >= 80 && x < 560;
            // Only the side strips have red, so a strip pixel mixed into the result would raise
            // red above 0.
            source.set(x, y, inside ? 0 : 255, inside ? 200 : 0, 0);
        }
    std::vector<uint8_t> frame(kFrameBytes);
    scaleToFrame(source.view(), frame.data());
    for (int y = 0; y < kFrameHeight; ++y)
        for (int x = 0; x < kFrameWidth; ++x) ASSERT_EQ(pixel(frame, x, y), (std::array<uint8_t, 3>{0, 200, 0})) << x << "," << y;
}

TEST(ScaleToFrame, RepeatsPixelsOfASmallerPictureAndHonoursLinePadding) {
    Picture source(80, 60, 13);
    fillByPosition(source, 1);
    std::vector<uint8_t> frame(kFrameBytes);
    scaleToFrame(source.view(), frame.data());
    for (int y = 0; y < kFrameHeight; ++y)
        for (int x = 0; x < kFrameWidth; ++x)
            ASSERT_EQ(pixel(frame, x, y), (std::array<uint8_t, 3>{uint8_t(x / 2), uint8_t(y / 2), uint8_t(x / 2 + y / 2)}));
}

TEST(ScaleToFrame, KeepsAFramePictureAsItIs) {
    // With 7 padding bytes a source line takes 487 bytes against 480 in the frame, so one block
    // copy would shift each line after the first.
    Picture source(kFrameWidth, kFrameHeight, 7);
    fillByPosition(source, 1);
    std::vector<uint8_t> frame(kFrameBytes);
    scaleToFrame(source.view(), frame.data());
    for (int y = 0; y < kFrameHeight; ++y)
        for (int x = 0; x < kFrameWidth; ++x) ASSERT_EQ(pixel(frame, x, y), (std::array<uint8_t, 3>{source.at(x, y)[0], source.at(x, y)[1], source.at(x, y)[2]}));
}

TEST(ScaleNearest, DoublesEachPixelAtTwiceTheSize) {
    Picture source(kFrameWidth, kFrameHeight);
    fillByPosition(source, 1);
    std::vector<uint8_t> out(320 * 240 * 3);
    scaleNearest(source.view(), 320, 240, out.data());
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint8_t* s = source.at(x / 2, y / 2);
            ASSERT_EQ(pixel(out, x, y, 320), (std::array<uint8_t, 3>{s[0], s[1], s[2]})) << x << "," << y;
        }
}

}  // namespace
}  // namespace plx::engine
