// Video sending against a scripted engine: which message carries each frame, what the
// peer is taken to show, the threshold rhythm, audio first, and a format the engine
// cannot deliver.
#include "fake_video_engine.h"
#include "media/video_send.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace plx {
namespace {

using test::FakeVideoEngine;
using test::RecordingMessages;
using test::RecordingSender;

// A message is a three-letter code, a five-digit length, the payload and "<E>", so the header is 8
// characters and the framing 11 in total. Both helpers expect a complete message: substr throws
// when the text is shorter than 8.
std::string header(const std::string& message) { return message.substr(0, 8); }
std::string payload(const std::string& message) { return message.substr(8, message.size() - 11); }

// The fixture joins a VideoSend to the scripted engine, a recording sender and plain state
// structs. VideoSend works on those structs by reference, so a test steers it by changing `video`
// or `audio` between steps and reads the outcome from the same objects.
class VideoSendTest : public ::testing::Test {
protected:
    FakeVideoEngine engine;
    RecordingSender sender;
    RecordingMessages messages;
    test::RecordingIndicators indicators;
    std::vector<bool> stills;  // each Self View change: still picture (true) or camera
    VideoState video;
    MediaCounters counters;
    AudioStreamState audio;
    int videoOffCalls = 0;
    std::unique_ptr<VideoSend> send;

    // Video is on with a device connected, so a test has to switch off only what it is about. The
    // full-frame request is not set here: the tests rely on a new VideoState already asking for
    // one, which makes the first tick a full frame.
    void SetUp() override {
        video.sending = true;
        video.captureDevice = true;
        video.captureWindow = 7;
        send = std::make_unique<VideoSend>(video, counters, audio,
                                           VideoSendPorts{engine.fn, sender, messages, indicators, [this] { ++videoOffCalls; }, [this](bool still) { stills.push_back(still); }});
    }
    // One new frame of `fill` bytes through the last step of a tick.
    void tickWith(std::uint8_t fill) {
        // The frame number must move before the step, since an unchanged number is taken as no new
        // frame.
        engine.deliver(fill);
        send->sendStep();
    }
    bool referenceIs(std::uint8_t fill) const {
        for (std::uint8_t b : send->reference())
            if (b != fill) return false;
        return true;
    }
};

struct CodeCase {
    bool encodeFull, encodeDelta;
    const char* first;
    const char* second;
};

TEST_F(VideoSendTest, FirstFrameOfACallGoesWholeThenAsDifferencesRawWhenNotEncoded) {
    // The first code is for the full frame, the second for the difference. Each falls back to raw
    // "VID" on its own when its encoder answers 0, so a failed full encoding does not stop the
    // next frame from going as "DEN".
    const CodeCase cases[] = {
        {true, true, "KEN", "DEN"},
        {false, true, "VID", "DEN"},
        {true, false, "KEN", "VID"},
        {false, false, "VID", "VID"},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " " + c.second);
        sender.sent.clear();
        engine.encodeFull = c.encodeFull;
        engine.encodeDelta = c.encodeDelta;
        // The same VideoSend runs through all cases, so the request is raised again to make each
        // one begin with a full frame.
        video.fullFrameRequest = true;  // as the data connection of a call opens
        tickWith(40);
        EXPECT_FALSE(video.fullFrameRequest);
        tickWith(90);
        ASSERT_EQ(sender.sent.size(), 2u);
        const std::string codes[] = {c.first, c.second};
        const std::uint8_t fills[] = {40, 90};
        for (int i = 0; i < 2; ++i) {
            const std::string& m = sender.sent[std::size_t(i)];
            ASSERT_EQ(m.substr(m.size() - 3), "<E>");
            if (codes[i] == std::string("VID")) {
                // A raw frame has its whole size in the header: 160 x 120 pixels at 3 bytes are
                // 57600.
                EXPECT_EQ(header(m), "VID57600");
                EXPECT_EQ(payload(m), std::string(PLX_FRAME_BYTES, char(fills[i])));
            } else {
                // The length is padded to five digits, so the scripted size of 100 reads "00100";
                // the payload is the letter the fake encoder fills in.
                EXPECT_EQ(header(m), codes[i] + std::string("00100"));
                EXPECT_EQ(payload(m), std::string(100, codes[i][0] == 'K' ? 'K' : 'D'));
            }
        }
        // From 40 to 90 every byte differs by more than the threshold, so applying the difference
        // rebuilds the frame exactly, and the reference is the same whether it went raw or
        // encoded.
        EXPECT_TRUE(referenceIs(90));
    }
    // Four cases of two frames each; the counter runs on through all of them.
    EXPECT_EQ(counters.framesSent, 8);
}

