// The ring between the sound system's capture callback and the device's pump thread.
#include "platform/wave/capture_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace plx::wave {
namespace {

TEST(CaptureRing, KeepsOrderAcrossTheWrapAndCountsWhatDidNotFit) {
    CaptureRing<16> ring;
    std::uint8_t in[12], out[16];
    for (int i = 0; i < 12; ++i) in[i] = static_cast<std::uint8_t>(i + 1);
    EXPECT_EQ(ring.push(in, 12), 12u);
    EXPECT_EQ(ring.pop(out, 8), 8u);  // tail at 8: the next push wraps
    EXPECT_EQ(ring.push(in, 12), 12u);
    EXPECT_EQ(ring.size(), 16u);
    EXPECT_EQ(ring.push(in, 5), 0u);  // full: all five lost
    EXPECT_EQ(ring.lost(), 5u);
    ASSERT_EQ(ring.pop(out, 16), 16u);
    const std::uint8_t want[16] = {9, 10, 11, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_TRUE(std::equal(out, out + 16, want));
    EXPECT_EQ(ring.pop(out, 16), 0u);
    EXPECT_EQ(ring.push(in, 12), 12u);
    EXPECT_EQ(ring.push(in, 10), 4u);  // partly kept
    EXPECT_EQ(ring.lost(), 11u);
}

// A writer in 160-byte periods against a reader taking odd-sized pieces: every byte
// arrives once, in order (run under the thread sanitizer too).
TEST(CaptureRing, WriterAndReaderOnTwoThreadsPassEveryByteInOrder) {
    CaptureRing<1024> ring;
    constexpr std::size_t kTotal = 400000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::uint8_t period[160];
        std::size_t next = 0;
        while (next < kTotal) {
            for (auto& b : period) b = static_cast<std::uint8_t>(next++ * 13);
            std::size_t sent = 0;
            while (sent < sizeof period) {
                sent += ring.push(period + sent, sizeof period - sent);
                if (sent < sizeof period) std::this_thread::yield();
            }
        }
        done = true;
    });
    std::vector<std::uint8_t> got;
    std::uint8_t piece[97];
    while (got.size() < kTotal) {
        const std::size_t n = ring.pop(piece, sizeof piece);
        got.insert(got.end(), piece, piece + n);
        if (n == 0) std::this_thread::yield();
    }
    writer.join();
    ASSERT_EQ(got.size(), kTotal);
    for (std::size_t i = 0; i < kTotal; ++i) ASSERT_EQ(got[i], static_cast<std::uint8_t>(i * 13)) << i;
}

}  // namespace
}  // namespace plx::wave
