// Audio streaming: the send queue, the "AUD" messages, the playback queue and its hand-over.
#include "media/audio_stream.h"

#include "media/audio_block_wake.h"

#include "call/call_state.h"
#include "support/fake_audio.h"
#include "support/fakes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace plx {
namespace {

using test::RecordingSender;

using namespace test::fake_audio;

// The value 128 is silence in unsigned 8-bit sound, and only the first byte marks the block.
// fakeCompress carries that byte into its output. The usual 1600 bytes last 200 ms at 8 bytes per
// millisecond.
std::vector<std::uint8_t> recordedBlock(std::uint8_t first, std::size_t size = 1600) {
    std::vector<std::uint8_t> block(size, 128);
    block[0] = first;
    return block;
}

// A compressed block of the given mode and frame count whose sound is all `fill`.
std::vector<std::uint8_t> compressedBlock(std::uint8_t mode, int frames, std::uint8_t fill) {
    std::vector<std::uint8_t> block(1 + 33 * static_cast<std::size_t>(frames), fill);
    block[0] = mode;
    return block;
}

class AudioStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake = FakeAudio{};
        bindFakes(library, true);
    }
    void receive(const std::vector<std::uint8_t>& block) {
        stream.receiveAudio(block.data(), static_cast<std::int32_t>(block.size()));
    }

    // The tests above the low-delay ones pin the classic start after five blocks.
    static Settings classic() {
        // All other settings keep their defaults. The low-delay tests switch LowDelay on in their
        // own bodies.
        Settings s;
        s.LowDelay = false;
        return s;
    }

    AudioStreamState audio;
    AudioBinding library;
    RecordingSender sender;
    std::int16_t dataConnState = kDataOpen;
    Settings settings = classic();
    std::int64_t nowMs = 1000;
    // Must be declared after the members it is built from. The tests change the settings, the
    // connection state and the clock after this point and expect the stream to notice, so it must
    // not work on copies made at construction.
    AudioStream stream{audio, library, sender, dataConnState, settings, [this] { return nowMs; }};
};

TEST_F(AudioStreamTest, RecordedBlockGoesOutAsOneAudioMessage) {
    audio.quality = 1;
    fake.recorded.push_back(recordedBlock(40));
    stream.captureStep();
    ASSERT_EQ(fake.qualities, std::vector<std::int32_t>{1});
    // Positions count from 1, and writePos names the next free slot. One queued block moves it
    // from 1 to 2, and the queue is empty when both positions are equal.
    EXPECT_EQ(audio.writePos, 2);

    stream.sendStep();
    const std::string payload(fake.lastCompressed.begin(), fake.lastCompressed.end());
    ASSERT_EQ(sender.offered.size(), 1u);
    // The header is "AUD" and the payload length in five digits, 166 for this quality. The payload
    // and the end mark follow it directly.
    EXPECT_EQ(sender.offered[0], "AUD00166" + payload + "<E>");
    EXPECT_EQ(audio.readPos, 2);

    stream.sendStep();  // queue empty: nothing more goes out
    EXPECT_EQ(sender.offered.size(), 1u);
}

TEST_F(AudioStreamTest, OneRecordedBlockAndOneMessagePerTick) {
    for (std::uint8_t b : {1, 2, 3}) fake.recorded.push_back(recordedBlock(b));
    stream.captureStep();
    stream.captureStep();
    EXPECT_EQ(audio.writePos, 3);
    // Two of the three blocks were taken by two ticks. A single tick does not empty the device
    // even if more sound is ready.
    EXPECT_EQ(fake.recorded.size(), 1u);
    stream.sendStep();
    EXPECT_EQ(sender.offered.size(), 1u);
    stream.sendStep();
    ASSERT_EQ(sender.offered.size(), 2u);
    // Sent in the order recorded: the pattern starts at the recorded byte + count + 1.
    EXPECT_EQ(static_cast<std::uint8_t>(sender.offered[0][9]), 1 + 0 + 1);
    // Index 9 skips the 8 header bytes and the mode byte. This block was the second to be
    // compressed, so its first pattern byte is 2 + 1 + 1 = 4.
    EXPECT_EQ(static_cast<std::uint8_t>(sender.offered[1][9]), 2 + 1 + 1);
}

