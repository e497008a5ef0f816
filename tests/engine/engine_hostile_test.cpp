// Messages no well-behaved peer sends, straight into the classifier. Every buffer is
// exactly as long as the message so a sanitizer build catches any read beyond it.
#include "engine_test_support.h"
#include "video_engine/test_pattern.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

namespace plx {
namespace {

using test::dataMessage;
using test::PrivateEngine;
using test::RecordingSurface;
using Bytes = std::vector<uint8_t>;

// Builds a coded payload: one byte naming the method, then a zlib stream. The stream itself
// unpacks without error, so only the unpacked size can be wrong for the method.
Bytes zlibPayload(const Bytes& data, uint8_t method) {
    uLongf size = compressBound(uLong(data.size()));
    Bytes out(1 + size);
    out[0] = method;
    compress2(out.data() + 1, &size, data.data(), uLong(data.size()), 6);
    out.resize(1 + size);
    return out;
}

std::string message(const char* code, const Bytes& payload) { return dataMessage(code, payload.data(), payload.size()); }

// INT32_MIN serves as the mark because -1 and 0 are lengths the cases really pass.
constexpr int32_t kWhole = INT32_MIN;  // the expected length is the message's own

struct Hostile {
    std::string what;
    std::string bytes;
    int32_t expectedLength;  // the buffer holds min(bytes, expectedLength) bytes
    int32_t workSize = PLX_WORK_AREA;
};

// Each test starts with one good frame already on the surface, so that a later message that draws
// or damages the stored frame can be noticed.
class HostileMessages : public ::testing::Test {
protected:
    PrivateEngine engine;
    RecordingSurface surface;
    Bytes shown;
    intptr_t drawing = 0;

    void SetUp() override {
        ASSERT_TRUE(engine.ok()) << engine.why();
        drawing = engine->PLXDrawDibOpen();
        engine->PLXDrawDibBegin(drawing, surface.get(), 160, 120, 160, 120, 24);
        Bytes frame(PLX_FRAME_BYTES), coded(PLX_FRAME_BYTES);
        engine::renderTestPattern(7, frame.data());
        int32_t size = 0;
        ASSERT_GT(engine->PLXEncodeFullFrame(PLX_FRAME_BYTES, frame.data(), &size, coded.data()), 0);
        coded.resize(std::size_t(size));
        // The drawing must be begun before this message, since receiving the frame is what draws
        // it; this is the one show that the later count includes.
        ASSERT_EQ(classify(message("KEN", coded), int32_t(8 + size), PLX_WORK_AREA), PLX_KIND_VIDEO);
        shown = frame;
    }