TEST_F(VideoSendTest, ReferenceIsWhatThePeerDecodesNotTheFrameTaken) {
    tickWith(40);
    // A change of 1 is under the threshold of 3, so the fake engine's difference is all zeros and
    // applying it leaves 40. The message goes out all the same.
    tickWith(41);  // below the threshold: the peer keeps showing 40
    EXPECT_EQ(header(sender.sent.back()), "DEN00100");
    EXPECT_TRUE(referenceIs(40));
    // The comparison is still with 40, not with the 41 taken before, so small changes add up until
    // they pass the threshold instead of being lost one at a time.
    tickWith(41);
    EXPECT_EQ(engine.deltaReferenceFirst.back(), 40);
}

TEST_F(VideoSendTest, SmallerFramesGoOutWithTheirOwnLength) {
    engine.frameSize = 19200;  // 8 bits a pixel
    engine.encodeFull = false;
    tickWith(5);
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(header(sender.sent[0]), "VID19200");
    EXPECT_EQ(sender.sent[0].size(), 8u + 19200u + 3u);
}

TEST_F(VideoSendTest, EncodedSizeBeyondTheFrameGoesOutRaw) {
    // The encoder reports success here but gives a size that is zero, negative or one byte more
    // than a frame. The size has to be checked as well as the answer, for full frames and
    // differences alike.
    for (std::int32_t size : {0, -5, PLX_FRAME_BYTES + 1}) {
        SCOPED_TRACE(size);
        engine.encodedSize = size;
        video.fullFrameRequest = true;
        tickWith(60);
        tickWith(200);
        // Messages pile up over the three sizes, so only the last two belong to this case.
        ASSERT_GE(sender.sent.size(), 2u);
        EXPECT_EQ(header(sender.sent[sender.sent.size() - 2]), "VID57600");
        EXPECT_EQ(header(sender.sent.back()), "VID57600");
        EXPECT_TRUE(referenceIs(200));
    }
}

TEST_F(VideoSendTest, AFailedSendKeepsTheReferenceAndTheCounter) {
    tickWith(40);
    ASSERT_EQ(counters.framesSent, 1);
    // The reference may move only after the message has gone out. Had it moved to 150 here, the
    // next difference would be taken against a picture the peer never got.
    sender.refuse = true;
    tickWith(150);
    EXPECT_EQ(sender.refused, 1);
    EXPECT_EQ(counters.framesSent, 1);
    EXPECT_TRUE(referenceIs(40));
    sender.refuse = false;
    tickWith(200);
    EXPECT_EQ(engine.deltaReferenceFirst.back(), 40);  // against the last frame that went out
    EXPECT_EQ(counters.framesSent, 2);
    EXPECT_TRUE(referenceIs(200));
}

TEST_F(VideoSendTest, AFailedFirstFrameStillLowersTheFullFrameRequest) {
    sender.refuse = true;
    tickWith(40);
    // The attempt lowers the request, not its success. The reference is still all zeros, so the
    // next frame goes out as a difference against zeros.
    EXPECT_FALSE(video.fullFrameRequest);
    EXPECT_TRUE(referenceIs(0));
    sender.refuse = false;
    tickWith(40);
    EXPECT_EQ(header(sender.sent.at(0)), "DEN00100");
    EXPECT_EQ(engine.deltaReferenceFirst.back(), 0);
}

TEST_F(VideoSendTest, EveryTenthDifferenceUsesTheLowerThresholdCountedAcrossCalls) {
    tickWith(1);  // full frame: not a difference
    // The fills alternate between 0 and 10, so each tick brings a new frame that goes through
    // PLXDeltaFrame and records one threshold.
    for (int i = 0; i < 7; ++i) tickWith(std::uint8_t(10 * (i % 2)));
    video.fullFrameRequest = true;  // next call
    tickWith(1);
    for (int i = 0; i < 23; ++i) tickWith(std::uint8_t(10 * (i % 2)));
    // 7 differences in the first call and 23 in the second make 30. The tenth is the third of the
    // second call, so the full frame between them neither advances nor restarts the count;
    // differences 10, 20 and 30 use threshold 2.
    ASSERT_EQ(engine.thresholds.size(), 30u);
    for (std::size_t i = 0; i < engine.thresholds.size(); ++i)
        EXPECT_EQ(engine.thresholds[i], (i + 1) % 10 == 0 ? 2 : 3) << "difference " << i + 1;
}