// The block event may wake the program any number of times between two ticks; a tick
// still moves one recorded block in and one message out, as the tick alone did.
TEST_F(AudioStreamTest, BlockEventsBetweenTicksMoveOneBlockEachWay) {
    fake.endless = true;
    for (int i = 0; i < 50; ++i) stream.blockRecorded(true);
    EXPECT_EQ(fake.compressions, 1);
    EXPECT_EQ(sender.offered.size(), 1u) << "the first block goes out at once";
    EXPECT_FALSE(stream.mayTakeBlock());

    // The tick takes its own block and sends it; the wakes after it add nothing.
    stream.captureStep();
    stream.sendStep();
    for (int i = 0; i < 50; ++i) stream.blockRecorded(true);
    EXPECT_EQ(fake.compressions, 2);
    EXPECT_EQ(sender.offered.size(), 2u);

    // A tick that found no block leaves the next one to the event, which may send it
    // unless the tick already sent one.
    fake.endless = false;
    fake.recorded.clear();
    audio.resetSendQueue();
    for (const bool tickSent : {false, true}) {
        SCOPED_TRACE(tickSent);
        if (tickSent) fake.recorded.push_back(recordedBlock(3));
        stream.captureStep();
        stream.sendStep();
        const std::size_t sent = sender.offered.size();
        EXPECT_EQ(stream.mayTakeBlock(), !tickSent);
        fake.recorded.push_back(recordedBlock(4));
        stream.blockRecorded(true);
        EXPECT_EQ(fake.recorded.empty(), !tickSent) << "taken only when the tick took none";
        EXPECT_EQ(sender.offered.size(), sent + (tickSent ? 0u : 1u));
        fake.recorded.clear();
        audio.resetSendQueue();
    }

    // Without leave to send (no call, or chat first) the block is queued for the tick.
    stream.captureStep();
    stream.sendStep();
    fake.recorded.push_back(recordedBlock(5));
    const std::size_t sent = sender.offered.size();
    stream.blockRecorded(false);
    EXPECT_TRUE(fake.recorded.empty());
    EXPECT_EQ(sender.offered.size(), sent);
    stream.sendStep();
    EXPECT_EQ(sender.offered.size(), sent + 1);
}

// A real descriptor that polls readable without end, as the library's does while an
// unpaced device keeps blocks waiting, and a real 10 ms tick: one message a tick at most,
// and the event rests between ticks instead of waking the program without pause.
TEST_F(AudioStreamTest, UnpacedDeviceSendsAtMostOneBlockPerTick) {
    const int fd = ::eventfd(1, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    fake.endless = true;
    int wakes = 0;
    AudioBlockWake wake(fd, stream, [&] {
        ++wakes;
        return true;
    });
    QCoreApplication::processEvents();
    EXPECT_GE(fake.compressions, 1) << "the event takes a block before any tick";
    EXPECT_LE(fake.compressions, 1);

    int ticks = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        stream.captureStep();
        wake.rearm();
        stream.sendStep();
    });
    tick.start();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    tick.stop();
    ::close(fd);

    ASSERT_GT(ticks, 0);
    EXPECT_LE(static_cast<int>(sender.offered.size()), ticks + 1);
    EXPECT_LE(fake.compressions, ticks + 1);
    EXPECT_LE(wakes, ticks + 1) << "the event is left off until a tick lets a block in";
}

TEST_F(AudioStreamTest, NothingIsQueuedWithoutAnOpenDataConnection) {
    // A connection that is only requested counts as none. The device is still read in both states,
    // so old sound cannot pile up there and go out late once the call is up.
    for (std::int16_t state : {std::int16_t{kDataNone}, std::int16_t{kDataRequested}}) {
        SCOPED_TRACE(state);
        dataConnState = state;
        fake.compressions = 0;
        for (int i = 0; i < 3; ++i) fake.recorded.push_back(recordedBlock(9));
        for (int i = 0; i < 3; ++i) stream.captureStep();
        EXPECT_EQ(fake.compressions, 3);  // recorded and compressed, then thrown away
        EXPECT_EQ(audio.writePos, 1);
        EXPECT_EQ(audio.readPos, 1);
        stream.sendStep();
        EXPECT_TRUE(sender.offered.empty());
    }
}

TEST_F(AudioStreamTest, TestModeKeepsBlocksWithoutACallAndStopsAtTheLastSlot) {
    dataConnState = kDataNone;
    audio.testMode = true;
    std::vector<std::int16_t> shown;
    stream.setTestProgress([&](std::int16_t pos) { shown.push_back(pos); });
    for (int i = 0; i < 45; ++i) fake.recorded.push_back(recordedBlock(static_cast<std::uint8_t>(i)));
    for (int i = 0; i < 45; ++i) stream.captureStep();
    ASSERT_EQ(shown.size(), 45u);
    EXPECT_EQ(shown.front(), 2);
    // Block n moves the position to n + 1, so the 39th block, at index 38, reaches 40. The six
    // blocks after it report 40 again: in test mode the position stops there, where a call would
    // wrap it to 1.
    EXPECT_EQ(shown[38], 40);
    EXPECT_EQ(shown.back(), 40);
    EXPECT_EQ(audio.writePos, 40);
    EXPECT_EQ(audio.readPos, 1);
    stream.captureStep();  // nothing recorded: no progress
    EXPECT_EQ(shown.size(), 45u);
}

TEST_F(AudioStreamTest, BlockStaysQueuedWhileTheSenderTakesNothing) {
    sender.refuse = true;
    fake.recorded.push_back(recordedBlock(5));
    stream.captureStep();
    stream.sendStep();
    stream.sendStep();
    ASSERT_EQ(sender.offered.size(), 2u);
    EXPECT_EQ(sender.offered[0], sender.offered[1]);
    EXPECT_EQ(audio.readPos, 1);

    sender.refuse = false;
    stream.sendStep();
    EXPECT_EQ(sender.offered.size(), 3u);
    EXPECT_EQ(sender.offered[2], sender.offered[0]);
    EXPECT_EQ(audio.readPos, 2);
}

