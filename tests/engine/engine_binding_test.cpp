#include "core/engine_binding.h"
#include "engine_test_support.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace plx {
namespace {

using test::dataMessage;

// Every function of the table with harmless arguments; the sum of what they return.
long long callEverything(const EngineFunctions& f) {
    uint8_t a[8] = {}, b[8] = {}, c[8] = {};
    char text[8] = {};
    int32_t size = 0;
    // Starts nonzero, so a PLXProcessData that did not write the kind would leave 9 in the sum.
    int16_t kind = 9;
    long long sum = 0;
    sum += f.PLXInitialize(0) + f.PLXTerminate() + f.PLXFlushEvents() + f.PLXCreateCaptureWindow(nullptr);
    sum += f.PLXDriverConnect(0, 0) + f.PLXDriverGetName(0, text, 8) + f.PLXInitCapture(0, 0);
    sum += f.PLXPreview(0, 0) + f.PLXPreviewRate(0, 0) + f.PLXSetCapStatus(1) + f.PLXGrabFrameNoStop(0);
    sum += f.PLXGetFrameNum() + f.PLXGetFrame(1, a, 8) + f.PLXDlgVideoFormat(0) + f.PLXDlgVideoSource(0);
    sum += f.PLXCloseCapture(0) + f.PLXSetCompType(6) + f.PLXDeltaFrame(a, b, 8, 3, c);
    sum += f.PLXEncodeDeltaFrame(8, c, &size, a);
    sum += size + f.PLXApplyDelta(a, c, 8, b);
    sum += f.PLXEncodeFullFrame(8, a, &size, b);
    sum += size + f.PLXCopyBuffer(a, 8, b) + f.PLXLongtoString(a, 8, text);
    sum += f.PLXProcessData("XYZ00000", 8, a, 8, &kind);
    // kind is read one statement after the call that fills it, because the operands of a single
    // sum have no fixed order of evaluation.
    sum += kind + f.PLXDrawDibOpen() + f.PLXSetDibSize(160, 120);
    sum += f.PLXDrawDibBegin(0, nullptr, 160, 120, 160, 120, 24) + f.PLXDrawDibRealize(0, nullptr) + f.PLXDrawDibClose(0);
    sum += f.PLXVideoQuality(PLX_QUALITY_BLACK_WHITE) + f.PLXVideoQuality(PLX_QUALITY_ASK);
    return sum;
}

TEST(EngineBinding, WithoutTheLibraryEveryCallIsAZeroNoOp) {
    EngineBinding engine;
    EXPECT_FALSE(engine.loaded());
    EXPECT_EQ(callEverything(engine.fn()), 0);
}

TEST(EngineBinding, WithoutTheLibraryChatAndAudioAreStillClassified) {
    EngineBinding engine;
    std::vector<uint8_t> work(29000, 0xEE);
    int16_t kind = -1;
    // Three letters of code, five digits of payload length, then the payload: 8 + 2 gives the 10
    // passed as the length.
    const std::string chat = "TXT00002hi";
    EXPECT_EQ(engine->PLXProcessData(chat.data(), 10, work.data(), 29000, &kind), 2);
    EXPECT_EQ(kind, PLX_KIND_CHAT);

    const uint8_t block[4] = {1, 0, 200, 3};
    const std::string audio = dataMessage("AUD", block, 4);
    EXPECT_EQ(engine->PLXProcessData(audio.data(), 12, work.data(), 29000, &kind), 4);
    EXPECT_EQ(kind, PLX_KIND_AUDIO);
    EXPECT_EQ(std::memcmp(work.data(), block, 4), 0);
    // One byte past the 4 copied, the filler is intact.
    EXPECT_EQ(work[4], 0xEE);

    // An empty chat message returns 0 just like a refused one; only the kind tells them apart.
    const std::string empty = "TXT00000";
    EXPECT_EQ(engine->PLXProcessData(empty.data(), 8, work.data(), 29000, &kind), 0);
    EXPECT_EQ(kind, PLX_KIND_CHAT);

    struct Case {
        std::string message;
        int32_t expectedLength, workSize;
    } refused[] = {
        {audio, 12, 3},            // longer than the work area
        {"TXT00005hi", 10, 29000}, // digits disagree with the length
        {"TXTabcdehi", 10, 29000},
        {"VID00002hi", 10, 29000}, // video needs the engine
        {"TXT", 3, 29000},
        {"TXT00000", 8 + 100000, 29000},
    };
    for (const Case& c : refused) {
        // Reset for each case, so PLX_KIND_NONE must come from this call and not from the one
        // before.
        kind = -1;
        EXPECT_EQ(engine->PLXProcessData(c.message.data(), c.expectedLength, work.data(), c.workSize, &kind), 0) << c.message;
        EXPECT_EQ(kind, PLX_KIND_NONE) << c.message;
    }
    EXPECT_EQ(work[0], 1);
}

TEST(EngineBinding, AMissingLibraryIsReportedAndTheFallbacksStay) {
    EngineBinding engine;
    int error = 0;
    std::string text;
    EXPECT_FALSE(engine.loadFile("/nonexistent/libPLXENG20.so", &error, &text));
    EXPECT_EQ(error, 48);
    EXPECT_FALSE(text.empty());
    EXPECT_FALSE(engine.loaded());
    EXPECT_EQ(callEverything(engine.fn()), 0);
}

TEST(EngineBinding, ALibraryLackingAFunctionIsRefusedWhole) {
    EngineBinding engine;
    int error = 0;
    std::string text;
    EXPECT_FALSE(engine.loadFile(PLX_PARTIAL_ENGINE, &error, &text));
    EXPECT_EQ(error, 453);
    EXPECT_FALSE(engine.loaded());
    EXPECT_EQ(engine->PLXInitialize(0), 0);  // not the partial library's function
}

// An address dladdr can't place gives an empty string, in which the later searches for the
// library's name fail.
std::string libraryOf(const void* function) {
    Dl_info info{};
    return dladdr(function, &info) && info.dli_fname ? info.dli_fname : "";
}

TEST(EngineBinding, WithTheLibraryEveryFunctionIsBoundToIt) {
    EngineBinding engine;
    ASSERT_TRUE(engine.loadFile(PLX_ENGINE_LIBRARY));
    EXPECT_TRUE(engine.loaded());
// The list macro expands this once per engine function, so a function added to the list is checked
// without touching the test.
#define PLX_CHECK_BOUND(ret, name, args) \
    EXPECT_NE(libraryOf(reinterpret_cast<const void*>(engine->name)).find("libPLXENG20"), std::string::npos) << #name;
    PLX_ENGINE_FUNCTIONS(PLX_CHECK_BOUND)
#undef PLX_CHECK_BOUND
    EXPECT_EQ(engine->PLXInitialize(0), 1);
    EXPECT_NE(engine->PLXDrawDibOpen(), 0);
}

TEST(EngineBinding, TheLargerPictureNeedsEveryOneOfItsFunctions) {
    EngineBinding none;
    EXPECT_FALSE(hasSharpVideo(none.fn()));
    EXPECT_EQ(none->PLXLargeFrame(nullptr, 0, nullptr, nullptr), 0);

    EngineBinding plain;
    ASSERT_TRUE(plain.loadFile(PLX_PLAIN_ENGINE));  // an engine of before is still taken whole
    EXPECT_FALSE(hasSharpVideo(plain.fn()));
    EXPECT_EQ(plain->PLXVp8EncoderOpen(640, 480, 1000, 30), 0);

    EngineBinding full;
    ASSERT_TRUE(full.loadFile(PLX_ENGINE_LIBRARY));
    EXPECT_TRUE(hasSharpVideo(full.fn()));
#define PLX_CHECK_BOUND(ret, name, args) \
    EXPECT_NE(libraryOf(reinterpret_cast<const void*>(full->name)).find("libPLXENG20"), std::string::npos) << #name;
    PLX_SHARP_ENGINE_FUNCTIONS(PLX_CHECK_BOUND)
#undef PLX_CHECK_BOUND
}

TEST(EngineBinding, LoadFindsTheLibraryByName) {
    // The tests' directory holds no engine; LD_LIBRARY_PATH leads to the build's one.
    EngineBinding engine;
    int error = 0;
    std::string text;
    ASSERT_TRUE(engine.load(&error, &text)) << text;
    EXPECT_EQ(libraryOf(reinterpret_cast<const void*>(engine->PLXProcessData)).find("libPLXENG20.so") != std::string::npos, true);
}

}  // namespace
}  // namespace plx
