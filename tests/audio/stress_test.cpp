// Completions on another thread while the caller polls: no block lost, none twice.
#include "virtual_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace plx::test {
namespace {

constexpr int kBlock = PLX_AUDIO_BLOCK_BYTES;

using Stress = VirtualAudio;

// Every block carries its serial number in its first two bytes.
std::vector<std::uint8_t> numbered(int serial) {
    std::vector<std::uint8_t> b(kBlock, static_cast<std::uint8_t>(serial * 31));
    b[0] = static_cast<std::uint8_t>(serial & 0xFF);
    b[1] = static_cast<std::uint8_t>(serial >> 8);
    return b;
}

TEST_F(Stress, CaptureCompletionsOnAnotherThread) {
    constexpr int kBlocks = 3000;
    ASSERT_EQ(PLXInitAudioIn(0, 0, &inHandle, 0), 0);
    std::atomic<bool> producerDone{false};
    std::thread producer([&] {
        for (int serial = 0; serial < kBlocks;) {
            // Only as fast as the caller frees buffers: a block offered to no armed buffer
            // would be dropped by the device, and this test counts the library's losses.
            if (device.armedBuffers() == 0) {
                std::this_thread::yield();
                continue;
            }
            const auto b = numbered(serial);
            // Two halves, so the completion lands between polls at random points.
            device.record(b.data(), kBlock / 2);
            device.record(b.data() + kBlock / 2, kBlock / 2);
            ++serial;
        }
        producerDone = true;
    });
    std::vector<int> seen;
    std::vector<std::uint8_t> out(kBlock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((!producerDone || PLXStatusAudioIn(0) > 0) && std::chrono::steady_clock::now() < deadline) {
        const int32_t waiting = PLXStatusAudioIn(0);
        ASSERT_GE(waiting, 0);
        ASSERT_LE(waiting, 10);
        if (waiting == 0) {
            std::this_thread::yield();
            continue;
        }
        const int32_t n = PLXGetAudioIn(out.data());
        ASSERT_EQ(n, kBlock);
        const int serial = out[0] | (out[1] << 8);
        ASSERT_EQ(std::vector<std::uint8_t>(out.begin(), out.end()), numbered(serial));
        seen.push_back(serial);
    }
    producer.join();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kBlocks));
    for (int i = 0; i < kBlocks; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);
}

TEST_F(Stress, PlaybackCompletionsOnAnotherThread) {
    constexpr int kBlocks = 2000;
    constexpr int kSize = 200;
    ASSERT_EQ(PLXInitAudioOut(0, 0, &outHandle), 0);
    std::atomic<bool> stop{false};
    std::thread player([&] {
        while (!stop) {
            if (device.play(37) == 0) std::this_thread::yield();
        }
    });
    std::vector<std::uint8_t> handedIn;
    int reopens = 0;
    for (int i = 0; i < kBlocks; ++i) {
        std::vector<std::uint8_t> b(kSize, static_cast<std::uint8_t>(i));
        // The device may drain and close itself at any moment: open again, as a caller must.
        if (PLXStatusAudioOut(0) == 0) {
            ASSERT_EQ(PLXInitAudioOut(0, 0, &outHandle), 0);
            ++reopens;
        }
        const int32_t r = PLXSetAudioOut(0, b.data(), kSize);
        if (r == wave::kInvalidHandle) {
            --i;  // closed between the status and the write: try this block again
            continue;
        }
        ASSERT_EQ(r, 0);
        handedIn.insert(handedIn.end(), b.begin(), b.end());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (PLXStatusAudioOut(0) == 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    stop = true;
    player.join();
    EXPECT_EQ(PLXStatusAudioOut(0), 0);
    ASSERT_TRUE(audio::testing::waitWorkerIdle());
    EXPECT_EQ(audio::playback::testing::queued(), 0);
    EXPECT_EQ(device.played(), handedIn);  // every accepted block played, in order, once
    EXPECT_EQ(device.outOpens(), reopens + 1);
    EXPECT_EQ(device.outCloses(), device.outOpens());
}

}  // namespace
}  // namespace plx::test