    int16_t classify(const std::string& bytes, int32_t expectedLength, int32_t workSize, int32_t* result = nullptr,
                     uint8_t* work = nullptr) {
        // Lengths under 8 still get an 8-byte buffer: for -1 the message TXT00000 is held whole.
        // For a 10-byte message with 10 expected, exactly 10 bytes are allocated, and a length one
        // less than the message drops its last byte here.
        const std::size_t held = std::min(bytes.size(), std::size_t(std::max<int32_t>(expectedLength, 8)));
        auto buffer = std::make_unique<char[]>(held);
        std::copy_n(bytes.data(), held, buffer.get());
        // A negative work size can't size a vector, so the area is then empty while the engine
        // still gets the negative number.
        std::vector<uint8_t> ownWork(std::size_t(std::max<int32_t>(workSize, 0)), 0xEE);
        int16_t kind = -1;
        const int32_t r = engine->PLXProcessData(buffer.get(), expectedLength, work ? work : ownWork.data(), workSize, &kind);
        if (result) *result = r;
        return kind;
    }
};

TEST_F(HostileMessages, AreKindZeroAndLeaveTheShownFrameAlone) {
    Bytes frame(PLX_FRAME_BYTES), coded(PLX_FRAME_BYTES);
    engine::renderTestPattern(9, frame.data());
    int32_t size = 0;
    engine->PLXEncodeFullFrame(PLX_FRAME_BYTES, frame.data(), &size, coded.data());
    coded.resize(std::size_t(size));
    Bytes corrupt = coded;
    // Flips all bits of one byte a third of the way in, so the payload begins as a good one does
    // and the damage is met only on the way through.
    corrupt[corrupt.size() / 3] ^= 0xFF;
    const std::string ken = message("KEN", coded);

    // Five digits reach 99999, so a payload of 100000 can't be announced. The halved and the
    // corrupt coded frames carry digits that match their length, so only decoding can reveal them;
    // the one cut by a single byte keeps its old digits and fails on the length.
    const Hostile cases[] = {
        {"length below a header", "TXT00000", 7},
        {"negative length", "TXT00000", -1},
        {"zero length", "TXT00000", 0},
        {"length beyond five digits", "TXT00000", 8 + 100000},
        {"largest length", "TXT00000", INT32_MAX},
        {"digits say more than expected", "TXT00009hi", 10},
        {"digits say less than expected", "TXT00001hi", 10},
        {"letters for digits", "TXT0000xhi", 10},
        {"unknown code", "ZZZ00002hi", 10},
        {"audio above the work area", message("AUD", Bytes(PLX_WORK_AREA + 1, 1)), 8 + PLX_WORK_AREA + 1},
        {"audio with a negative work size", message("AUD", Bytes(3, 1)), 11, -5},
        {"raw frame one byte short", message("VID", Bytes(PLX_FRAME_BYTES - 1, 1)), 8 + PLX_FRAME_BYTES - 1},
        {"raw frame one byte long", message("VID", Bytes(PLX_FRAME_BYTES + 1, 1)), 8 + PLX_FRAME_BYTES + 1},
        {"empty raw frame", "VID00000", 8},
        {"empty coded frame", "KEN00000", 8},
        {"empty difference", "DEN00000", 8},
        {"coded frame cut short", message("KEN", Bytes(coded.begin(), coded.begin() + long(coded.size() / 2))),
         int32_t(8 + coded.size() / 2)},
        {"coded frame corrupt", message("KEN", corrupt), int32_t(8 + corrupt.size())},
        {"message cut inside the payload", ken, int32_t(ken.size()) - 1},
        {"coded frame of too few bytes", message("KEN", zlibPayload(Bytes(PLX_FRAME_BYTES - 1, 0), 1)), kWhole},
        {"coded frame of too many bytes", message("KEN", zlibPayload(Bytes(PLX_FRAME_BYTES * 2, 0), 2)), kWhole},
        {"difference of too many bytes", message("DEN", zlibPayload(Bytes(PLX_FRAME_BYTES + 1, 0), 1)), kWhole},
        {"unknown coding", message("DEN", Bytes{9, 1, 2, 3}), 12},
        {"plain garbage", message("KEN", Bytes(5000, 0x3C)), 8 + 5000},
    };
    for (const Hostile& c : cases) {
        const int32_t expected = c.expectedLength == kWhole ? int32_t(c.bytes.size()) : c.expectedLength;
        int32_t result = -1;
        EXPECT_EQ(classify(c.bytes, expected, c.workSize, &result), PLX_KIND_NONE) << c.what;
        EXPECT_EQ(result, 0) << c.what;
    }
    EXPECT_EQ(surface.shows, 1);
    // A redraw brings out the engine's stored frame, which a half-decoded message could have
    // spoilt without adding to the shows counted above.
    engine->PLXDrawDibRealize(drawing, surface.get());
    EXPECT_EQ(surface.rgb, shown);
}

TEST_F(HostileMessages, AudioFillsNoMoreThanItsPayload) {
    std::vector<uint8_t> work(PLX_WORK_AREA, 0xEE);
    int32_t result = 0;
    // The largest payload that fits, exactly the work area, is still accepted; the table of
    // refused messages holds one a byte longer.
    EXPECT_EQ(classify(message("AUD", Bytes(PLX_WORK_AREA, 7)), 8 + PLX_WORK_AREA, PLX_WORK_AREA, &result, work.data()),
              PLX_KIND_AUDIO);
    EXPECT_EQ(result, PLX_WORK_AREA);
    // Refilled, or the 7s of the previous message would hide a write past the new payload's 10
    // bytes.
    std::fill(work.begin(), work.end(), 0xEE);
    EXPECT_EQ(classify(message("AUD", Bytes(10, 7)), 18, PLX_WORK_AREA, &result, work.data()), PLX_KIND_AUDIO);
    EXPECT_EQ(result, 10);
    EXPECT_EQ(work[9], 7);
    EXPECT_EQ(work[10], 0xEE);
}

TEST_F(HostileMessages, NullPointersAreHarmless) {
    int16_t kind = -1;
    EXPECT_EQ(engine->PLXProcessData(nullptr, 10, nullptr, PLX_WORK_AREA, &kind), 0);
    EXPECT_EQ(kind, PLX_KIND_NONE);
    // Chat passes without a work area and even without a place for the kind; audio has to be
    // copied, so the next call is refused.
    EXPECT_EQ(engine->PLXProcessData("TXT00002hi", 10, nullptr, PLX_WORK_AREA, nullptr), 2);
    EXPECT_EQ(engine->PLXProcessData("AUD00002hi", 10, nullptr, PLX_WORK_AREA, &kind), 0);
    EXPECT_EQ(kind, PLX_KIND_NONE);
    // These four calls each spoil one argument of the PLXDrawDibBegin made in SetUp: no surface, a
    // zero width, 16 bits instead of 24, and a handle other than the opened one.
    EXPECT_EQ(engine->PLXDrawDibBegin(drawing, nullptr, 160, 120, 160, 120, 24), 0);
    EXPECT_EQ(engine->PLXDrawDibBegin(drawing, surface.get(), 0, 120, 160, 120, 24), 0);
    EXPECT_EQ(engine->PLXDrawDibBegin(drawing, surface.get(), 160, 120, 160, 120, 16), 0);
    EXPECT_EQ(engine->PLXDrawDibBegin(drawing + 99, surface.get(), 160, 120, 160, 120, 24), 0);
    EXPECT_EQ(engine->PLXDeltaFrame(nullptr, nullptr, PLX_FRAME_BYTES, 3, nullptr), 0);
    EXPECT_EQ(engine->PLXEncodeFullFrame(PLX_FRAME_BYTES, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(engine->PLXCopyBuffer(nullptr, 5, nullptr), 0);
}

}  // namespace
}  // namespace plx
