// Capture through the exported functions with the test pattern, and without any source.
#include "engine_test_support.h"
#include "video_engine/frame_store.h"
#include "video_engine/test_pattern.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace plx {
namespace {

using namespace std::chrono_literals;
using test::PrivateEngine;
using test::RecordingSurface;
using Frame = std::vector<uint8_t>;

// Sets the two variables that choose the capture source, a null pointer meaning unset. The tests
// declare it before their engine, so destruction in reverse order keeps the variables in place
// until the engine is gone.
struct SourceSetting {
    SourceSetting(const char* source, const char* device) {
        source ? setenv("PLXENG_SOURCE", source, 1) : unsetenv("PLXENG_SOURCE");
        device ? setenv("PLXENG_DEVICE", device, 1) : unsetenv("PLXENG_DEVICE");
    }
    ~SourceSetting() {
        unsetenv("PLXENG_SOURCE");
        unsetenv("PLXENG_DEVICE");
    }
};

// Grabs until the frame number moves, the way the program polls each tick.
bool grabNewFrame(const EngineFunctions& f, intptr_t capWnd, int32_t& number) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        f.PLXGrabFrameNoStop(capWnd);
        const int32_t n = f.PLXGetFrameNum();
        // Any change counts, not only an increase, because the number can wrap back to a smaller
        // one.
        if (n != number) {
            number = n;
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Renders the first 2000 patterns until one equals the frame byte for byte, which also proves that
// capture altered nothing. Gives -1 when none matches.
int patternIndexOf(const Frame& frame) {
    Frame candidate(PLX_FRAME_BYTES);
    for (uint32_t i = 0; i < 2000; ++i) {
        engine::renderTestPattern(i, candidate.data());
        if (candidate == frame) return int(i);
    }
    return -1;
}

TEST(EngineCapture, ThePatternSourceDeliversNumberedFramesAndAPreview) {
    SourceSetting setting("pattern", nullptr);
    PrivateEngine engine;
    ASSERT_TRUE(engine.ok()) << engine.why();
    const EngineFunctions& f = engine.fn();
    RecordingSurface selfView;
    f.PLXInitialize(1);
    const intptr_t capWnd = f.PLXCreateCaptureWindow(selfView.get());
    ASSERT_NE(capWnd, 0);
    ASSERT_NE(f.PLXDriverConnect(capWnd, 0), 0);
    char name[80];
    f.PLXDriverGetName(capWnd, name, 80);
    EXPECT_EQ(name[79], '\0');
    EXPECT_EQ(std::string(name, 19), "Parlix Test Pattern");
    // The name is padded with blanks up to the terminator: 19 characters + 60 blanks + 1 zero byte
    // fill the 80.
    EXPECT_EQ(std::string(name + 19, 60), std::string(60, ' '));
    f.PLXPreviewRate(capWnd, 0);
    // Success is 0 here, the reverse of PLXDriverConnect, where 0 means failure.
    ASSERT_EQ(f.PLXInitCapture(1, capWnd), 0);
    f.PLXSetCapStatus(1);

    // small is one byte short of a frame, and PLXGetFrame must then return 0 instead of a partial
    // copy.
    Frame frame(PLX_FRAME_BYTES), small(PLX_FRAME_BYTES - 1);
    int32_t number = f.PLXGetFrameNum();
    EXPECT_EQ(f.PLXGetFrame(1, frame.data(), PLX_FRAME_BYTES), 0);  // nothing grabbed yet
    ASSERT_TRUE(grabNewFrame(f, capWnd, number));
    ASSERT_EQ(f.PLXGetFrame(1, frame.data(), PLX_FRAME_BYTES), PLX_FRAME_BYTES);
    // The position in the pattern's sequence is kept so that the next grab can be shown to deliver
    // a later picture, not just a new number.
    const int first = patternIndexOf(frame);
    EXPECT_GE(first, 0);
    EXPECT_EQ(f.PLXGetFrame(1, small.data(), int32_t(small.size())), 0);
    // Without a grab the number and the frame stay, however many pictures come.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(f.PLXGetFrameNum(), number);
    Frame again(PLX_FRAME_BYTES);
    f.PLXGetFrame(1, again.data(), PLX_FRAME_BYTES);
    EXPECT_EQ(again, frame);

    ASSERT_TRUE(grabNewFrame(f, capWnd, number));
    f.PLXGetFrame(1, frame.data(), PLX_FRAME_BYTES);
    EXPECT_GT(patternIndexOf(frame), first);

    EXPECT_GT(selfView.shows, 0);  // the Self View follows the camera
    EXPECT_EQ(f.PLXPreview(capWnd, 0), 1);
    EXPECT_EQ(selfView.width, 160);
    EXPECT_EQ(selfView.rgb.size(), std::size_t(PLX_FRAME_BYTES));

    f.PLXCloseCapture(capWnd);
    EXPECT_EQ(f.PLXGrabFrameNoStop(capWnd), 0);
    // Closing also drops the stored frame: the same call with the same arguments succeeded before
    // it.
    EXPECT_EQ(f.PLXGetFrame(1, frame.data(), PLX_FRAME_BYTES), 0);
    f.PLXTerminate();
}

TEST(EngineCapture, CaptureOffStopsNewFrames) {
    SourceSetting setting("pattern", nullptr);
    PrivateEngine engine;
    ASSERT_TRUE(engine.ok()) << engine.why();
    const EngineFunctions& f = engine.fn();
    const intptr_t capWnd = f.PLXCreateCaptureWindow(nullptr);
    ASSERT_NE(f.PLXDriverConnect(capWnd, 0), 0);
    ASSERT_EQ(f.PLXInitCapture(1, capWnd), 0);
    f.PLXSetCapStatus(1);
    int32_t number = f.PLXGetFrameNum();
    ASSERT_TRUE(grabNewFrame(f, capWnd, number));
    f.PLXSetCapStatus(0);
    // Takes in a picture that may already be waiting, so that the count from atStop starts after
    // it.
    f.PLXGrabFrameNoStop(capWnd);
    const int32_t atStop = f.PLXGetFrameNum();
    // Running, the pattern would give about twelve frames in this time; stopped, at most
    // the one already under way arrives.
    const auto until = std::chrono::steady_clock::now() + 800ms;
    while (std::chrono::steady_clock::now() < until) {
        f.PLXGrabFrameNoStop(capWnd);
        std::this_thread::sleep_for(10ms);
    }
    // The difference is taken modulo 4096 so that a wrap doesn't look like a large step: from 4095
    // to 0 it is (0 - 4095 + 4096) % 4096 = 1.
    EXPECT_LE((f.PLXGetFrameNum() - atStop + 4096) % 4096, 1);
    number = f.PLXGetFrameNum();
    f.PLXSetCapStatus(1);
    EXPECT_TRUE(grabNewFrame(f, capWnd, number));
    f.PLXTerminate();
}

// Inside the program's QApplication the exported calls show the dialogs modally.
TEST(EngineCapture, TheDriverDialogsOpenInsideTheProgram) {
    SourceSetting setting("pattern", nullptr);
    PrivateEngine engine;
    ASSERT_TRUE(engine.ok()) << engine.why();
    const EngineFunctions& f = engine.fn();
    const intptr_t capWnd = f.PLXCreateCaptureWindow(nullptr);
    ASSERT_NE(f.PLXDriverConnect(capWnd, 0), 0);
    ASSERT_EQ(f.PLXInitCapture(1, capWnd), 0);
    struct Case {
        const char* title;
        std::function<int()> open;
    };
    const Case cases[] = {{"Video Format", [&] { return int(f.PLXDlgVideoFormat(capWnd)); }},
                          {"Video Source", [&] { return int(f.PLXDlgVideoSource(capWnd)); }}};
    for (const Case& c : cases) {
        QString seen;
        // Queued before the dialog opens, because c.open() doesn't return while the dialog is up.
        // The dialog's own event loop runs the timer, which notes the title and closes it.
        QTimer::singleShot(0, [&] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                seen = dialog->windowTitle();
                dialog->reject();
            }
        });
        // The result is 1 although the dialog was rejected, so it tells that the dialog was shown,
        // not that the user accepted.
        EXPECT_EQ(c.open(), 1) << c.title;
        EXPECT_EQ(seen, c.title);
    }
    // A handle other than the window's must return 0 without a dialog; no timer is set here to
    // close one, so the test would hang.
    EXPECT_EQ(f.PLXDlgVideoFormat(capWnd + 7), 0);
    f.PLXTerminate();
}

