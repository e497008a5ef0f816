// The larger picture's sender and receiver against a scripted engine: the keyframe that
// follows a lost frame, the keyframe a peer asks for and how often, and the receiver that
// stops drawing at a gap and asks for a keyframe again.
#include "core/engine_binding.h"
#include "media/sharp_video_receive.h"
#include "media/sharp_video_send.h"
#include "support/fakes.h"
#include "wire/sharp_video_format.h"
#include "wire/wire_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace plx {
namespace {

// One scripted engine at a time, reached by the function pointers.
struct ScriptedEngine {
    int pictures = 0;               // new larger pictures PLXLargeFrame hands out
    std::vector<bool> forced;       // forceKeyframe of each PLXVp8Encode
    std::vector<int> room;          // outSize of each PLXVp8Encode
    int keyframeBytes = 100;        // what a keyframe comes to (dropped when over outSize)
    std::vector<int> decodes;       // 1 drawn / 0 refused, what PLXVp8Decode answers in turn
    std::vector<bool> decodedKey;   // first byte of each frame given to PLXVp8Decode
    int decodeAnswer = 1;
    int resets = 0;
    EngineFunctions fn = EngineBinding().fn();

    static ScriptedEngine*& current() {
        static ScriptedEngine* e = nullptr;
        return e;
    }
    ScriptedEngine() {
        current() = this;
        fn.PLXLargeCapture = [](int16_t) -> int32_t { return 1; };
        fn.PLXLargeFrame = [](uint8_t* rgb, int32_t size, int16_t* w, int16_t* h) -> int32_t {
            ScriptedEngine* e = current();
            if (e->pictures == 0 || size < 640 * 480 * 3) return 0;
            --e->pictures;
            *w = 640;
            *h = 480;
            rgb[0] = 1;
            return 640 * 480 * 3;
        };
        fn.PLXVp8EncoderOpen = [](int16_t, int16_t, int32_t, int16_t) -> intptr_t { return 7; };
        fn.PLXVp8EncoderRate = [](intptr_t, int32_t, int16_t) -> int32_t { return 1; };
        fn.PLXVp8EncoderClose = [](intptr_t) -> int32_t { return 1; };
        fn.PLXVp8Encode = [](intptr_t, const uint8_t*, int32_t, uint32_t, int16_t force, uint8_t* out, int32_t outSize,
                             int16_t* key) -> int32_t {
            ScriptedEngine* e = current();
            const bool isKey = force != 0 || e->forced.empty();
            e->forced.push_back(force != 0);
            e->room.push_back(outSize);
            if (isKey && e->keyframeBytes > outSize) return 0;
            out[0] = isKey ? 'K' : 'D';
            *key = isKey ? 1 : 0;
            return isKey ? e->keyframeBytes : 100;
        };
        fn.PLXVp8Decode = [](const uint8_t* frame, int32_t, int16_t, int16_t) -> int32_t {
            ScriptedEngine* e = current();
            e->decodedKey.push_back(frame[0] == 'K');
            return e->decodeAnswer;
        };
        fn.PLXVp8DecoderReset = []() -> int32_t {
            ++current()->resets;
            return 1;
        };
    }
};

struct IdleLink : LinkQueue {
    std::size_t queuedBytes() const override { return 0; }
    std::uint64_t bytesWritten() const override { return 0; }
};

struct Clock {
    std::chrono::milliseconds now{100000};
    std::function<std::chrono::milliseconds()> fn() {
        return [this] { return now; };
    }
};

class SharpSend : public ::testing::Test {
protected:
    ScriptedEngine engine;
    test::RecordingSender sender;
    IdleLink link;
    Clock clock;
    VideoState video = [] {
        VideoState v;
        v.sending = true;
        v.captureDevice = true;
        return v;
    }();
    MediaCounters counters;
    AudioStreamState audio;
    SharpVideoSend send{video, counters, audio, SharpSendPorts{engine.fn, sender, link, clock.fn()}};

