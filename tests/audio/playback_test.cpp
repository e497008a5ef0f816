// Playback through the library on the virtual device.
#include "virtual_fixture.h"

namespace plx::test {
namespace {

// The virtual device's play() takes its argument in the same unit, bytes, so play(kBlock) uses up
// exactly one full block.
constexpr int kBlock = PLX_AUDIO_BLOCK_BYTES;

using Playback = VirtualAudio;

TEST_F(Playback, StatusIsZeroBeforeInitAndOneWhenOpenIdle) {
    EXPECT_EQ(PLXStatusAudioOut(0), 0);
    ASSERT_EQ(PLXInitAudioOut(5, 6, &outHandle), 0);
    EXPECT_NE(outHandle, 0);
    // The argument does not change the answer: -1 here and 0 below both report an open device.
    EXPECT_EQ(PLXStatusAudioOut(-1), 1);
    device.play(8000);  // nothing queued: open and idle stays open
    // Closing is the worker's job, so the check that the device is still open means something only
    // once the worker has nothing left to do.
    ASSERT_TRUE(audio::testing::waitWorkerIdle());
    EXPECT_EQ(PLXStatusAudioOut(0), 1);
    EXPECT_TRUE(device.outOpen());
}

TEST_F(Playback, OneBlockPlaysAndTheDeviceClosesItself) {
    ASSERT_EQ(PLXInitAudioOut(0, 0, &outHandle), 0);
    const auto block = signal(kBlock);
    ASSERT_EQ(PLXSetAudioOut(0, block.data(), kBlock), 0);
    EXPECT_EQ(audio::playback::testing::queued(), 1);
    // Stops one byte short of the end, where the status must still be 1; the next single byte
    // completes the block and turns it to 0.
    device.play(kBlock - 1);
    EXPECT_EQ(PLXStatusAudioOut(0), 1);
    device.play(1);
    // The status drops as soon as the last byte has played, without waiting for the worker. The
    // device's own close may come later, so it is checked only after waitWorkerIdle().
    EXPECT_EQ(PLXStatusAudioOut(0), 0);
    ASSERT_TRUE(audio::testing::waitWorkerIdle());
    EXPECT_FALSE(device.outOpen());
    EXPECT_EQ(device.outCloses(), 1);
    EXPECT_EQ(device.played(), block);

    // Without a new init nothing is queued and the invalid-handle code comes back.
    EXPECT_EQ(PLXSetAudioOut(0, block.data(), kBlock), wave::kInvalidHandle);
    // The handle died with the self-close, so closing it again is refused and must not reach the
    // device as a second close.
    EXPECT_EQ(PLXCloseAudioOut(outHandle), wave::kInvalidHandle);
    EXPECT_EQ(device.outCloses(), 1);
}

TEST_F(Playback, ThreeBlocksPlayInOrderAndCloseOnceAfterTheThird) {
    ASSERT_EQ(PLXInitAudioOut(0, 0, &outHandle), 0);
    std::vector<std::uint8_t> all;
    for (int i = 0; i < 3; ++i) {
        // The lengths are kBlock, kBlock - 100 and kBlock - 200. Being unequal, they make the
        // play() amounts below land on a block boundary only if the blocks are taken in order.
        const auto block = signal(kBlock - 100 * i);
        all.insert(all.end(), block.begin(), block.end());
        // This vector is gone at the end of the pass, before its bytes play, so the final
        // comparison with `all` holds only if the library keeps its own copy.
        ASSERT_EQ(PLXSetAudioOut(0, block.data(), static_cast<int32_t>(block.size())), 0);
    }
    EXPECT_EQ(audio::playback::testing::queued(), 3);
    device.play(2 * kBlock - 100);  // the first two
    EXPECT_EQ(PLXStatusAudioOut(0), 1);
    EXPECT_EQ(audio::playback::testing::queued(), 1);
    // Asks for 200 bytes more than the third block holds; the surplus must add nothing to what was
    // played.
    device.play(kBlock);
    EXPECT_EQ(PLXStatusAudioOut(0), 0);
    ASSERT_TRUE(audio::testing::waitWorkerIdle());
    EXPECT_EQ(device.outCloses(), 1);
    EXPECT_EQ(device.played(), all);
}

// There is deliberately no wait for the worker between rounds: the status reads 0 while the
// previous close may still be pending, and the next init has to succeed even then. A wait inside
// the loop would remove the case being tested.
TEST_F(Playback, ReopenAfterSelfCloseRightAwaySucceeds) {
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(PLXInitAudioOut(0, 0, &outHandle), 0) << round;
        const auto block = signal(400);
        ASSERT_EQ(PLXSetAudioOut(0, block.data(), 400), 0);
        device.play(400);
        ASSERT_EQ(PLXStatusAudioOut(0), 0);
    }
    // The last round's close may still be on its way, so the counts are compared only after this
    // wait.
    ASSERT_TRUE(audio::testing::waitWorkerIdle());
    EXPECT_EQ(device.outOpens(), 5);
    EXPECT_EQ(device.outCloses(), 5);
}

TEST_F(Playback, BlockAcceptedWhileTheLastOneFinishesIsStillPlayed) {
    ASSERT_EQ(PLXInitAudioOut(0, 0, &outHandle), 0);
    const auto a = signal(400), b = signal(400);
    ASSERT_EQ(PLXSetAudioOut(0, a.data(), 400), 0);
    // The first block finishes while the second is being written: the device must not
    // decide it has drained.
    device.afterNextWrite([this] { device.play(400); });
    // The hook runs inside this call, so block `a` completes after the device has taken `b` but
    // before the call returns. If `b` were counted only after the write, the count could touch
    // zero here and the device would close with `b` unplayed.
    ASSERT_EQ(PLXSetAudioOut(0, b.data(), 400), 0);
    ASSERT_TRUE(audio::testing::waitWorkerIdle());
    EXPECT_EQ(PLXStatusAudioOut(0), 1);
    // `a` has been counted off and `b` is what remains.
    EXPECT_EQ(audio::playback::testing::queued(), 1);
    device.play(400);
    EXPECT_EQ(PLXStatusAudioOut(0), 0);
    ASSERT_TRUE(audio::testing::waitWorkerIdle());
    std::vector<std::uint8_t> both = a;
    both.insert(both.end(), b.begin(), b.end());
    EXPECT_EQ(device.played(), both);
    EXPECT_EQ(device.outCloses(), 1);
}

TEST_F(Playback, StopWhileSeveralQueuedBringsCountAndFlagToZero) {
    ASSERT_EQ(PLXInitAudioOut(0, 0, &outHandle), 0);
    for (int i = 0; i < 4; ++i) {
        const auto block = signal(kBlock);
        ASSERT_EQ(PLXSetAudioOut(0, block.data(), kBlock), 0);
    }
    device.play(100);
    // Stopping also closes the device, with no PLXCloseAudioOut call. The count and the status
    // must be zero on return, while the close itself is checked after the worker has run.
    EXPECT_EQ(PLXStopAudioOut(outHandle), 0);
    EXPECT_EQ(audio::playback::testing::queued(), 0);
    EXPECT_EQ(PLXStatusAudioOut(0), 0);
    ASSERT_TRUE(audio::testing::waitWorkerIdle());
    EXPECT_FALSE(device.outOpen());
    EXPECT_EQ(device.outCloses(), 1);
    // The three untouched blocks and the rest of the first are discarded, not played out: only the
    // 100 bytes from before the stop were heard.
    EXPECT_EQ(device.played().size(), 100u);
}

TEST_F(Playback, CloseClosesOnceWhetherIdleOrPlaying) {
    struct Case {
        const char* what;
        int blocks;
    };
    const Case cases[] = {{"open, idle", 0}, {"playing", 3}};
    // The device's close counter runs on across the cases, so the expected value grows by one for
    // each: 1 after the idle case, 2 after the playing one.
    int closes = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(PLXInitAudioOut(0, 0, &outHandle), 0) << c.what;
        for (int i = 0; i < c.blocks; ++i) {
            const auto block = signal(kBlock);
            ASSERT_EQ(PLXSetAudioOut(0, block.data(), kBlock), 0) << c.what;
        }
        EXPECT_EQ(PLXCloseAudioOut(outHandle), 0) << c.what;
        EXPECT_EQ(PLXStatusAudioOut(0), 0) << c.what;
        EXPECT_EQ(audio::playback::testing::queued(), 0) << c.what;
        ASSERT_TRUE(audio::testing::waitWorkerIdle());
        EXPECT_FALSE(device.outOpen()) << c.what;
        EXPECT_EQ(device.outCloses(), ++closes) << c.what;
    }
}

