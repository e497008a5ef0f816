// Capture through the library on the virtual device.
#include "virtual_fixture.h"

#include <algorithm>
#include <array>

#include <poll.h>

namespace plx::test {
namespace {

// Fractions and multiples of this size set most record sizes below, but some literals lean on its
// value. The 700 and 300 byte parts must stay below one block, and the loop that records 3 *
// kBlock in pieces of 160 bytes stays inside its data only while that product is a multiple of
// 160.
constexpr int kBlock = PLX_AUDIO_BLOCK_BYTES;

using Capture = VirtualAudio;

// Fetches one block and trims the buffer to the returned byte count, so a short block compares
// equal to the sound that filled it. The raw result goes out through count, because zero and a
// negative result both give an empty vector.
std::vector<std::uint8_t> take(int32_t* count) {
    std::vector<std::uint8_t> out(kBlock, 0xEE);
    *count = PLXGetAudioIn(out.data());
    out.resize(static_cast<std::size_t>(*count > 0 ? *count : 0));
    return out;
}

// The block event polls readable exactly while blocks wait, so a program woken by it
// finds a block, and one that took the last is not woken again.
TEST_F(Capture, BlockEventIsReadableWhileBlocksWait) {
    const int fd = PLXAudioInEvent();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(PLXAudioInEvent(), fd) << "one descriptor for the library's life";
    const auto readable = [fd] {
        // A zero timeout makes poll answer at once with the present state. POLLIN is checked as
        // well, since poll also counts a descriptor with an error or hang-up as ready.
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
    };
    ASSERT_EQ(PLXInitAudioIn(0, 0, &inHandle, 0), 0);
    EXPECT_FALSE(readable());
    device.record(signal(kBlock / 2));
    EXPECT_FALSE(readable()) << "half a block";
    // With the half block already recorded this completes two blocks: 1/2 + 1/2 + 1. One take
    // therefore leaves the event readable and the second clears it.
    device.record(signal(kBlock / 2 + kBlock));
    EXPECT_TRUE(readable());
    int32_t n = 0;
    take(&n);
    EXPECT_TRUE(readable()) << "one more waits";
    take(&n);
    EXPECT_FALSE(readable()) << "the last was taken";
    take(&n);
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(readable());

    device.record(signal(kBlock));
    EXPECT_TRUE(readable());
    ASSERT_EQ(PLXCloseAudioIn(inHandle), 0);
    EXPECT_TRUE(readable()) << "a closed device's blocks still wait";
    // Opening again discards the block the closed capture left. The event has to go quiet with it,
    // or a caller would wake for a block that no longer exists.
    ASSERT_EQ(PLXInitAudioIn(0, 0, &inHandle, 0), 0);
    EXPECT_FALSE(readable()) << "a new capture starts empty";
}

// The arguments 123, -7 and 99 do not keep the open from succeeding. The status is 0 before and
// after, because an armed buffer counts as waiting only once it has been filled.
TEST_F(Capture, InitOpensArmsTenAndStartsRecording) {
    EXPECT_EQ(PLXStatusAudioIn(0), 0);
    ASSERT_EQ(PLXInitAudioIn(123, -7, &inHandle, 99), 0);
    EXPECT_NE(inHandle, 0);
    EXPECT_TRUE(device.inOpen());
    EXPECT_TRUE(device.inStarted());
    EXPECT_EQ(device.armedBuffers(), 10u);
    EXPECT_EQ(PLXStatusAudioIn(0), 0);
}

// A filled buffer moves from the armed ones to the waiting ones, and a take moves it back, so here
// the two counts add up to ten: 10 and 0 when full, 9 and 1 after one take. The block recorded
// last goes into that one re-armed buffer.
TEST_F(Capture, WaitingCountRisesToTenAndStaysThenEachTakeRearmsOne) {
    ASSERT_EQ(PLXInitAudioIn(0, 0, &inHandle, 0), 0);
    for (int i = 1; i <= 10; ++i) {
        device.record(signal(kBlock));
        EXPECT_EQ(PLXStatusAudioIn(0), i);
    }
    // No buffer armed: sound is dropped, nothing more waits.
    EXPECT_EQ(device.record(signal(5 * kBlock)), 0u);
    EXPECT_EQ(PLXStatusAudioIn(0), 10);
    EXPECT_EQ(device.armedBuffers(), 0u);

    int32_t n = 0;
    take(&n);
    EXPECT_EQ(n, kBlock);
    EXPECT_EQ(PLXStatusAudioIn(0), 9);
    EXPECT_EQ(device.armedBuffers(), 1u);
    device.record(signal(kBlock));
    EXPECT_EQ(PLXStatusAudioIn(0), 10);
}

// The waiting count grows by one a round until the buffers run short. From the ninth round on,
// eight blocks wait at the start, only two more fit, and two are taken again, so the order is
// checked with the circulation full as well.
TEST_F(Capture, BlocksComeOutInRecordedOrderWhileNewOnesArrive) {
    ASSERT_EQ(PLXInitAudioIn(0, 0, &inHandle, 0), 0);
    std::vector<std::vector<std::uint8_t>> recorded;
    std::vector<std::vector<std::uint8_t>> taken;
    for (int round = 0; round < 12; ++round) {
        // Three blocks arrive (as far as buffers are armed), the caller takes two.
        for (int i = 0; i < 3; ++i) {
            // Sound recorded with no buffer armed is dropped. Noting such a block as recorded
            // would make the final comparison expect one that can never come out.
            if (device.armedBuffers() == 0) break;
            recorded.push_back(signal(kBlock));
            device.record(recorded.back());
        }
        for (int i = 0; i < 2; ++i) {
            int32_t n = 0;
            auto block = take(&n);
            if (n > 0) taken.push_back(block);
        }
    }
    // Drains what the rounds left. The starting value of n only lets the loop begin; the first
    // empty take ends it.
    for (int32_t n = 1; n > 0;) {
        auto block = take(&n);
        if (n > 0) taken.push_back(block);
    }
    ASSERT_EQ(taken.size(), recorded.size());
    for (std::size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i], recorded[i]) << "block " << i;
}

TEST_F(Capture, BlocksSpanningSeveralDeviceChunksStayWhole) {
    ASSERT_EQ(PLXInitAudioIn(0, 0, &inHandle, 0), 0);
    const auto sound = signal(3 * kBlock);
    // The device hands over 160 bytes at a time, so a block is put together from several calls and
    // must begin exactly where the one before it ended.
    for (std::size_t at = 0; at < sound.size(); at += 160) device.record(sound.data() + at, 160);
    for (int b = 0; b < 3; ++b) {
        int32_t n = 0;
        auto block = take(&n);
        ASSERT_EQ(n, kBlock);
        EXPECT_TRUE(std::equal(block.begin(), block.end(), sound.begin() + b * kBlock));
    }
}

TEST_F(Capture, EmptyQueueGivesZeroAndArmsNothing) {
    ASSERT_EQ(PLXInitAudioIn(0, 0, &inHandle, 0), 0);
    std::array<std::uint8_t, kBlock> out{};
    // The filler shows whether an empty take writes to the caller's buffer: the first byte must
    // still be 0x55 afterwards.
    out.fill(0x55);
    EXPECT_EQ(PLXGetAudioIn(out.data()), 0);
    EXPECT_EQ(device.armedBuffers(), 10u);
    EXPECT_EQ(out[0], 0x55);
}

// Stopping hands on the partly filled buffer as a block of its own, which leaves nine armed and
// one waiting. The capture still counts as running, so taking the short block re-arms its buffer,
// and after the restart new sound begins a fresh block instead of continuing the 700 bytes.
TEST_F(Capture, StopInMidBlockGivesShortBlockAndStartResumes) {
    ASSERT_EQ(PLXInitAudioIn(0, 0, &inHandle, 0), 0);
    const auto part = signal(700);
    device.record(part);
    EXPECT_EQ(PLXStopAudioIn(inHandle), 0);
    EXPECT_TRUE(audio::capture::testing::running());
    EXPECT_EQ(PLXStatusAudioIn(0), 1);
    EXPECT_EQ(device.armedBuffers(), 9u);
    EXPECT_EQ(device.record(signal(kBlock)), 0u);  // paused

    int32_t n = 0;
    EXPECT_EQ(take(&n), part);
    EXPECT_EQ(n, 700);
    EXPECT_EQ(device.armedBuffers(), 10u);  // running flag still set: re-armed

    EXPECT_EQ(PLXStartAudioIn(inHandle), 0);
    device.record(signal(kBlock));
    EXPECT_EQ(PLXStatusAudioIn(0), 1);
}

TEST_F(Capture, ResetHandsBackEveryBufferAndStartRecordsOnlyIntoRearmedOnes) {
    ASSERT_EQ(PLXInitAudioIn(0, 0, &inHandle, 0), 0);
    device.record(signal(kBlock + 300));  // one full block, one partly filled
    EXPECT_EQ(PLXResetAudioIn(inHandle), 0);
    EXPECT_EQ(device.armedBuffers(), 0u);
    EXPECT_EQ(PLXStatusAudioIn(0), 2);  // the empty buffers were released, not queued
    ASSERT_TRUE(audio::testing::waitWorkerIdle());

    EXPECT_EQ(PLXStartAudioIn(inHandle), 0);
    EXPECT_EQ(device.record(signal(kBlock)), 0u);  // nothing armed
    int32_t n = 0;
    take(&n);
    EXPECT_EQ(n, kBlock);
    take(&n);
    EXPECT_EQ(n, 300);
    // Two takes re-armed two buffers. The other eight released by the reset stay out of
    // circulation, so recording goes on with these two alone.
    EXPECT_EQ(device.armedBuffers(), 2u);
    EXPECT_EQ(device.record(signal(kBlock)), static_cast<std::size_t>(kBlock));
    EXPECT_EQ(PLXStatusAudioIn(0), 1);
}

TEST_F(Capture, CloseLeavesWaitingBlocksFetchableAndRearmsNothing) {
    ASSERT_EQ(PLXInitAudioIn(0, 0, &inHandle, 0), 0);
    const auto first = signal(kBlock);
    device.record(first);
    device.record(signal(kBlock));
    EXPECT_EQ(PLXCloseAudioIn(inHandle), 0);
    EXPECT_FALSE(device.inOpen());
    // Closing clears the running flag, which stopping leaves set. Blocks already filled can still
    // be taken in order, down to a status of 0.
    EXPECT_FALSE(audio::capture::testing::running());
    EXPECT_EQ(PLXStatusAudioIn(0), 2);
    int32_t n = 0;
    EXPECT_EQ(take(&n), first);
    take(&n);
    EXPECT_EQ(n, kBlock);
    EXPECT_EQ(PLXStatusAudioIn(0), 0);
    // A handle that is no longer open: the device's invalid-handle code.
    EXPECT_EQ(PLXCloseAudioIn(inHandle), wave::kInvalidHandle);
}

TEST_F(Capture, SecondInitWhileOpenIsRefusedAndChangesNothing) {
    ASSERT_EQ(PLXInitAudioIn(0, 0, &inHandle, 0), 0);
    device.record(signal(kBlock));
    // The value marks the caller's variable: a refused open must not write a handle into it. One
    // block still waits and nine buffers stay armed, so the running capture is neither emptied nor
    // re-armed.
    int32_t other = 777;
    EXPECT_EQ(PLXInitAudioIn(0, 0, &other, 0), wave::kAllocated);
    EXPECT_EQ(other, 777);
    EXPECT_EQ(PLXStatusAudioIn(0), 1);
    EXPECT_EQ(device.armedBuffers(), 9u);
}

TEST_F(Capture, InitAfterCloseEmptiesTheQueue) {
    ASSERT_EQ(PLXInitAudioIn(0, 0, &inHandle, 0), 0);
    device.record(signal(2 * kBlock));
    ASSERT_EQ(PLXCloseAudioIn(inHandle), 0);
    ASSERT_EQ(PLXStatusAudioIn(0), 2);
    const int32_t firstHandle = inHandle;
    ASSERT_EQ(PLXInitAudioIn(0, 0, &inHandle, 0), 0);
    // A reopened device gets a different handle value, so the closed one cannot be mistaken for
    // it.
    EXPECT_NE(inHandle, firstHandle);
    EXPECT_EQ(PLXStatusAudioIn(0), 0);
    EXPECT_EQ(device.armedBuffers(), 10u);
}

TEST_F(Capture, OpenFailuresAreReportedAndLeaveTheHandleAlone) {
    std::vector<OpenFailure> cases = openFailures("no capture device");
    cases.push_back({"driver error", 1, false, wave::kError, wave::kError});
    for (const OpenFailure& c : cases) {
        failOpening(Direction::Capture, c);
        int32_t handle = -42;
        EXPECT_EQ(PLXInitAudioIn(0, 0, &handle, 0), c.expected) << c.what;
        EXPECT_EQ(handle, -42) << c.what;
        EXPECT_FALSE(device.inOpen()) << c.what;
        EXPECT_EQ(device.inOpens(), 0) << c.what;
    }
}

TEST_F(Capture, BuffersThatCannotBeMadeShrinkTheCirculationQuietly) {
    // Three failed allocations leave 10 - 3 = 7 buffers, and the open still reports success. Of
    // the twelve blocks recorded below, seven are kept and five find no buffer.
    audio::testing::failAllocations(3);
    ASSERT_EQ(PLXInitAudioIn(0, 0, &inHandle, 0), 0);
    EXPECT_EQ(device.armedBuffers(), 7u);
    for (int i = 0; i < 12; ++i) device.record(signal(kBlock));
    EXPECT_EQ(PLXStatusAudioIn(0), 7);
}

// The device records 20 ms every 20 ms of simulated time; the caller polls every 20 ms but
// its window thread is busy for 100 ms once a second (and once for a whole 300 ms). The
// armed buffers bridge the stalls: every recorded byte comes out, in order.
TEST_F(Capture, CallerStallingEverySecondLosesNoSample) {
    ASSERT_EQ(PLXInitAudioIn(0, 0, &inHandle, 0), 0);
    std::vector<std::uint8_t> recorded, taken;
    int busyUntil = 0;
    for (int ms = 0; ms < 10000; ms += 20) {
        const std::vector<std::uint8_t> chunk = signal(160);
        ASSERT_EQ(device.record(chunk), chunk.size()) << "dropped at " << ms << " ms";
        recorded.insert(recorded.end(), chunk.begin(), chunk.end());
        // A stall starting at 500 ms lasts until 600 ms and skips the polls at 500, 520, 540, 560
        // and 580. The long one, from 5500 to 5800 ms, skips fifteen polls, during which 15 * 160
        // = 2400 bytes arrive.
        if (ms % 1000 == 500) busyUntil = ms + (ms == 5500 ? 300 : 100);
        if (ms < busyUntil) continue;
        // Several blocks may have gathered during a stall, so each poll empties the queue instead
        // of taking a single block.
        while (PLXStatusAudioIn(0) > 0) {
            int32_t n = 0;
            const auto block = take(&n);
            taken.insert(taken.end(), block.begin(), block.end());
        }
    }
    // Nothing stops or resets the device here, so an incomplete last block would still be in its
    // buffer. Only whole blocks are expected out.
    EXPECT_EQ(taken.size(), recorded.size() - recorded.size() % kBlock);
    EXPECT_TRUE(std::equal(taken.begin(), taken.end(), recorded.begin()));
}

}  // namespace
}  // namespace plx::test