    // One frame's time on: a new picture and a step.
    void frame() {
        clock.now += std::chrono::milliseconds(70);
        engine.pictures = 1;
        send.step();
    }
    bool lastSentWasKey() const {
        const auto f = wire::parseSharpFrame(std::string_view(sender.sent.back()).substr(8, sender.sent.back().size() - 11));
        return f && f->header.keyframe;
    }
};

TEST_F(SharpSend, StartsWithAKeyframeAndCountsItsFrames) {
    send.start(1000);
    frame();
    frame();
    ASSERT_EQ(sender.sent.size(), 2u);
    EXPECT_EQ(engine.forced, (std::vector<bool>{true, false}));
    EXPECT_EQ(counters.framesSent, 2);
    EXPECT_EQ(send.framesSent(), 2u);
}

TEST_F(SharpSend, AFrameTheSenderRefusedIsFollowedByAKeyframe) {
    send.start(1000);
    frame();
    frame();
    sender.refuse = true;
    frame();
    sender.refuse = false;
    frame();
    frame();
    EXPECT_EQ(engine.forced, (std::vector<bool>{true, false, false, true, false}));
    // The frame numbers run on from the last frame that went out: no gap for the peer.
    const auto last = wire::parseSharpFrame(std::string_view(sender.sent.back()).substr(8, sender.sent.back().size() - 11));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->header.frameNumber, 3u);
}

TEST_F(SharpSend, AKeyframeAskedForComesAtMostEveryHalfSecond) {
    send.start(1000);
    frame();
    send.keyframeAsked();
    frame();
    EXPECT_TRUE(lastSentWasKey());
    send.keyframeAsked();  // 70 ms after the last ask: a flood of asks gets no flood of keyframes
    frame();
    EXPECT_FALSE(lastSentWasKey());
    clock.now += SharpVideoSend::kKeyAskGap;
    send.keyframeAsked();
    frame();
    EXPECT_TRUE(lastSentWasKey());
}

TEST_F(SharpSend, AKeyframeTooLargeForTheLinkIsTriedAgainThenSentAnyway) {
    send.start(1000);
    engine.keyframeBytes = 50000;  // far more than 300 ms at the start rate
    frame();
    frame();
    frame();
    EXPECT_TRUE(sender.sent.empty()) << "three tries within the room";
    EXPECT_LT(engine.room[0], 50000);
    frame();
    ASSERT_EQ(sender.sent.size(), 1u) << "then the picture comes whatever its size";
    EXPECT_TRUE(lastSentWasKey());
    engine.keyframeBytes = 100;
    frame();
    EXPECT_EQ(engine.room.back(), int(wire::kSharpFrameMaxBytes)) << "inter frames have the whole message";
}

TEST_F(SharpSend, NothingWhileSpeechWaitsOrVideoIsOff) {
    send.start(1000);
    audio.writePos = audio.readPos + 1;  // a compressed block waits to go out
    frame();
    EXPECT_TRUE(sender.sent.empty());
    audio.writePos = audio.readPos;
    video.sending = false;
    frame();
    EXPECT_TRUE(sender.sent.empty());
    video.sending = true;
    frame();
    EXPECT_EQ(sender.sent.size(), 1u);
}

// A narrow link that speech shares: the sender reads the link's count of speech messages,
// and once it knows their pace no frame of its own is still in the queue when the next
// speech message goes (a tick's worth aside).
struct NarrowLink : LinkQueue {
    int kbps = 512;
    std::size_t queued = 0;
    std::uint64_t written = 0, speech = 0;
    double credit = 0;
    std::size_t queuedBytes() const override { return queued; }
    std::uint64_t bytesWritten() const override { return written; }
    std::uint64_t speechWritten() const override { return speech; }
    void tick() {  // 10 ms
        credit += kbps * 1000.0 / 8.0 / 100.0;
        const std::size_t out = std::min<std::size_t>(queued, std::size_t(credit));
        queued -= out;
        credit -= double(out);
        if (queued == 0) credit = 0;
    }
    void write(std::size_t bytes) {
        queued += bytes;
        written += bytes;
    }
};

TEST(SharpSendSpeech, FramesKeepOutOfTheNextSpeechMessagesWay) {
    ScriptedEngine engine;
    test::RecordingSender sender;
    NarrowLink link;
    Clock clock;
    VideoState video;
    video.sending = video.captureDevice = true;
    MediaCounters counters;
    AudioStreamState audio;
    SharpVideoSend send{video, counters, audio, SharpSendPorts{engine.fn, sender, link, clock.fn()}};
    send.start(1000);
    std::vector<std::size_t> waits;  // ms each speech message waits behind the queue
    for (int t = 0; t < 1500; ++t) {
        clock.now += std::chrono::milliseconds(10);
        link.tick();
        if (t % 20 == 0) {
            if (t >= 500) waits.push_back(link.queued * 8 / std::size_t(link.kbps));
            link.write(342);
            ++link.speech;
        }
        // A coder that meets its target: each frame as large as the rate asks.
        const int kbps = send.rate().targetKbps(), fps = send.rate().mode().fps;
        engine.keyframeBytes = kbps * 1000 / 8 / fps;
        engine.pictures = t % 3 == 0 ? 1 : 0;  // a new picture every 30 ms
        const std::size_t before = sender.sent.size();
        send.step();
        if (sender.sent.size() > before) link.write(std::size_t(kbps) * 1000 / 8 / std::size_t(fps));
    }
    ASSERT_FALSE(waits.empty());
    std::sort(waits.begin(), waits.end());
    EXPECT_LE(waits[waits.size() * 95 / 100], 10u);
    EXPECT_GT(send.framesSent(), 10u * 10) << "pictures still come";
}