TEST_F(Playback, CountsOfZeroOrLessPlayNothing) {
    ASSERT_EQ(PLXInitAudioOut(0, 0, &outHandle), 0);
    const auto block = signal(10);
    // The count is read as a signed 16-bit number: 0x8000 becomes -32768, 0xFFFF becomes -1 and
    // 0x10000 becomes 0. Each is accepted with 0 but queues nothing, which also matters because
    // the block holds just 10 bytes.
    for (int32_t count : {0, -1, 0x8000, 0xFFFF, 0x10000}) {
        EXPECT_EQ(PLXSetAudioOut(0, block.data(), count), 0) << count;
        EXPECT_EQ(audio::playback::testing::queued(), 0) << count;
    }
    EXPECT_EQ(device.queuedBuffers(), 0u);
    // With no block queued none can finish, so the self-close is not triggered and the device
    // stays open for the next call.
    EXPECT_EQ(PLXStatusAudioOut(0), 1);
    // Only the low 16 bits count: 0x10005 is 5 bytes.
    EXPECT_EQ(PLXSetAudioOut(0, block.data(), 0x10005), 0);
    device.play(10);
    EXPECT_EQ(device.played(), std::vector<std::uint8_t>(block.begin(), block.begin() + 5));
}

TEST_F(Playback, TheLargestBlockPlaysWhole) {
    ASSERT_EQ(PLXInitAudioOut(0, 0, &outHandle), 0);
    // 32767 is the largest positive signed 16-bit count; one more would wrap to a negative number
    // and play nothing.
    const auto block = signal(32767);
    ASSERT_EQ(PLXSetAudioOut(0, block.data(), 32767), 0);
    device.play(40000);
    EXPECT_EQ(device.played(), block);
    EXPECT_EQ(PLXStatusAudioOut(0), 0);
}

