/*
 * Tests the way a picture goes from a source to the program and its preview. A store keeps the
 * newest published picture, offers it separately to the grab and to the preview, and numbers the
 * grabs; a session runs a source and publishes into such a store. Some tests publish by hand to
 * pin down numbering, dropping and grey conversion, others compare the test pattern pixel by pixel
 * or run a session over a fake source. Session tests poll with a deadline, because pictures arrive
 * while the test goes on. The source choice is steered through environment variables, which are
 * process-wide and so are cleared afterwards.
 */
#include "video_engine/capture_session.h"
#include "video_engine/frame_store.h"
#include "video_engine/test_pattern.h"
#include "video_engine/v4l2_ops.h"

#include <gtest/gtest.h>

#include <cstring>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

namespace plx::engine {
namespace {

using namespace std::chrono_literals;
using Frame = std::vector<uint8_t>;

Frame filled(uint8_t value) { return Frame(kFrameBytes, value); }

TEST(FrameStore, FrameNumberMovesOnlyWhenANewPictureIsGrabbed) {
    FrameStore store;
    Frame out(kFrameBytes);
    EXPECT_FALSE(store.grab());
    EXPECT_EQ(store.frameNumber(), 0u);
    EXPECT_FALSE(store.copyGrabbed(out.data()));

    // The temporary frame dies at the end of this statement, so publish has to copy the bytes
    // before it returns.
    store.publish(filled(1).data());
    store.publish(filled(2).data());  // only the newest is kept
    // Two publishes are followed by one successful grab, so the number goes from 0 to 1 and not to
    // 2: it counts grabs, not deliveries.
    EXPECT_TRUE(store.grab());
    EXPECT_EQ(store.frameNumber(), 1u);
    EXPECT_FALSE(store.grab());
    EXPECT_EQ(store.frameNumber(), 1u);
    ASSERT_TRUE(store.copyGrabbed(out.data()));
    EXPECT_EQ(out, filled(2));

    store.publish(filled(3).data());  // a new picture does not change the grabbed frame
    ASSERT_TRUE(store.copyGrabbed(out.data()));
    EXPECT_EQ(out, filled(2));
}

TEST(FrameStore, FrameNumbersCountModulo4096) {
    FrameStore store;
    const Frame frame = filled(0);
    for (int i = 0; i < 4095; ++i) {
        store.publish(frame.data());
        ASSERT_TRUE(store.grab());
    }
    // After 4095 grabs the number is 4095, and the next grab brings it back to 0. Code that
    // watches for a new frame must therefore test for a different number, not a larger one, and 0
    // does not prove that nothing was grabbed.
    EXPECT_EQ(store.frameNumber(), 4095u);
    store.publish(frame.data());
    store.grab();
    EXPECT_EQ(store.frameNumber(), 0u);
    store.publish(frame.data());
    store.grab();
    EXPECT_EQ(store.frameNumber(), 1u);
}

TEST(FrameStore, AnUnusableGrabMovesTheNumberButGivesNoFrame) {
    FrameStore store;
    store.publish(filled(5).data());
    store.grab();
    // The number goes from 1 to 2 although no picture was published, and the good frame of the
    // first grab can no longer be copied. The program thus sees that something new came and learns
    // from the failed copy that it is unusable.
    store.grabUnusable();
    Frame out(kFrameBytes);
    EXPECT_EQ(store.frameNumber(), 2u);
    EXPECT_FALSE(store.copyGrabbed(out.data()));
}

TEST(FrameStore, PicturesOfAnEndedCaptureAreDroppedButTheGrabbedFrameStays) {
    FrameStore store;
    Frame out(kFrameBytes);
    store.publish(filled(1).data());
    ASSERT_TRUE(store.grab());
    store.publish(filled(2).data());
    // Picture 2 was waiting for both readers, so neither the grab nor the preview may get it after
    // this. Picture 1 was already grabbed and has to survive, with its number.
    store.dropPending();
    EXPECT_FALSE(store.grab());
    EXPECT_FALSE(store.takeNewestForPreview(out.data()));
    EXPECT_EQ(store.frameNumber(), 1u);
    ASSERT_TRUE(store.copyGrabbed(out.data()));
    EXPECT_EQ(out, filled(1));
    store.publish(filled(3).data());
    EXPECT_TRUE(store.grab());
}

TEST(FrameStore, PreviewSeesEachNewPictureOnce) {
    FrameStore store;
    Frame out(kFrameBytes);
    EXPECT_FALSE(store.takeNewestForPreview(out.data()));
    store.publish(filled(9).data());
    // The preview takes the picture without a grab having happened first; the two readers do not
    // wait for each other.
    EXPECT_TRUE(store.takeNewestForPreview(out.data()));
    EXPECT_EQ(out, filled(9));
    EXPECT_FALSE(store.takeNewestForPreview(out.data()));
}

struct GreyCase {
    uint8_t r, g, b, grey;
};

// The expected values agree with weights of 77, 150 and 29 out of 256, rounded to nearest: 10,
// 200, 30 gives 770 + 30000 + 870 = 31640, and 31640 / 256 = 123.6, so 124.
TEST(MakeGrey, GivesEveryPixelItsLumaInAllThreeChannels) {
    const GreyCase cases[] = {
        {0, 0, 0, 0},       {255, 255, 255, 255}, {255, 0, 0, 77},   {0, 255, 0, 149},
        {0, 0, 255, 29},    {100, 100, 100, 100}, {10, 200, 30, 124},
    };
    for (const GreyCase& c : cases) {
        // The second pixel has its channels in reverse order, so it shows that the conversion goes
        // on past the first pixel; its own luma is not compared, only that its three channels
        // agree.
        uint8_t pixels[7] = {c.r, c.g, c.b, c.b, c.g, c.r, 99};  // a trailing partial pixel stays
        makeGrey(pixels, sizeof pixels);
        EXPECT_EQ(pixels[0], c.grey) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(pixels[1], c.grey);
        EXPECT_EQ(pixels[2], c.grey);
        EXPECT_EQ(pixels[3], pixels[4]);
        EXPECT_EQ(pixels[4], pixels[5]);
        EXPECT_EQ(pixels[6], 99);
    }
}

Frame coloured(uint8_t base) {
    Frame f(kFrameBytes);
    // The three channels differ by 70, so base 10 gives pixels of 10, 80, 150. No pixel is grey,
    // and a picture that was not converted is noticed.
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(base + 70 * (i % 3));
    return f;
}

bool isGrey(const Frame& f) {
    // Stepping by three and reading two bytes ahead needs a size that is a multiple of three,
    // which a whole frame has.
    for (std::size_t i = 0; i < f.size(); i += 3)
        if (f[i] != f[i + 1] || f[i + 1] != f[i + 2]) return false;
    return true;
}

TEST(FrameStore, BlackAndWhiteGrabsAndPreviewsGreyAndTheNewestIsPreviewedAgain) {
    FrameStore store;
    Frame grabbed(kFrameBytes), preview(kFrameBytes);
    store.publish(coloured(10).data());
    ASSERT_TRUE(store.takeNewestForPreview(preview.data()));
    EXPECT_FALSE(isGrey(preview));

    store.setGrey(true);
    EXPECT_TRUE(store.grey());
    // The picture the Self View shows in colour is offered again, grey.
    ASSERT_TRUE(store.takeNewestForPreview(preview.data()));
    EXPECT_TRUE(isGrey(preview));
    EXPECT_FALSE(store.takeNewestForPreview(preview.data()));
    // The preview has taken this picture twice by now, yet it is still new to the grab.
    ASSERT_TRUE(store.grab());
    ASSERT_TRUE(store.copyGrabbed(grabbed.data()));
    EXPECT_TRUE(isGrey(grabbed));
    EXPECT_EQ(grabbed, preview);
    EXPECT_EQ(store.frameNumber(), 1u);  // switching is no new frame

    store.setGrey(true);  // no change: nothing is offered again
    EXPECT_FALSE(store.takeNewestForPreview(preview.data()));

    store.setGrey(false);
    ASSERT_TRUE(store.takeNewestForPreview(preview.data()));
    EXPECT_EQ(preview, coloured(10));  // the colour was kept underneath
    store.publish(coloured(20).data());
    ASSERT_TRUE(store.grab());
    store.copyGrabbed(grabbed.data());
    EXPECT_EQ(grabbed, coloured(20));
}

// The picture pixel by pixel: bars, the band with its ball, the grey ramp. Frames that
// peers already hold were made from this, so a faster drawing must not move a pixel.
TEST(TestPattern, EveryPixelIsWhatThePictureDefines) {
    // Eight bars share the width, so with 160 pixels each is 20 wide and x = 45 falls in bar 45 *
    // 8 / 160 = 2.
    static const uint8_t bars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                       {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
    Frame frame(kFrameBytes);
    // The numbers sit around the turning points. With a width of 160 the travel is 136 pixels at 4
    // a frame, so the ball turns at frame 34 and is back at the left at 68; frames 3 to 5 surround
    // the turn of the bobbing.
    for (uint32_t index : {0u, 1u, 3u, 4u, 5u, 33u, 34u, 35u, 36u, 67u, 68u, 69u, 70u, 500u, 4294967295u}) {
        renderTestPattern(index, frame.data());
        // The product wraps in 32 bits, and the drawing has to wrap alike. For 4294967295 it
        // becomes 4294967292, which leaves 252 modulo 272; the way back then gives cx = 12 + 272 -
        // 252 = 32.
        const int travel = kFrameWidth - 24, pos = int((index * 4) % uint32_t(2 * travel));
        const int cx = 12 + (pos < travel ? pos : 2 * travel - pos);
        // The height runs from 58 to 62 and back over eight frames. With a radius of 12 the ball
        // covers rows 46 to 74 at most, so it stays inside the band from 40 to 79.
        const int bob = int(index % 8), cy = 60 + (bob < 4 ? bob : 8 - bob) - 2;
        int wrong = 0;
        for (int y = 0; y < kFrameHeight; ++y)
            for (int x = 0; x < kFrameWidth; ++x) {
                uint8_t want[3];
                if (y < 40) {
                    std::memcpy(want, bars[x * 8 / kFrameWidth], 3);
                } else if (y >= 80) {
                    std::memset(want, x * 255 / (kFrameWidth - 1), 3);
                } else {
                    const bool ball = (x - cx) * (x - cx) + (y - cy) * (y - cy) <= 144;
                    const uint8_t ballRgb[3] = {250, 200, 30}, bandRgb[3] = {40, 40, 90};
                    std::memcpy(want, ball ? ballRgb : bandRgb, 3);
                }
                // Wrong pixels are counted and checked once a frame, so a shifted picture gives
                // one failure with its extent instead of thousands.
                wrong += std::memcmp(&frame[std::size_t(y * kFrameWidth + x) * 3], want, 3) != 0;
            }
        EXPECT_EQ(wrong, 0) << "frame " << index;
    }
}

TEST(TestPattern, IsRepeatableWithAStillBackgroundAndMotionInTheMiddleBand) {
    Frame a(kFrameBytes), b(kFrameBytes), again(kFrameBytes);
    renderTestPattern(10, a.data());
    renderTestPattern(11, b.data());
    renderTestPattern(10, again.data());
    EXPECT_EQ(a, again);
    EXPECT_NE(a, b);
    const std::size_t row = kFrameWidth * 3;
    std::size_t changedInBand = 0;
    for (std::size_t i = 0; i < kFrameBytes; ++i) {
        const std::size_t y = i / row;
        // The else belongs to this if although there are no braces, because the gtest macro guards
        // against taking it for its own.
        if (y < 40 || y >= 80)
            ASSERT_EQ(a[i], b[i]) << "row " << y;
        else
            changedInBand += a[i] != b[i];
    }
    EXPECT_GT(changedInBand, 0u);
}

// A source that delivers numbered pictures as fast as asked.
class CountingSource : public CaptureSource {
public:
    explicit CountingSource(int startError = 0) : startError_(startError) {}
    std::string name() const override { return "counting"; }
    int start() override { return startError_; }
    NextFrame nextFrame(uint8_t* frame, std::chrono::milliseconds) override {
        std::this_thread::sleep_for(2ms);
        std::fill(frame, frame + kFrameBytes, uint8_t(++delivered));
        return NextFrame::Frame;
    }
    void stop() override { ++stops; }
    static inline std::atomic<int> delivered{0}, stops{0};

private:
    int startError_;
};

// Takes the picture it waited for: a true result means that the frame number has moved by one. The
// deadline turns a stalled session into a failure instead of a hang.
bool waitForGrab(FrameStore& store) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (store.grab()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST(CaptureSession, KeepsTheNewestPictureWhileCapturing) {
    FrameStore store;
    CountingSource::stops = 0;
    {
        CaptureSession session(std::make_unique<CountingSource>(), store);
        ASSERT_EQ(session.start(), 0);
        ASSERT_TRUE(waitForGrab(store));
        ASSERT_TRUE(waitForGrab(store));
        EXPECT_GE(store.frameNumber(), 2u);

        session.setCapturing(false);
        const int atStop = CountingSource::delivered;
        std::this_thread::sleep_for(500ms);  // a running source would deliver ~200 by now
        EXPECT_LE(CountingSource::delivered, atStop + 1);  // at most the one under way
        // One picture may still be waiting from before the stop, so this grab clears it. The next
        // one must find nothing.
        store.grab();
        EXPECT_FALSE(store.grab());

        session.setCapturing(true);
        EXPECT_TRUE(waitForGrab(store));
    }
    // The session is gone by now, and stop was called once in total: pausing and resuming did not
    // add a call.
    EXPECT_EQ(CountingSource::stops, 1);
}

TEST(CaptureSession, PassesOnTheErrorOfADeviceInUse) {
    FrameStore store;
    CaptureSession session(std::make_unique<CountingSource>(EBUSY), store);
    EXPECT_EQ(session.start(), EBUSY);
    // At one picture every 2 ms, a capture that ran in spite of the error would have published
    // long before this wait ends.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(store.grab());
}

// A camera looking at a still grey wall with sensor noise, until it is told how many
// pictures to give; the picture after that many is a person stepping in (brighter).
class StillWallSource : public CaptureSource {
public:
    std::string name() const override { return "wall"; }
    int start() override { return 0; }
    NextFrame nextFrame(uint8_t* frame, std::chrono::milliseconds) override {
        // Noted on entry, before the limit is looked at, so a call that gives nothing still
        // reports that the earlier pictures have been dealt with.
        backAfter = delivered.load();
        if (delivered >= allowed) {
            std::this_thread::sleep_for(2ms);
            return NextFrame::Nothing;
        }
        std::uniform_int_distribution<int> noise(-2, 2);
        const int wall = delivered < stepAt ? 100 : 160;
        for (std::size_t i = 0; i < kFrameBytes; ++i) frame[i] = uint8_t(wall + noise(random_));
        // Only the last picture allowed is kept, so the test can compare the store's frame with
        // the raw bytes it came from.
        if (delivered + 1 == allowed) last.assign(frame, frame + kFrameBytes);
        ++delivered;
        return NextFrame::Frame;
    }
    void stop() override {}
    std::atomic<int> allowed{0}, delivered{0};
    std::atomic<int> backAfter{0};  // how many pictures had been given when the session asked again
    // A plain int that the capture reads, so it is set before the session starts. With 30, the
    // pictures counted 0 to 29 show the wall at 100 and the next one is at 160.
    int stepAt = 0;
    Frame last;  // written before delivered moves on, read once it has

private:
    std::mt19937 random_{9};
};

// The session asks for the next picture only once it has published the one before.
bool waitForPublished(const StillWallSource& source, int count) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (source.backAfter < count && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
    // Tells success from a run into the deadline. The count cannot overshoot, as the source gives
    // no more than allowed.
    return source.backAfter == count;
}

TEST(CaptureSession, HandsOutPicturesWithTheNoiseFilteredAndMovementAsItIs) {
    FrameStore store;
    auto owned = std::make_unique<StillWallSource>();
    // Moving the pointer does not move the object, so this reference stays good for as long as the
    // session holds the source.
    StillWallSource& source = *owned;
    source.stepAt = 30;
    CaptureSession session(std::move(owned), store);
    source.allowed = 30;
    ASSERT_EQ(session.start(), 0);
    ASSERT_TRUE(waitForPublished(source, 30));
    ASSERT_TRUE(store.grab());
    Frame grabbed(kFrameBytes);
    ASSERT_TRUE(store.copyGrabbed(grabbed.data()));
    std::size_t far = 0, rawFar = 0;
    for (std::size_t i = 0; i < kFrameBytes; ++i) {
        // The noise is evenly one of -2 to 2, so about two raw bytes in five are off by 2. The
        // filtered frame may have fewer than one in fifty, which an unfiltered one cannot meet.
        far += std::abs(int(grabbed[i]) - 100) >= 2;
        rawFar += std::abs(int(source.last[i]) - 100) >= 2;
    }
    EXPECT_LT(far, kFrameBytes / 50) << "the camera's own picture: " << rawFar;

    source.allowed = 31;  // the brighter picture: taken as it came
    ASSERT_TRUE(waitForPublished(source, 31));
    ASSERT_TRUE(store.grab());
    ASSERT_TRUE(store.copyGrabbed(grabbed.data()));
    // The step from 100 to 160 is far beyond the noise, so the bytes must match exactly: blending
    // in older pictures would leave a trail behind movement.
    EXPECT_EQ(grabbed, source.last);
}

struct SourceCase {
    const char* source;
    const char* device;
    bool found;
};

TEST(ConnectSource, FollowsTheEngineSettings) {
    const auto ops = makeLibv4l2Ops();
    // A null entry means that the variable is unset, not empty. With no source named, the device
    // alone decides, and the paths that exist but are not cameras must be turned down as well.
    const SourceCase cases[] = {
        {"pattern", nullptr, true},
        {"none", nullptr, false},
        {"camera", "/nonexistent/video0", false},
        {nullptr, "/dev/null", false},  // not a camera
        {nullptr, "/etc/hostname", false},
    };
    for (const SourceCase& c : cases) {
        c.source ? setenv("PLXENG_SOURCE", c.source, 1) : unsetenv("PLXENG_SOURCE");
        c.device ? setenv("PLXENG_DEVICE", c.device, 1) : unsetenv("PLXENG_DEVICE");
        auto source = connectSource(sourceWithOverrides({}), *ops);
        EXPECT_EQ(source != nullptr, c.found) << (c.source ? c.source : "-") << " " << (c.device ? c.device : "-");
    }
    setenv("PLXENG_SOURCE", "pattern", 1);
    auto pattern = connectSource(sourceWithOverrides({}), *ops);
    ASSERT_TRUE(pattern);
    EXPECT_EQ(pattern->name(), "Parlix Test Pattern");
    unsetenv("PLXENG_SOURCE");
    unsetenv("PLXENG_DEVICE");
}

}  // namespace
}  // namespace plx::engine
