// Frames coded by one copy of the engine and shown by another that shares nothing with it,
// the way two programs in a call use them.
#include "engine_test_support.h"
#include "video_engine/test_pattern.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace plx {
namespace {

using test::dataMessage;
using test::PrivateEngine;
using test::RecordingSurface;
using Frame = std::vector<uint8_t>;

Frame patternFrame(uint32_t index) {
    Frame f(PLX_FRAME_BYTES);
    engine::renderTestPattern(index, f.data());
    return f;
}

Frame noiseFrame(uint32_t seed) {
    std::mt19937 random(seed);
    Frame f(PLX_FRAME_BYTES);
    for (auto& b : f) b = uint8_t(random());
    return f;
}

// The sending side as the program drives it: the first frame whole, then differences
// against the frame the peer is known to show.
struct Sender {
    const EngineFunctions& f;
    int threshold;
    // True until the first frame has gone out whole; clearing it beforehand makes the first
    // message a difference against the zero-filled reference.
    bool fullFrameRequest = true;
    Frame reference = Frame(PLX_FRAME_BYTES, 0), result = Frame(PLX_FRAME_BYTES), difference = Frame(PLX_FRAME_BYTES),
          output = Frame(PLX_FRAME_BYTES);

    // Returns the message to send and leaves in result the frame the peer will show after it. When
    // the engine returns 0 for a coding, the frame goes out raw as VID, so there is a message
    // either way.
    std::string encode(const Frame& frame) {
        const int32_t n = int32_t(frame.size());
        int32_t size = -1;
        std::string message;
        if (!fullFrameRequest) {
            f.PLXDeltaFrame(reference.data(), frame.data(), n, int16_t(threshold), difference.data());
            if (f.PLXEncodeDeltaFrame(n, difference.data(), &size, output.data()) == 0) {
                f.PLXCopyBuffer(frame.data(), n, result.data());
                message = dataMessage("VID", frame.data(), frame.size());
            } else {
                // The difference is lossy, so result is rebuilt from the reference as the receiver
                // does it, instead of being copied from the frame. Measuring the next difference
                // against the true frame would let the two sides drift apart.
                f.PLXApplyDelta(reference.data(), difference.data(), n, result.data());
                message = dataMessage("DEN", output.data(), std::size_t(size));
            }
        } else {
            if (f.PLXEncodeFullFrame(n, frame.data(), &size, output.data()) == 0) {
                message = dataMessage("VID", frame.data(), frame.size());
            } else {
                message = dataMessage("KEN", output.data(), std::size_t(size));
            }
            f.PLXCopyBuffer(frame.data(), n, result.data());
            fullFrameRequest = false;
        }
        f.PLXCopyBuffer(result.data(), n, reference.data());  // sent: the peer now shows it
        return message;
    }
};

struct Receiver {
    // Keeps a reference, so the engine that owns the table has to outlive the receiver; the
    // fixture's members do.
    explicit Receiver(const EngineFunctions& functions) : f(functions) {}
    const EngineFunctions& f;
    RecordingSurface surface;
    intptr_t drawing = 0;
    std::vector<uint8_t> work = std::vector<uint8_t>(PLX_WORK_AREA);