TEST_F(AudioStreamTest, FortyUnsentBlocksWrapOntoTheReadPositionAndLookEmpty) {
    sender.refuse = true;
    for (int i = 0; i < 40; ++i) {
        fake.recorded.push_back(recordedBlock(static_cast<std::uint8_t>(i)));
        stream.captureStep();
        if (i < 39) stream.sendStep();
    }
    EXPECT_EQ(audio.writePos, 1);
    EXPECT_EQ(audio.readPos, 1);
    const std::size_t offered = sender.offered.size();
    stream.sendStep();
    EXPECT_EQ(sender.offered.size(), offered);
}

TEST_F(AudioStreamTest, SendQueueWrapsBothPositionsDuringACall) {
    for (int i = 0; i < 41; ++i) {
        fake.recorded.push_back(recordedBlock(static_cast<std::uint8_t>(i)));
        stream.captureStep();
        stream.sendStep();
    }
    // Forty rounds take both positions once around and back to 1, and the 41st moves them to 2.
    EXPECT_EQ(audio.writePos, 2);
    EXPECT_EQ(audio.readPos, 2);
    EXPECT_EQ(sender.offered.size(), 41u);
}

TEST_F(AudioStreamTest, PlaybackStateFollowsTheLibrary) {
    struct Case { std::int32_t status; std::int16_t state; };
    for (const Case c : {Case{2, 3}, Case{1, 3}, Case{0, 1}, Case{-10, 1}}) {
        fake.statusOut = c.status;
        // The call returns the state and also stores it in audio, and the two must agree.
        EXPECT_EQ(stream.playbackState(), c.state) << c.status;
        EXPECT_EQ(audio.playbackState, c.state);
    }
}

TEST_F(AudioStreamTest, ClosedPlaybackWaitsForFiveBlocksThenTakesAll) {
    for (std::uint8_t i = 1; i <= 4; ++i) {
        receive(compressedBlock(0, 10, i));
        stream.playbackStep();
    }
    EXPECT_EQ(fake.initOutCalls, 0);
    EXPECT_TRUE(fake.handedOut.empty());
    EXPECT_EQ(audio.playbackCount, 4);

    receive(compressedBlock(0, 10, 5));
    stream.playbackStep();
    EXPECT_EQ(fake.initOutCalls, 1);
    EXPECT_EQ(audio.playbackState, 3);
    EXPECT_EQ(audio.playbackHandle, 7);
    EXPECT_EQ(audio.playbackCount, 0);
    ASSERT_EQ(fake.handedOut.size(), 5u);
    // The second value is the fill byte of the block, so this checks the order of arrival along
    // with the sizes.
    for (std::uint8_t i = 0; i < 5; ++i) EXPECT_EQ(fake.handedOut[i], std::make_pair(1600, std::uint8_t(i + 1)));

    // While the device plays, each block is handed over as it comes.
    fake.statusOut = 1;
    // A change of the fake status reaches audio.playbackState through this call, so it must come
    // before the next step.
    stream.playbackState();
    // Five frames in mode 1 give 5 x 320 = 1600 bytes, as much sound as ten frames in mode 0.
    receive(compressedBlock(1, 5, 6));
    stream.playbackStep();
    ASSERT_EQ(fake.handedOut.size(), 6u);
    EXPECT_EQ(fake.handedOut[5], std::make_pair(1600, std::uint8_t(6)));
    EXPECT_EQ(fake.initOutCalls, 1);

    // Once the library has played everything, the next sound waits for five blocks again.
    fake.statusOut = 0;
    stream.playbackState();
    receive(compressedBlock(0, 10, 7));
    stream.playbackStep();
    EXPECT_EQ(fake.handedOut.size(), 6u);
    EXPECT_EQ(audio.playbackCount, 1);
}