// An empty buffer isn't grey, so a surface that was never drawn on fails the check.
bool isGrey(const Frame& rgb) {
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        if (rgb[i] != rgb[i + 1] || rgb[i + 1] != rgb[i + 2]) return false;
    return !rgb.empty();
}

// The grey of a pattern frame: each pixel's luma in all three channels.
int greyPatternIndexOf(const Frame& frame) {
    Frame candidate(PLX_FRAME_BYTES);
    for (uint32_t i = 0; i < 2000; ++i) {
        engine::renderTestPattern(i, candidate.data());
        engine::makeGrey(candidate.data(), candidate.size());
        if (candidate == frame) return int(i);
    }
    return -1;
}

TEST(EngineCapture, BlackAndWhiteIsTheEnginesSettingForFramesAndSelfViewAlike) {
    SourceSetting setting("pattern", nullptr);
    // The engine keeps the setting under XDG_CONFIG_HOME, so the test run has to point that
    // variable at a writable directory.
    const QString file = qEnvironmentVariable("XDG_CONFIG_HOME") + "/parlix/plxeng.ini";
    {
        PrivateEngine engine;
        ASSERT_TRUE(engine.ok()) << engine.why();
        const EngineFunctions& f = engine.fn();
        RecordingSurface selfView;
        const intptr_t capWnd = f.PLXCreateCaptureWindow(selfView.get());
        ASSERT_NE(f.PLXDriverConnect(capWnd, 0), 0);
        ASSERT_EQ(f.PLXInitCapture(1, capWnd), 0);
        f.PLXSetCapStatus(1);
        // Asking returns the current setting without changing it. Colour is expected here, so an
        // earlier run that left black and white in the file would break this test.
        EXPECT_EQ(f.PLXVideoQuality(PLX_QUALITY_ASK), PLX_QUALITY_COLOR);
        EXPECT_EQ(f.PLXVideoQuality(PLX_QUALITY_BLACK_WHITE), PLX_QUALITY_BLACK_WHITE);
        Frame frame(PLX_FRAME_BYTES);
        int32_t number = f.PLXGetFrameNum();
        ASSERT_TRUE(grabNewFrame(f, capWnd, number));
        ASSERT_EQ(f.PLXGetFrame(1, frame.data(), PLX_FRAME_BYTES), PLX_FRAME_BYTES);  // the same size
        EXPECT_GE(greyPatternIndexOf(frame), 0);
        EXPECT_EQ(f.PLXPreview(capWnd, 0), 1);
        EXPECT_TRUE(isGrey(selfView.rgb));
        f.PLXTerminate();
    }
    QFile ini(file);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly)) << file.toStdString();
    EXPECT_TRUE(ini.readAll().contains("BlackAndWhite=true"));
    ini.close();
    {
        // Another run reads it back; colour again leaves the file as the other tests expect.
        PrivateEngine engine;
        ASSERT_TRUE(engine.ok()) << engine.why();
        EXPECT_EQ(engine->PLXVideoQuality(PLX_QUALITY_ASK), PLX_QUALITY_BLACK_WHITE);
        EXPECT_EQ(engine->PLXVideoQuality(PLX_QUALITY_COLOR), PLX_QUALITY_COLOR);
    }
    // A third engine shows that going back to colour was saved too, not just applied in the second
    // one.
    PrivateEngine engine;
    ASSERT_TRUE(engine.ok()) << engine.why();
    EXPECT_EQ(engine->PLXVideoQuality(PLX_QUALITY_ASK), PLX_QUALITY_COLOR);
}