TEST_F(VideoSendTest, OnlyANewFrameNumberFetchesAndSends) {
    tickWith(40);
    send->sendStep();
    send->sendStep();
    EXPECT_EQ(engine.getFrames, 1);
    EXPECT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(send->frameBytes(), 0);
    // Frame numbers wrap at 4096 and any change counts.
    engine.frameNumber = 4095;
    send->sendStep();
    // From 4095 to 0 the number goes down, so the test for a new frame has to be "different", not
    // "greater". These two steps add two messages to the first.
    engine.frameNumber = 0;
    send->sendStep();
    EXPECT_EQ(sender.sent.size(), 3u);
}

struct StepGate {
    bool sending, device;
    std::int16_t writePos, readPos;
    bool grab;
};

TEST_F(VideoSendTest, GrabWaitsForAnEmptyAudioQueueAndNeedsVideoAndADevice) {
    // Equal positions mean an empty audio queue. Any difference means sound is waiting, also when
    // the write position is below the read position, as in 2 and 5.
    const StepGate cases[] = {
        {true, true, 1, 1, true},  {true, true, 3, 1, false}, {true, true, 2, 5, false},
        {false, true, 1, 1, false}, {true, false, 1, 1, false},
    };
    for (const StepGate& c : cases) {
        video.sending = c.sending;
        video.captureDevice = c.device;
        audio.writePos = c.writePos;
        audio.readPos = c.readPos;
        // The fake engine's count is never reset, so each case looks at its own growth.
        const int before = engine.grabs;
        send->grabStep();
        EXPECT_EQ(engine.grabs - before, c.grab ? 1 : 0)
            << c.sending << c.device << " " << c.writePos << "/" << c.readPos;
    }
}

TEST_F(VideoSendTest, NothingIsFetchedWithVideoOffOrWithoutADevice) {
    for (auto [sending, device] : {std::pair{false, true}, std::pair{true, false}}) {
        video.sending = sending;
        video.captureDevice = device;
        // The frame number does move here, so it is the switched-off video or the absent device
        // that prevents the fetch.
        tickWith(40);
        EXPECT_EQ(engine.getFrames, 0);
        EXPECT_TRUE(sender.sent.empty());
    }
}

TEST_F(VideoSendTest, AFormatTheEngineCannotDeliverSwitchesVideoOffWithOneMessage) {
    for (std::int32_t size : {0, -1, PLX_FRAME_BYTES + 1}) {
        SCOPED_TRACE(size);
        messages.information.clear();
        videoOffCalls = 0;
        video.sending = true;
        video.formatFollowUp = false;
        // The first tick finds the unusable size and switches sending off. The two ticks after it
        // then fetch nothing, which is why there is one message and one callback rather than
        // three.
        engine.frameSize = size;
        tickWith(40);
        tickWith(41);
        tickWith(42);
        EXPECT_FALSE(video.sending);
        EXPECT_EQ(videoOffCalls, 1);
        EXPECT_TRUE(video.formatFollowUp);
        ASSERT_EQ(messages.information.size(), 1u);
        EXPECT_EQ(messages.information[0], kVideoFormatText);
        EXPECT_TRUE(sender.sent.empty());
        EXPECT_EQ(counters.framesSent, 0);
    }
    // The user switches video on again with a usable format.
    engine.frameSize = PLX_FRAME_BYTES;
    // The fault leaves nothing behind in VideoSend: switching sending on is enough for the next
    // new frame to go out.
    video.sending = true;
    tickWith(50);
    EXPECT_EQ(sender.sent.size(), 1u);
}