// The talk button and the audio test open the microphone; a device that cannot record while
// it plays gets one more try with playback closed; a failure changes nothing and shows nothing.
TEST_F(AudioStreamTest, StartCaptureRetriesOnceWithPlaybackClosed) {
    struct Case {
        const char* what;
        std::deque<std::int32_t> answers;
        std::vector<std::string> devices;
        CaptureState state;
        PlaybackState playback;
        std::vector<bool> lamp;
    };
    const Case cases[] = {
        {"opens at once", {0}, {"open in"}, kCaptureOpen, kPlaybackOpen, {true}},
        {"opens with playback closed", {PLX_AUDIO_NO_DEVICE, 0}, {"open in", "close out", "open in"},
         kCaptureOpen, kPlaybackClosed, {true}},
        {"no device", {PLX_AUDIO_NO_DEVICE, PLX_AUDIO_NO_DEVICE}, {"open in", "close out", "open in"},
         kCaptureClosed, kPlaybackClosed, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake = FakeAudio{};
        fake.initInResults = c.answers;
        audio = AudioStreamState{};
        audio.playbackState = kPlaybackOpen;
        std::vector<bool> lamp;
        int started = 0;
        stream.setMicLamp([&](bool on) { lamp.push_back(on); });
        stream.setOnStart([&] { ++started; });
        stream.startCapture();
        EXPECT_EQ(fake.devices, c.devices);
        EXPECT_EQ(audio.captureState, c.state);
        EXPECT_EQ(audio.playbackState, c.playback);
        EXPECT_EQ(lamp, c.lamp);
        EXPECT_EQ(started, 1) << "the tick is woken whether the device opened or not";

        // Closing needs no open device: the handle is closed whatever the state says.
        fake.devices.clear();
        stream.stopCapture();
        EXPECT_EQ(fake.devices, std::vector<std::string>{"close in " + std::to_string(c.state == kCaptureOpen ? 5 : 0)});
        EXPECT_EQ(audio.captureState, kCaptureClosed);
        EXPECT_EQ(lamp.back(), false);
    }
}

// The Options dialog's audio test through the stream: Record turns test mode on and opens
// the microphone, Stop closes it, Play goes ahead only with a recording and a silent device.
TEST_F(AudioStreamTest, AudioTestRecordsStopsAndPlaysOnTheSendQueue) {
    AudioTest& test = stream;
    dataConnState = kDataNone;
    audio.writePos = 9;
    audio.readPos = 4;
    test.resetTestRecording();
    EXPECT_EQ(audio.writePos, 1);
    EXPECT_EQ(audio.readPos, 1);
    test.recordTest();
    EXPECT_TRUE(audio.testMode);
    EXPECT_EQ(audio.captureState, kCaptureOpen);
    for (std::uint8_t i = 1; i <= 3; ++i) {
        fake.recorded.push_back(recordedBlock(i));
        stream.captureStep();
    }
    EXPECT_EQ(audio.writePos, 4) << "test mode keeps what is recorded without a call";
    test.stopTest();
    EXPECT_EQ(audio.captureState, kCaptureClosed);
    EXPECT_TRUE(audio.testMode);

    struct PlayCase { const char* what; std::int16_t writePos; PlaybackState playback; bool plays; };
    const PlayCase plays[] = {
        {"nothing recorded", 1, kPlaybackClosed, false},
        {"recorded", 4, kPlaybackClosed, true},
        {"sound already playing", 4, kPlaybackOpen, false},
    };
    for (const PlayCase& p : plays) {
        SCOPED_TRACE(p.what);
        fake.handedOut.clear();
        fake.initOutCalls = 0;
        audio.readPos = 1;
        audio.writePos = p.writePos;
        audio.playbackState = p.playback;
        int started = 0;
        stream.setOnStart([&] { ++started; });
        EXPECT_EQ(test.playTest(), p.plays);
        EXPECT_EQ(fake.initOutCalls, p.plays ? 1 : 0);
        EXPECT_EQ(fake.handedOut.size(), p.plays ? 3u : 0u);
        EXPECT_EQ(started, p.plays ? 1 : 0);
        EXPECT_EQ(audio.readPos, 1);
    }
    test.endTest();
    EXPECT_FALSE(audio.testMode);
}

// When a call's data connection opens, the playback device is opened and closed once so
// that the library has its stream ready; the program's playback state does not change.
TEST_F(AudioStreamTest, PlaybackIsPreparedOnceWhenACallComesUp) {
    struct Case {
        const char* what;
        std::int32_t statusOut;     // the device at call-up: 1 playing, 0 closed
        std::int32_t initOutResult;
        int inits, closes;
    };
    for (const Case& c : {Case{"device closed", 0, 0, 1, 1}, Case{"device already playing", 1, 0, 0, 0},
                          Case{"no device", 0, PLX_AUDIO_NO_DEVICE, 1, 0}}) {
        SCOPED_TRACE(c.what);
        fake = FakeAudio{};
        audio.playbackState = kPlaybackClosed;
        fake.statusOut = c.statusOut;
        fake.initOutResult = c.initOutResult;
        dataConnState = kDataNone;
        stream.playbackState();
        EXPECT_EQ(fake.initOutCalls, 0) << "no call yet";

        dataConnState = kDataOpen;
        for (int tick = 0; tick < 3; ++tick) stream.playbackState();
        EXPECT_EQ(fake.initOutCalls, c.inits);
        ASSERT_EQ(static_cast<int>(fake.closedOut.size()), c.closes);
        if (c.closes) {
            EXPECT_EQ(fake.closedOut[0], 7) << "the handle the open gave";
        }
        EXPECT_EQ(audio.playbackState, c.statusOut > 0 ? kPlaybackOpen : kPlaybackClosed);
        EXPECT_EQ(audio.playbackCount, 0);
    }

    // The next call prepares again; a requested data connection is not a call yet.
    fake = FakeAudio{};
    audio.playbackState = kPlaybackClosed;
    for (std::int16_t state : {std::int16_t{kDataNone}, std::int16_t{kDataRequested}, std::int16_t{kDataOpen}}) {
        dataConnState = state;
        stream.playbackState();
        EXPECT_EQ(fake.initOutCalls, state == kDataOpen ? 1 : 0) << state;
    }
}

// The first block of a call still waits for the classic five, with the device prepared.
TEST_F(AudioStreamTest, PreparedPlaybackKeepsTheClassicStart) {
    dataConnState = kDataNone;
    stream.playbackState();
    dataConnState = kDataOpen;
    stream.playbackState();
    ASSERT_EQ(fake.initOutCalls, 1);
    for (std::uint8_t i = 1; i <= 4; ++i) {
        receive(compressedBlock(0, 10, i));
        stream.playbackState();
        stream.playbackStep();
    }
    EXPECT_TRUE(fake.handedOut.empty());
    receive(compressedBlock(0, 10, 5));
    stream.playbackStep();
    // One open comes from the preparation and the other from the fifth block, which starts the
    // real playback.
    EXPECT_EQ(fake.initOutCalls, 2);
    EXPECT_EQ(fake.handedOut.size(), 5u);
}

TEST_F(AudioStreamTest, QueueStaysWhenPlaybackCannotOpenOrRefusesABlock) {
    fake.initOutResult = PLX_AUDIO_NO_DEVICE;
    // The blocks are queued without a step between them, so the first playbackStep already finds
    // the five it needs.
    for (std::uint8_t i = 1; i <= 5; ++i) receive(compressedBlock(0, 10, i));
    stream.playbackStep();
    EXPECT_EQ(audio.playbackState, 1);
    EXPECT_EQ(audio.playbackCount, 5);
    stream.playbackStep();
    EXPECT_EQ(fake.initOutCalls, 2);  // every tick tries again
    EXPECT_EQ(audio.playbackCount, 5);

    fake.initOutResult = 0;
    // Clearing the list also restarts the numbering of the fake's answers, so that the refusal
    // falls on the third block.
    fake.handedOut.clear();
    fake.setOutResults = {0, 0, 1};  // the third block is refused
    stream.playbackStep();
    EXPECT_EQ(fake.handedOut.size(), 5u);  // the loop goes on after the refusal
    // One refusal decides the whole pass: the state is closed, and the count stays at 5, with the
    // blocks the device accepted included.
    EXPECT_EQ(audio.playbackState, 1);
    EXPECT_EQ(audio.playbackCount, 5);
}

TEST_F(AudioStreamTest, ThirtyOneBlocksKeepThirtyWithTheNewestLast) {
    fake.initOutResult = PLX_AUDIO_NO_DEVICE;
    for (int i = 1; i <= 31; ++i) {
        receive(compressedBlock(0, 10, static_cast<std::uint8_t>(i)));
        stream.playbackStep();
    }
    EXPECT_EQ(audio.playbackCount, 30);
    // Index 28 still holds block 29 while index 29 holds block 31. With all 30 places taken, a new
    // block replaces the last one, so block 30 is gone and the older sound keeps its order.
    EXPECT_EQ(audio.playbackQueue[28].data[0], 29);
    EXPECT_EQ(audio.playbackQueue[29].data[0], 31);
    EXPECT_EQ(audio.playbackQueue[29].count, 1600);
}

TEST_F(AudioStreamTest, BlocksThatWouldOverrunASlotAreDropped) {
    struct Case { const char* name; std::vector<std::uint8_t> block; std::int32_t kept; };
    // The limit is 1920 bytes of sound, which is 12 x 160 or 6 x 320. One frame more would give
    // 2080 or 2240 bytes, and such a block is dropped whole; it is not cut to fit.
    const Case cases[] = {
        {"12 phone frames fit", compressedBlock(0, 12, 1), 1920},
        {"13 phone frames", compressedBlock(0, 13, 2), 0},
        {"6 radio frames fit", compressedBlock(1, 6, 3), 1920},
        {"7 radio frames", compressedBlock(1, 7, 4), 0},
        {"largest block in radio quality", compressedBlock(1, (PLX_WORK_AREA - 1) / 33, 5), 0},
        {"mode byte alone", compressedBlock(0, 0, 6), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        audio.playbackCount = 0;
        audio.playbackQueue[0] = AudioSlot{};
        audio.playbackQueue[1].data.fill(0xAA);  // the bytes after slot 1 stay untouched
        receive(c.block);
        EXPECT_EQ(audio.playbackCount, c.kept ? 1 : 0);
        EXPECT_EQ(audio.playbackQueue[0].count, c.kept);
        if (c.kept) {
            // The last byte shows that the sound was stored in its full length, up to the very end
            // of the largest block allowed.
            EXPECT_EQ(audio.playbackQueue[0].data[c.kept - 1], c.block[1]);
        }
        EXPECT_EQ(audio.playbackQueue[1].data[0], 0xAA);
    }
}

TEST_F(AudioStreamTest, LengthsOutsideTheWorkAreaAreIgnoredUndecoded) {
    const std::vector<std::uint8_t> block = compressedBlock(0, 10, 1);
    stream.receiveAudio(block.data(), 0);
    stream.receiveAudio(block.data(), -331);
    stream.receiveAudio(nullptr, 331);
    std::vector<std::uint8_t> huge(PLX_WORK_AREA + 1, 0);
    stream.receiveAudio(huge.data(), static_cast<std::int32_t>(huge.size()));
    // A length of 0, a negative one, a null pointer and one byte more than the work area are all
    // turned away before the coder is called, so a bad length never reaches the decompression.
    EXPECT_EQ(fake.uncompressions, 0);
    EXPECT_EQ(audio.playbackCount, 0);
}

// Low delay: a stretch starts one margin after its first block, with the fake clock.
TEST_F(AudioStreamTest, LowDelayStartsOneMarginAfterTheFirstBlock) {
    settings.LowDelay = true;
    receive(compressedBlock(0, 10, 1));
    stream.playbackStep();
    // One millisecond short of the margin nothing may start. The next one completes the 40 ms, and
    // the step at that moment must open the device.
    nowMs += 39;
    stream.playbackStep();
    EXPECT_EQ(fake.initOutCalls, 0) << "held for the 40 ms margin";
    nowMs += 1;
    stream.playbackStep();
    EXPECT_EQ(fake.initOutCalls, 1);
    ASSERT_EQ(fake.handedOut.size(), 1u);
    EXPECT_EQ(fake.handedOut[0], std::make_pair(1600, std::uint8_t(1)));
    EXPECT_EQ(audio.playbackCount, 0);

    // Open: every later block is handed over in its own tick, without waiting.
    fake.statusOut = 1;
    stream.playbackState();
    nowMs += 200;
    receive(compressedBlock(0, 10, 2));
    stream.playbackStep();
    EXPECT_EQ(fake.handedOut.size(), 2u);
}

TEST_F(AudioStreamTest, LowDelayGrowsTheMarginAtOnceAfterAnUnderrun) {
    settings.LowDelay = true;
    receive(compressedBlock(0, 10, 1));
    // The clock of this test runs from 1000: the device starts at 1040, is dry at 1280, and the
    // second block arrives at 1410.
    nowMs += 40;
    stream.playbackStep();
    fake.statusOut = 1;
    stream.playbackState();
    // The device runs dry 240 ms later; the next block comes 130 ms after that.
    nowMs += 240;
    fake.statusOut = 0;
    stream.playbackState();
    nowMs += 130;
    receive(compressedBlock(0, 10, 2));
    EXPECT_EQ(stream.pacer().underruns(), 1);
    const double margin = stream.pacer().marginMs();
    // The old margin of 40 ms plus the 130 ms for which the device stood dry make at least 170 ms.
    EXPECT_GE(margin, 40 + 130);
    // Counted from the arrival of the second block, this stops 1 ms before the new margin is over.
    nowMs += static_cast<std::int64_t>(margin) - 1;
    stream.playbackStep();
    EXPECT_EQ(fake.handedOut.size(), 1u) << "the new stretch waits for the grown margin";
    nowMs += 1;
    stream.playbackStep();
    EXPECT_EQ(fake.handedOut.size(), 2u);
}

TEST_F(AudioStreamTest, LowDelayBlockThatMissedTheDeviceByATickStartsANewStretch) {
    settings.LowDelay = true;
    fake.statusOut = 1;
    // Set directly, so that the stream takes the device for open without a status call that would
    // prepare or pace anything first.
    audio.playbackState = kPlaybackOpen;
    nowMs += 200;
    fake.setOutResults = {PLX_AUDIO_NO_DEVICE};  // the device still looks open, but has just run dry
    // With the device marked open, receiveAudio offers the block itself, and the refusal comes
    // back inside this call. That is why the underrun is already counted before the next step.
    receive(compressedBlock(0, 10, 1));
    // Only the next status call sees this, as with a device that ran dry between two ticks.
    fake.statusOut = 0;
    EXPECT_EQ(stream.pacer().underruns(), 1);
    EXPECT_EQ(audio.playbackCount, 1) << "the refused block waits";
    stream.playbackState();
    nowMs += static_cast<std::int64_t>(stream.pacer().marginMs()) - 1;
    stream.playbackStep();
    EXPECT_EQ(fake.handedOut.size(), 1u) << "the new stretch waits for its margin";
    nowMs += 1;
    stream.playbackStep();
    // The answer list has a single entry, so this second offer of the same block is accepted.
    ASSERT_EQ(fake.handedOut.size(), 2u) << "the waiting block is not stranded";
    EXPECT_EQ(fake.handedOut[1], std::make_pair(1600, std::uint8_t(1)));
}

// The talker's blocks come later and later (its capture settles in 10 ms steps): low delay
// plays some blocks a little longer so the device never runs dry; classic plays them as
// they are.
TEST_F(AudioStreamTest, LowDelayLengthensBlocksWhileTheSlackSinks) {
    for (const bool lowDelay : {true, false}) {
        SCOPED_TRACE(lowDelay ? "low delay" : "classic");
        fake = FakeAudio{};
        bindFakes(library, true);
        audio = AudioStreamState{};
        settings.LowDelay = lowDelay;
        AudioStream s{audio, library, sender, dataConnState, settings, [this] { return nowMs; }};
        const std::int64_t first = nowMs;
        std::int64_t start = -1;
        double played = 0;  // sound handed over since the device started, in ms
        int longer = 0;
        for (int i = 0; i < 60; ++i) {
            nowMs = first + 200 * i + 10 * (i / 10);  // up to 50 ms late by the end
            const std::size_t before = fake.handedOut.size();
            s.receiveAudio(compressedBlock(0, 10, 1).data(), 331);
            if (start < 0) {
                if (lowDelay) nowMs += 40;
                s.playbackStep();
                if (fake.handedOut.empty()) continue;
                start = nowMs;
                fake.statusOut = 1;
                s.playbackState();
            } else {
                ASSERT_EQ(fake.handedOut.size(), before + 1) << "handed at once, block " << i;
                EXPECT_LT(static_cast<double>(nowMs - start), played) << "block " << i << " came after the device ran dry";
            }
            for (std::size_t k = before; k < fake.handedOut.size(); ++k) {
                const std::int32_t count = fake.handedOut[k].first;
                EXPECT_LE(count, 1640) << "at most 2.5 % longer";
                if (count > 1600) ++longer;
                played += count / 8.0;
            }
        }
        if (lowDelay) EXPECT_GT(longer, 0);
        else EXPECT_EQ(longer, 0);
    }
}

// The shell starts a low-delay stretch when its margin is over, not at the tick after.
TEST_F(AudioStreamTest, LowDelayTellsWhenTheWaitingBlocksMayStart) {
    // The answer -1 means that there is no start to wait for. It has to stay distinct from 0,
    // which means that the start is due now.
    EXPECT_EQ(stream.msUntilPlaybackStart(), -1) << "nothing waits";
    settings.LowDelay = true;
    EXPECT_EQ(stream.msUntilPlaybackStart(), -1) << "nothing waits";
    receive(compressedBlock(0, 10, 1));
    EXPECT_EQ(stream.msUntilPlaybackStart(), 40);
    nowMs += 25;
    // Of the 40 ms margin 25 ms have passed, so 15 ms remain.
    EXPECT_EQ(stream.msUntilPlaybackStart(), 15);
    settings.LowDelay = false;
    EXPECT_EQ(stream.msUntilPlaybackStart(), -1) << "classic counts blocks, not time";
    settings.LowDelay = true;
    nowMs += 20;
    // The block is 45 ms old by now. The answer stops at 0, since a negative one would be mistaken
    // for nothing waiting.
    EXPECT_EQ(stream.msUntilPlaybackStart(), 0) << "overdue: at once";
    stream.playbackStep();
    ASSERT_EQ(fake.handedOut.size(), 1u);
    fake.statusOut = 1;
    stream.playbackState();
    receive(compressedBlock(0, 10, 2));
    EXPECT_EQ(stream.msUntilPlaybackStart(), -1) << "playing: every block goes at once";
}

TEST_F(AudioStreamTest, VolumesApplyBeforeCompressionAndAfterDecompression) {
    // The gain works on the distance from 128, the silent level. At High, 138 is 10 above it, and
    // 10 x 3.98 gives about 40, hence 168. For 200 the distance of 72 grows to about 287 and is
    // clipped to 255, and 60 falls below 0 and is clipped there. Silence stays at 128.
    struct Case { std::int16_t position; std::uint8_t in; std::uint8_t out; };
    // Low mutes, the middle keeps the sound, High is +12 dB (x3.98) and clips.
    for (const Case c : {Case{kVolumeLow, 200, 128}, Case{kVolumeMiddle, 200, 200}, Case{kVolumeHigh, 138, 168},
                         Case{kVolumeHigh, 200, 255}, Case{kVolumeHigh, 60, 0}, Case{kVolumeHigh, 128, 128}}) {
        SCOPED_TRACE(testing::Message() << "position " << c.position << " sample " << int(c.in));
        settings.MicVolume = c.position;
        fake.recorded.push_back(std::vector<std::uint8_t>(1600, c.in));
        stream.captureStep();
        ASSERT_EQ(fake.lastInput.size(), 1600u);
        EXPECT_EQ(fake.lastInput[0], c.out);
        EXPECT_EQ(fake.lastInput[1599], c.out);

        settings.SpeakerVolume = c.position;
        // Empties the queue, so that the block of this round lands in slot 0, where it is checked.
        audio.playbackCount = 0;
        receive(compressedBlock(0, 10, c.in));
        ASSERT_EQ(audio.playbackCount, 1);
        EXPECT_EQ(audio.playbackQueue[0].data[0], c.out);
        EXPECT_EQ(audio.playbackQueue[0].data[1599], c.out);
    }
}

// A stretch that started late (the tick that starts it came half a second after the first
// block) holds far more sound than the link needs: low delay plays the next blocks shorter
// until the slack is back at the steady figure, and then leaves them alone; classic plays
// every block as it came.
TEST_F(AudioStreamTest, LowDelayGivesBackSlackItDoesNotNeed) {
    for (const bool lowDelay : {true, false}) {
        SCOPED_TRACE(lowDelay ? "low delay" : "classic");
        fake = FakeAudio{};
        bindFakes(library, true);
        audio = AudioStreamState{};
        settings.LowDelay = lowDelay;
        AudioStream s{audio, library, sender, dataConnState, settings, [this] { return nowMs; }};
        const std::int64_t first = nowMs;
        for (int i = 0; i < 5; ++i) {
            nowMs = first + 200 * i;
            s.receiveAudio(compressedBlock(0, 10, 1).data(), 331);
        }
        nowMs = first + 850;
        s.playbackStep();
        ASSERT_EQ(fake.handedOut.size(), 5u);
        fake.statusOut = 1;
        s.playbackState();
        const std::int64_t start = nowMs;
        double played = 1000;  // sound handed over since the device started, in ms
        double shorter = 0;
        for (int i = 5; i < 60; ++i) {
            nowMs = first + 200 * i;
            const std::size_t before = fake.handedOut.size();
            s.receiveAudio(compressedBlock(0, 10, 1).data(), 331);
            ASSERT_EQ(fake.handedOut.size(), before + 1) << "handed at once, block " << i;
            const std::int32_t count = fake.handedOut.back().first;
            EXPECT_LE(count, 1600) << "block " << i << ": steady blocks are never lengthened";
            EXPECT_GE(count, 1200) << "block " << i << ": at most a quarter shorter";
            if (i >= 40) EXPECT_EQ(count, 1600) << "block " << i << ": the slack is back, left alone";
            shorter += (1600 - count) / 8.0;
            played += count / 8.0;
            EXPECT_LT(static_cast<double>(nowMs - start), played) << "block " << i << " came after the device ran dry";
        }
        // The next block would come at first + 12000, the device needs it at start + played.
        const double slack = static_cast<double>(start) + played - static_cast<double>(first + 12000);
        if (lowDelay) {
            EXPECT_GT(shorter, 500);
            EXPECT_NEAR(slack, PlaybackPacer::kMinMarginMs, 12) << "what a stretch on a steady link keeps";
        } else {
            EXPECT_EQ(shorter, 0);
        }
    }
}

#ifdef PLX_AUDIO_LIBRARY
// The real library's coder with fake devices around it.
class RealCoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake = FakeAudio{};
        std::string error;
        ASSERT_TRUE(library.loadFile(PLX_AUDIO_LIBRARY, nullptr, &error)) << error;
        bindFakes(library, false);
        library->PLXStartGSM();
    }
    void TearDown() override { library->PLXStopGSM(); }

    AudioStreamState audio;
    AudioBinding library;
    RecordingSender sender;
    std::int16_t dataConnState = kDataOpen;
    Settings settings;
    AudioStream stream{audio, library, sender, dataConnState, settings};
};