class SharpReceive : public ::testing::Test {
protected:
    ScriptedEngine engine;
    test::RecordingSender sender;
    test::RecordingIndicators indicators;
    Clock clock;
    MediaCounters counters;
    std::vector<std::pair<int, int>> sizes;
    SharpVideoReceive receive{counters, SharpReceivePorts{engine.fn, sender, indicators,
                                                          [this](int w, int h) { sizes.emplace_back(w, h); },
                                                          clock.fn()}};

    void give(std::uint32_t number, bool key, int width = 640) {
        const std::vector<std::uint8_t> vp8{std::uint8_t(key ? 'K' : 'D'), 0, 0};
        std::string message;
        ASSERT_TRUE(wire::buildSharpFrame(message, {key, number, width, width * 3 / 4, 0}, vp8));
        receive.receive(std::string_view(message).substr(8, message.size() - 11));
        clock.now += std::chrono::milliseconds(70);
    }
    int asks() const {
        int n = 0;
        for (const auto& m : sender.sent) n += m.starts_with("VKR");
        return n;
    }
};

TEST_F(SharpReceive, AStreamIsDrawnFromItsKeyframeOn) {
    give(0, true);
    give(1, false);
    give(2, false);
    EXPECT_EQ(engine.decodedKey, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(counters.framesReceived, 3);
    EXPECT_FALSE(indicators.logoVisible);
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{640, 480}}));
    EXPECT_EQ(asks(), 0);
    give(3, true, 320);
    EXPECT_EQ(sizes.back(), std::make_pair(320, 240));
}

TEST_F(SharpReceive, AGapStopsDrawingUntilTheKeyframeItAsksFor) {
    give(0, true);
    give(1, false);
    give(3, false);  // 2 went missing
    EXPECT_EQ(asks(), 1);
    EXPECT_EQ(engine.decodedKey.size(), 2u) << "what follows a gap is not drawn";
    give(4, false);
    EXPECT_EQ(asks(), 1) << "asked again only after a while";
    clock.now += SharpVideoReceive::kAskAgain;
    give(5, false);
    EXPECT_EQ(asks(), 2);
    const auto asked = wire::parseKeyframeAsk(std::string_view(sender.sent.back()).substr(8, 5));
    EXPECT_EQ(asked, 1u) << "the last frame shown";
    give(6, true);
    give(7, false);
    EXPECT_EQ(engine.decodedKey.size(), 4u);
    EXPECT_EQ(counters.framesReceived, 4);
}

TEST_F(SharpReceive, AFrameTheEngineCannotDecodeAsksAtOnce) {
    give(0, true);
    engine.decodeAnswer = 0;
    give(1, false);
    EXPECT_EQ(asks(), 1);
    engine.decodeAnswer = 1;
    give(2, false);
    EXPECT_EQ(engine.decodedKey.size(), 2u) << "not drawn on top of a broken picture";
    give(3, true);
    EXPECT_EQ(counters.framesReceived, 2);
}

TEST_F(SharpReceive, MalformedPayloadsAreRefusedUnseen) {
    receive.receive("");
    receive.receive(std::string(40, '\x01'));
    EXPECT_EQ(receive.refused(), 2u);
    EXPECT_TRUE(engine.decodedKey.empty());
    EXPECT_TRUE(sender.sent.empty());
}

TEST_F(SharpReceive, ResetForgetsTheStream) {
    give(0, true);
    receive.reset();
    EXPECT_EQ(engine.resets, 1);
    give(1, false);
    EXPECT_EQ(engine.decodedKey.size(), 1u) << "a new call waits for its keyframe";
}

}  // namespace
}  // namespace plx