TEST_F(Playback, MemoryShortageDropsTheBlockAndReportsSuccess) {
    ASSERT_EQ(PLXInitAudioOut(0, 0, &outHandle), 0);
    const auto block = signal(kBlock);
    audio::testing::failAllocations(1);
    // The caller cannot tell the dropped block from a queued one by the return value; only the
    // queue counts show it. The device stays open, ready for another block.
    EXPECT_EQ(PLXSetAudioOut(0, block.data(), kBlock), 0);
    EXPECT_EQ(audio::playback::testing::queued(), 0);
    EXPECT_EQ(device.queuedBuffers(), 0u);
    EXPECT_EQ(PLXStatusAudioOut(0), 1);
}

TEST_F(Playback, OpenFailuresAndSecondOpen) {
    for (const OpenFailure& c : openFailures("no playback device")) {
        failOpening(Direction::Playback, c);
        int32_t handle = -42;
        EXPECT_EQ(PLXInitAudioOut(0, 0, &handle), c.expected) << c.what;
        EXPECT_EQ(handle, -42) << c.what;
        EXPECT_EQ(PLXStatusAudioOut(0), 0) << c.what;
    }
    device.setDeviceCounts(1, 1);
    device.setRefuseFormat(false, false);
    device.setOpenFailure(0, 0);
    ASSERT_EQ(PLXInitAudioOut(0, 0, &outHandle), 0);
    const auto block = signal(kBlock);
    ASSERT_EQ(PLXSetAudioOut(0, block.data(), kBlock), 0);
    int32_t other = 9;
    EXPECT_EQ(PLXInitAudioOut(0, 0, &other), wave::kAllocated);
    EXPECT_EQ(other, 9);
    EXPECT_EQ(audio::playback::testing::queued(), 1);
    EXPECT_EQ(PLXStatusAudioOut(0), 1);
}

}  // namespace
}  // namespace plx::test