TEST_F(RealCoderTest, FullBlockOnTheWireAndBackToSound) {
    // The message sizes are the payload plus 11 bytes, 8 for the header and 3 for the end mark:
    // 331 + 11 = 342 and 166 + 11 = 177.
    struct Case { std::int16_t quality; const char* header; std::size_t size; };
    for (const Case c : {Case{0, "AUD00331", 342}, Case{1, "AUD00166", 177}}) {
        SCOPED_TRACE(c.header);
        audio.quality = c.quality;
        std::vector<std::uint8_t> speech(1600);
        // A sawtooth that runs from 108 to 147, around the silent level of 128, and repeats every
        // 40 samples.
        for (std::size_t i = 0; i < speech.size(); ++i) speech[i] = static_cast<std::uint8_t>(128 + (i % 40) - 20);
        fake.recorded.push_back(speech);
        stream.captureStep();
        stream.sendStep();
        ASSERT_EQ(sender.offered.size(), 1u);
        const std::string message = sender.offered[0];
        // Each round expects exactly one message, so the one from this round is removed after it
        // was copied.
        sender.offered.clear();
        ASSERT_EQ(message.size(), c.size);
        EXPECT_EQ(message.substr(0, 8), c.header);
        EXPECT_EQ(message.substr(message.size() - 3), "<E>");
        EXPECT_EQ(static_cast<std::uint8_t>(message[8]), c.quality);  // the block names its mode
        // This byte comes straight after the mode byte and begins the first coded frame. Only its
        // upper four bits are pinned, since the lower ones may vary with the sound.
        EXPECT_EQ(static_cast<std::uint8_t>(message[9]) >> 4, 0xD);

        // The receiving side needs no quality setting of its own.
        AudioStreamState peer;
        // The peer gets the opposite quality on purpose: it can restore all 1600 bytes only by
        // following the mode byte in the block.
        peer.quality = c.quality == 0 ? 1 : 0;
        AudioStream receiver(peer, library, sender, dataConnState, settings);
        // Drops the 8 header bytes and the 3 bytes of the end mark, which leaves the bare block
        // that receiveAudio expects.
        const std::string payload = message.substr(8, message.size() - 11);
        receiver.receiveAudio(reinterpret_cast<const std::uint8_t*>(payload.data()),
                              static_cast<std::int32_t>(payload.size()));
        ASSERT_EQ(peer.playbackCount, 1);
        EXPECT_EQ(peer.playbackQueue[0].count, 1600);
    }
}

TEST_F(RealCoderTest, LargestRadioBlockIsDroppedWithoutTouchingTheQueue) {
    std::vector<std::uint8_t> block(PLX_WORK_AREA, 0x55);
    block[0] = 1;
    // The slot behind the first serves as a guard: if decoded sound ran past slot 0, its first
    // byte would no longer be 0xAA.
    audio.playbackQueue[1].data.fill(0xAA);
    stream.receiveAudio(block.data(), static_cast<std::int32_t>(block.size()));
    EXPECT_EQ(audio.playbackCount, 0);
    EXPECT_EQ(audio.playbackQueue[0].count, 0);
    EXPECT_EQ(audio.playbackQueue[1].data[0], 0xAA);
}
#else
// Keeps the name in the test report, marked as skipped, when the build sets no path to the audio
// library.
TEST(RealCoderTest, FullBlockOnTheWireAndBackToSound) { GTEST_SKIP() << "audio library not built"; }
#endif

}  // namespace
}  // namespace plx