    // Can be called again for a new display size: the handle is opened only the first time, and
    // the last frame, if there is one, is redrawn at the new size.
    void prepare(int16_t width, int16_t height) {
        if (!drawing) drawing = f.PLXDrawDibOpen();
        f.PLXSetDibSize(width, height);
        f.PLXDrawDibBegin(drawing, surface.get(), width, height, width, height, 24);
        f.PLXDrawDibRealize(drawing, surface.get());
    }
    int16_t receive(const std::string& message) {
        int16_t kind = -1;
        f.PLXProcessData(message.data(), int32_t(message.size()), work.data(), PLX_WORK_AREA, &kind);
        return kind;
    }
};

class EngineSession : public ::testing::TestWithParam<int> {
protected:
    PrivateEngine sending, receiving;
    void SetUp() override {
        ASSERT_TRUE(sending.ok()) << sending.why();
        ASSERT_TRUE(receiving.ok()) << receiving.why();
        // Different addresses prove that the library is loaded twice; with one shared copy the
        // receiver could show frames from the sender's state.
        ASSERT_NE(reinterpret_cast<void*>(sending->PLXProcessData), reinterpret_cast<void*>(receiving->PLXProcessData));
    }
};

TEST_P(EngineSession, PeerShowsTheSendersResultFramesByteForByte) {
    Sender sender{sending.fn(), GetParam()};
    Receiver receiver(receiving.fn());
    receiver.prepare(160, 120);
    std::string codes;
    for (uint32_t i = 0; i < 30; ++i) {
        // A burst of noise in the middle.
        const Frame frame = i == 12 ? noiseFrame(i) : patternFrame(i);
        const std::string message = sender.encode(frame);
        // Four characters per frame, so the code of frame 12 starts at 12 * 4 = 48 and three
        // frames take 12.
        codes += message.substr(0, 3) + " ";
        const int shows = receiver.surface.shows;
        ASSERT_EQ(receiver.receive(message), PLX_KIND_VIDEO) << "frame " << i;
        ASSERT_EQ(receiver.surface.shows, shows + 1);
        ASSERT_EQ(receiver.surface.width, 160);
        ASSERT_EQ(receiver.surface.height, 120);
        // Compared with result, not frame, because a difference is rounded to the threshold's
        // steps and need not restore the frame exactly.
        ASSERT_EQ(receiver.surface.rgb, sender.result) << "frame " << i << " sent as " << message.substr(0, 3);
        // A raw message is 8 header bytes longer than the frame, so only the coded ones can be
        // held to be smaller.
        if (message.compare(0, 3, "VID") != 0) {
            ASSERT_LT(message.size(), std::size_t(PLX_FRAME_BYTES));
        }
    }
    EXPECT_EQ(codes.substr(0, 8), "KEN DEN ");
    // Even the burst of noise and the frame after it, which differ everywhere, go out as
    // differences: rounded to the threshold's steps they code smaller than a frame.
    EXPECT_EQ(codes.substr(12 * 4, 12), "DEN DEN DEN ");
}

INSTANTIATE_TEST_SUITE_P(Thresholds, EngineSession, ::testing::Values(2, 3));

// Runs once with a fixed threshold of 3, since GetParam works only in TEST_P tests.
TEST_F(EngineSession, TheLargeDisplaySizeShowsEveryPixelDoubled) {
    Sender sender{sending.fn(), 3};
    Receiver receiver(receiving.fn());
    receiver.prepare(160, 120);
    ASSERT_EQ(receiver.receive(sender.encode(patternFrame(0))), PLX_KIND_VIDEO);

    receiver.prepare(320, 240);  // the zoom change redraws the last frame at once
    ASSERT_EQ(receiver.surface.width, 320);
    ASSERT_EQ(receiver.surface.height, 240);
    // Each source pixel must fill a 2 by 2 block: display pixel x = 5, y = 3 comes from x = 2, y =
    // 1, so byte (3 * 320 + 5) * 3 = 2895 is compared with byte (1 * 160 + 2) * 3 = 486.
    auto doubledMatches = [&](const Frame& frame) {
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 320; ++x) {
                for (int c = 0; c < 3; ++c) {
                    if (receiver.surface.rgb[std::size_t((y * 320 + x) * 3 + c)] != frame[std::size_t(((y / 2) * 160 + x / 2) * 3 + c)])
                        return false;
                }
            }
        }
        return true;
    };
    EXPECT_TRUE(doubledMatches(sender.result));
    // The sender's second frame is coded against its first, so this also shows that the zoom left
    // the receiver's stored frame at its own size.
    ASSERT_EQ(receiver.receive(sender.encode(patternFrame(1))), PLX_KIND_VIDEO);
    EXPECT_EQ(receiver.surface.width, 320);
    EXPECT_TRUE(doubledMatches(sender.result));
}

TEST_F(EngineSession, FramesOfAnotherSizeAreRefused) {
    Receiver receiver(receiving.fn());
    receiver.prepare(160, 120);
    // One byte short, one pixel too long, and 160 * 120 = 19200, a frame with one byte per pixel.
    for (std::size_t size : {std::size_t(PLX_FRAME_BYTES - 1), std::size_t(PLX_FRAME_BYTES + 3), std::size_t(19200)}) {
        const Frame frame(size, 0);
        Frame output(size + 64, 0x5A), difference(size);
        int32_t coded = -1;
        EXPECT_EQ(sending->PLXEncodeFullFrame(int32_t(size), frame.data(), &coded, output.data()), 0) << size;
        EXPECT_EQ(coded, 0);
        EXPECT_EQ(sending->PLXEncodeDeltaFrame(int32_t(size), frame.data(), &coded, output.data()), 0) << size;
        // Both encoders were given this buffer, and neither may touch it when it refuses a size.
        EXPECT_EQ(output, Frame(size + 64, 0x5A));
        EXPECT_EQ(receiver.receive(dataMessage("VID", frame.data(), size)), PLX_KIND_NONE) << size;
    }
    // prepare drew nothing either, since no frame had arrived.
    EXPECT_EQ(receiver.surface.shows, 0);
}

TEST_F(EngineSession, ADifferenceBeforeAnyFullFrameAppliesToTheBlankFrameBothSidesStartFrom) {
    Sender sender{sending.fn(), 3};
    sender.fullFrameRequest = false;  // the first full frame was never sent
    Receiver receiver(receiving.fn());
    receiver.prepare(160, 120);
    const std::string message = sender.encode(patternFrame(4));
    ASSERT_EQ(message.compare(0, 3, "DEN"), 0);
    ASSERT_EQ(receiver.receive(message), PLX_KIND_VIDEO);
    EXPECT_EQ(receiver.surface.rgb, sender.result);
}

}  // namespace
}  // namespace plx