// The camera is unplugged in the middle of a call and plugged in again.
TEST_F(VideoSendTest, ACameraThatGoesAwayStopsTheVideoAndItsReturnResumesIt) {
    // The grab has to come first because its answer sets `cameraMissing`, which the send step goes
    // by. The other way round, the tick of the loss would still fetch a frame and the tick of the
    // return would send none.
    auto tick = [&](std::uint8_t fill) {
        engine.deliver(fill);
        send->grabStep();
        send->sendStep();
    };
    tick(40);
    tick(90);
    ASSERT_EQ(sender.sent.size(), 2u);
    EXPECT_TRUE(stills.empty());  // the camera was there all along: nothing to change

    engine.cameraGone = true;
    const int grabsBefore = engine.grabs, fetchesBefore = engine.getFrames;
    // Even a frame number that moved fetches nothing: the engine has no frame to give, and
    // an empty fetch would read as a wrong format.
    for (int i = 0; i < 5; ++i) tick(std::uint8_t(100 + i));
    EXPECT_EQ(indicators.cam, CallIndicators::CamLamp::Missing);
    EXPECT_EQ(stills, std::vector<bool>{true});  // shown once, not every tick
    EXPECT_TRUE(video.cameraMissing);
    EXPECT_EQ(engine.grabs - grabsBefore, 5);  // still asked, so the return is noticed
    EXPECT_EQ(engine.getFrames, fetchesBefore);
    engine.deliver(7);
    EXPECT_EQ(send->frameCheck(), 0);  // the Options dialog's check, too
    EXPECT_EQ(sender.sent.size(), 2u);
    EXPECT_TRUE(messages.information.empty());
    EXPECT_EQ(videoOffCalls, 0);
    // Sending stays on while the camera is away, so video resumes by itself when a grab succeeds
    // again; a wrong format, by contrast, switches it off.
    EXPECT_TRUE(video.sending);

    engine.cameraGone = false;
    tick(200);
    EXPECT_EQ(indicators.cam, CallIndicators::CamLamp::On);
    EXPECT_EQ(stills, (std::vector<bool>{true, false}));
    ASSERT_EQ(sender.sent.size(), 3u);
    // A difference against what the peer has shown since before the loss.
    EXPECT_EQ(header(sender.sent.back()), "DEN00100");
    EXPECT_EQ(engine.deltaReferenceFirst.back(), 90);
    EXPECT_EQ(counters.framesSent, 3);
}

struct AnswerCase {
    std::int32_t answer;
    bool missingAfter;
};

TEST_F(VideoSendTest, OnlyTheMissingAnswerMeansTheCameraIsGoneAndAnyFrameAnswerMeansBack) {
    // The rows are one sequence, each starting from the state the row before left. That is why -3
    // appears twice: after a loss the camera stays missing, and after a return it stays present.
    const AnswerCase cases[] = {
        {PLX_CAMERA_MISSING, true}, {0, false},  // back: nothing new yet
        {PLX_CAMERA_MISSING, true}, {1, false},  // back with a frame
        {PLX_CAMERA_MISSING, true}, {-3, true},  // another fault says nothing about the camera
        {0, false},                 {-3, false},
    };
    for (const AnswerCase& c : cases) {
        engine.grabAnswer = c.answer;
        engine.cameraGone = false;
        send->grabStep();
        EXPECT_EQ(video.cameraMissing, c.missingAfter) << c.answer;
        EXPECT_EQ(indicators.cam, c.missingAfter ? CallIndicators::CamLamp::Missing : CallIndicators::CamLamp::On)
            << c.answer;
    }
    // One entry for each change of state, not for each grab: rows 1 to 5 alternate, the sixth
    // changes nothing, the seventh brings the camera back and the eighth changes nothing.
    EXPECT_EQ(stills, (std::vector<bool>{true, false, true, false, true, false}));
}

TEST_F(VideoSendTest, FormatMessageRaisesTheFollowUpBeforeItIsShown) {
    // The flag is read inside the call that shows the message; looking at it after frameCheck
    // returns could not tell which came first.
    struct CheckingMessages : Messages {
        const VideoState* video = nullptr;
        bool raisedFirst = false;
        void showInformation(const std::string&) override { raisedFirst = video->formatFollowUp; }
        void showError(const std::string&) override {}
    } checking;
    checking.video = &video;
    // A second VideoSend on the same state, with both callbacks left empty, so frameCheck has to
    // get through the format fault without calling them.
    VideoSend s(video, counters, audio, VideoSendPorts{engine.fn, sender, checking, indicators, {}, {}});
    engine.frameSize = 0;
    engine.deliver(1);
    EXPECT_EQ(s.frameCheck(), 0);
    EXPECT_TRUE(checking.raisedFirst);
    EXPECT_FALSE(video.sending);  // off even without a callback
}

}  // namespace
}  // namespace plx