// A null member leaves that variable unset. Each case names at least one of the two, since the
// failure text prints the device or else the source.
struct NoSourceCase {
    const char* source;
    const char* device;
};

TEST(EngineCapture, WithoutACameraOrPatternNothingConnects) {
    // Three ways to have no source: capture switched off by name, a camera path that doesn't
    // exist, and a path that exists but is no camera, given without a source name.
    const NoSourceCase cases[] = {{"none", nullptr}, {"camera", "/nonexistent/video7"}, {nullptr, "/dev/null"}};
    for (const NoSourceCase& c : cases) {
        SourceSetting setting(c.source, c.device);
        PrivateEngine engine;
        ASSERT_TRUE(engine.ok()) << engine.why();
        const EngineFunctions& f = engine.fn();
        const intptr_t capWnd = f.PLXCreateCaptureWindow(nullptr);
        EXPECT_EQ(f.PLXDriverConnect(capWnd, 0), 0) << (c.device ? c.device : c.source);
        EXPECT_NE(f.PLXInitCapture(1, capWnd), 0);
        EXPECT_EQ(f.PLXGrabFrameNoStop(capWnd), 0);
        EXPECT_EQ(f.PLXGetFrameNum(), 0);
        char name[80];
        f.PLXDriverGetName(capWnd, name, 80);
        EXPECT_EQ(std::string(name), std::string(79, ' '));
    }
}

}  // namespace
}  // namespace plx
