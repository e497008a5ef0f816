// The engine context against the fake camera: a camera that goes away and comes back,
// another source chosen meanwhile, and the choices kept in the engine's own settings file.
#include "video_engine/engine_context.h"
#include "video_engine/fake_camera.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace plx::engine {
namespace {

using namespace std::chrono_literals;
using test::FakeCall;
using test::FakeCamera;

// Holds one engine with its fake camera and settings folder. Call make before start; the helpers
// need an engine and a capture window. The engine owns the camera, so the raw pointer is good only
// while the engine lives, and the folder, declared first, is removed last.
struct Fixture {
    QTemporaryDir dir;
    FakeCamera* camera = nullptr;
    std::unique_ptr<EngineContext> engine;
    intptr_t capWnd = 0;

    // The parlix folder does not exist in a fresh temporary folder, so saving the settings has to
    // create it.
    std::string settingsFile() const { return (dir.path() + "/parlix/plxeng.ini").toStdString(); }

    void make(std::vector<std::string> paths = {"/dev/video0"}) {
        auto fake = std::make_unique<FakeCamera>();
        fake->paths = std::move(paths);
        test::giveFormatsAndControls(*fake);
        // Kept before the move so that tests can unplug the camera and read its calls after the
        // engine has taken it.
        camera = fake.get();
        EngineOptions options;
        options.ops = std::move(fake);
        options.settingsPath = settingsFile();
        // With no pause between attempts, a camera that is plugged in again is found within the
        // polling time of the helpers.
        options.retryEvery = 0ms;
        engine = std::make_unique<EngineContext>(std::move(options));
        capWnd = engine->createCaptureWindow(nullptr);
    }
    // Brings the engine to the point where grabs can succeed: connect, start the capture, then
    // switch it on. Connecting fails with 0, while starting the capture succeeds with 0, hence the
    // two opposite tests.
    bool start() {
        if (engine->driverConnect(capWnd, 0) == 0) return false;
        if (engine->initCapture(capWnd) != 0) return false;
        engine->setCapStatus(true);
        return true;
    }
    // Grabs the way the program does each tick until the frame number moves.
    bool newFrame(int32_t& number, int32_t* lastGrab = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            const int32_t g = engine->grabFrame(capWnd);
            // Stored on each try, so on success it holds the result of the very grab that moved
            // the number.
            if (lastGrab) *lastGrab = g;
            const int32_t n = engine->frameNumber();
            // Any difference counts as new, since the number wraps from 4095 to 0. The caller's
            // number is updated, so repeated calls wait for one frame after another.
            if (n != number) {
                number = n;
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // Polls because the loss need not show on the first grab after unplugging: an earlier picture
    // may still be waiting.
    bool grabsMissing() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (engine->grabFrame(capWnd) == kCameraMissing) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    std::string name() const {
        char text[80];
        engine->driverGetName(capWnd, text, 80);
        std::string s(text);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
};

TEST(EngineContext, ACameraThatGoesAwayIsReportedAndCaptureResumesWhenItComesBack) {
    Fixture f;
    f.make();
    ASSERT_TRUE(f.start());
    int32_t number = f.engine->frameNumber();
    ASSERT_TRUE(f.newFrame(number));
    std::vector<uint8_t> frame(kFrameBytes);
    EXPECT_EQ(f.engine->getFrame(frame.data(), int32_t(frame.size())), int32_t(kFrameBytes));

    f.camera->unplug("/dev/video0");
    ASSERT_TRUE(f.grabsMissing());
    EXPECT_TRUE(f.engine->cameraMissing());
    // No new frame number while it is gone, so the program fetches nothing and sends nothing.
    const int32_t atLoss = f.engine->frameNumber();
    // Twenty grabs with no pause between attempts to reopen, so failed attempts are covered too:
    // they must neither move the number nor hide the missing state.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(f.engine->grabFrame(f.capWnd), kCameraMissing);
    EXPECT_EQ(f.engine->frameNumber(), atLoss);
    // Comparing the two counters, instead of expecting fixed numbers, holds however many times the
    // engine tried to open the camera.
    EXPECT_EQ(f.camera->closes, f.camera->opens);  // the dead handle was let go
    // The name is still given while the device is gone, so the user can be told which camera is
    // missing.
    EXPECT_EQ(f.name(), "Fake Cam");
    EXPECT_EQ(f.engine->driverConnect(f.capWnd, 0), 0);  // asked again, it is not connected

    f.camera->plugIn("/dev/video0");
    int32_t grab = 0;
    // Read again after the loss, so the wait below ends only with a picture from the camera that
    // came back.
    number = f.engine->frameNumber();
    ASSERT_TRUE(f.newFrame(number, &grab));
    EXPECT_NE(grab, kCameraMissing);
    EXPECT_FALSE(f.engine->cameraMissing());
    EXPECT_EQ(f.engine->getFrame(frame.data(), int32_t(frame.size())), int32_t(kFrameBytes));
    EXPECT_TRUE(f.camera->isStreaming());
    // The camera was open again after it returned, so closing must bring the two counters level
    // once more.
    f.engine->closeCapture(f.capWnd);
    EXPECT_EQ(f.camera->closes, f.camera->opens);
}

TEST(EngineContext, ChoosingAnotherSourceWhileTheCameraIsGoneResumes) {
    Fixture f;
    f.make();
    ASSERT_TRUE(f.start());
    f.camera->unplug("/dev/video0");
    ASSERT_TRUE(f.grabsMissing());
    // The camera stays unplugged from here on, so the frame awaited below can come only from the
    // pattern.
    f.engine->chooseSource({SourceKind::Pattern, ""});
    int32_t number = f.engine->frameNumber(), grab = 0;
    ASSERT_TRUE(f.newFrame(number, &grab));
    EXPECT_EQ(grab, 1);
    EXPECT_EQ(f.name(), "Parlix Test Pattern");
}

// A chosen format whose pictures cannot be turned into frames ends like a wrong format
// always has: the number moves and the fetch gives 0, so the program offers the dialog.
TEST(EngineContext, AFormatThatCannotBeConvertedIsReportedOnTheNextFetch) {
    Fixture f;
    f.make();
    // Added before the start through the raw pointer, so the fake camera offers a format whose
    // pictures the engine cannot convert.
    f.camera->formats.push_back({V4L2_PIX_FMT_MJPEG, "Motion-JPEG", {{640, 480}}, {{1, 30}}});
    ASSERT_TRUE(f.start());
    f.engine->chooseFormat({V4L2_PIX_FMT_MJPEG, 640, 480, 1, 30});
    std::vector<uint8_t> frame(kFrameBytes);
    int32_t number = f.engine->frameNumber();
    ASSERT_TRUE(f.newFrame(number));
    // A result of 0 bytes is the sign of the unusable picture. The grab itself worked, which is
    // how this case differs from a missing camera.
    EXPECT_EQ(f.engine->getFrame(frame.data(), int32_t(frame.size())), 0);
    // An empty format means the automatic choice, and frames must flow again without a new
    // connect.
    f.engine->chooseFormat({});  // back to what libv4l2 converts
    number = f.engine->frameNumber();
    ASSERT_TRUE(f.newFrame(number));
    EXPECT_EQ(f.engine->getFrame(frame.data(), int32_t(frame.size())), int32_t(kFrameBytes));
}

TEST(EngineContext, ChoicesAreKeptInTheEnginesOwnFileAndTheEnvironmentOverridesTheSource) {
    Fixture first;
    first.make({"/dev/video0", "/dev/video1"});
    ASSERT_TRUE(first.start());
    EXPECT_EQ(first.engine->cameraPath(), "/dev/video0");
    first.engine->chooseFormat({V4L2_PIX_FMT_YUYV, 320, 240, 1, 15});
    // Capture starts again at once in the chosen format.
    int32_t number = first.engine->frameNumber();
    ASSERT_TRUE(first.newFrame(number));
    const std::vector<FakeCall> calls = first.camera->calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), (FakeCall{VIDIOC_S_PARM, 1, 15}));
    EXPECT_TRUE(first.engine->setControl(V4L2_CID_BRIGHTNESS, 90));
    EXPECT_EQ(first.camera->control(V4L2_CID_BRIGHTNESS), 90);
    EXPECT_FALSE(first.engine->setControl(V4L2_CID_BRIGHTNESS, 999));  // refused, not kept
    EXPECT_TRUE(QFile::exists(QString::fromStdString(first.settingsFile())));

    struct Case {
        const char* source;
        const char* device;
        FakeCall format;  // the format asked for at the capture start; none for the pattern
        bool brightnessKept;
    };
    const Case cases[] = {
        {nullptr, nullptr, {VIDIOC_S_FMT, V4L2_PIX_FMT_YUYV, 320, 240}, true},
        {nullptr, "/dev/video1", {VIDIOC_S_FMT, V4L2_PIX_FMT_RGB24, 640, 480}, false},  // the choice was for video0
        {"camera", nullptr, {VIDIOC_S_FMT, V4L2_PIX_FMT_YUYV, 320, 240}, true},
        {"pattern", nullptr, {}, false},
    };
    for (const Case& c : cases) {
        c.source ? setenv("PLXENG_SOURCE", c.source, 1) : unsetenv("PLXENG_SOURCE");
        c.device ? setenv("PLXENG_DEVICE", c.device, 1) : unsetenv("PLXENG_DEVICE");
        EngineOptions options;
        auto fake = std::make_unique<FakeCamera>();
        fake->paths = {"/dev/video0", "/dev/video1"};
        test::giveFormatsAndControls(*fake);
        FakeCamera* camera = fake.get();
        options.ops = std::move(fake);
        options.settingsPath = first.settingsFile();
        EngineContext engine(std::move(options));
        const intptr_t capWnd = engine.createCaptureWindow(nullptr);
        ASSERT_NE(engine.driverConnect(capWnd, 0), 0) << c.device;
        ASSERT_EQ(engine.initCapture(capWnd), 0);
        const std::vector<FakeCall> seen = camera->calls();
        if (c.format.request) {
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ(seen.front(), c.format) << (c.device ? c.device : "-");
        } else {
            EXPECT_TRUE(seen.empty());
        }
        const bool kept = std::find(seen.begin(), seen.end(), FakeCall{VIDIOC_S_CTRL, V4L2_CID_BRIGHTNESS, 90}) != seen.end();
        EXPECT_EQ(kept, c.brightnessKept) << (c.device ? c.device : "-");
        engine.closeCapture(capWnd);
    }
    unsetenv("PLXENG_SOURCE");
    unsetenv("PLXENG_DEVICE");
}

// What the engine last drew on the Self View.
struct SelfView {
    std::vector<uint8_t> rgb;
    int shows = 0;
    PlxSurface surface{this, &show, nullptr};
    // Static because the surface takes a plain function pointer; the object comes back through
    // context. The rows are copied, as the picture belongs to the caller.
    static void show(void* context, const unsigned char* data, int w, int h, int bytesPerLine) {
        auto* self = static_cast<SelfView*>(context);
        self->rgb.clear();
        // Rows may be padded, so each starts bytesPerLine after the last, but just its w * 3
        // picture bytes are kept. The result is packed: 480 bytes a row at a width of 160.
        for (int y = 0; y < h; ++y) self->rgb.insert(self->rgb.end(), data + y * bytesPerLine, data + y * bytesPerLine + w * 3);
        ++self->shows;
    }
};

bool isGrey(const std::vector<uint8_t>& rgb) {
    // An empty picture is not grey, so a Self View that was not drawn cannot pass the checks for
    // grey.
    if (rgb.empty()) return false;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        if (rgb[i] != rgb[i + 1] || rgb[i + 1] != rgb[i + 2]) return false;
    return true;
}

TEST(EngineContext, BlackAndWhiteGreysTheFramesAndTheSelfViewAndIsKeptInTheEnginesFile) {
    Fixture f;
    auto fake = std::make_unique<FakeCamera>();
    fake->paths = {"/dev/video0"};
    // The channels are shifted by different amounts, so no pixel comes out grey by chance. The
    // engine is built here and not by make, because the tint has to be set before the camera is
    // handed over and the window needs a surface.
    fake->tint = {0, 60, 120};  // a coloured picture
    f.camera = fake.get();
    EngineOptions options;
    options.ops = std::move(fake);
    options.settingsPath = f.settingsFile();
    options.retryEvery = 0ms;
    f.engine = std::make_unique<EngineContext>(std::move(options));
    SelfView selfView;
    f.capWnd = f.engine->createCaptureWindow(&selfView.surface);
    ASSERT_TRUE(f.start());
    EXPECT_EQ(f.engine->videoQuality(PLX_QUALITY_ASK), PLX_QUALITY_COLOR);

    std::vector<uint8_t> frame(kFrameBytes);
    int32_t number = f.engine->frameNumber();
    ASSERT_TRUE(f.newFrame(number));
    ASSERT_EQ(f.engine->getFrame(frame.data(), int32_t(frame.size())), int32_t(kFrameBytes));
    EXPECT_FALSE(isGrey(frame));
    EXPECT_FALSE(isGrey(selfView.rgb));

    const int shows = selfView.shows;
    EXPECT_EQ(f.engine->videoQuality(PLX_QUALITY_BLACK_WHITE), PLX_QUALITY_BLACK_WHITE);
    // No grab lies between the two readings, so the redraw must come from the quality call itself.
    EXPECT_GT(selfView.shows, shows);  // the Self View turns grey at once
    EXPECT_TRUE(isGrey(selfView.rgb));
    // Several frames in a row, so that grey is shown to hold for new pictures and not just for the
    // one redrawn at the switch.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(f.newFrame(number));
        ASSERT_EQ(f.engine->getFrame(frame.data(), int32_t(frame.size())), int32_t(kFrameBytes));
        EXPECT_TRUE(isGrey(frame)) << i;
        EXPECT_TRUE(isGrey(selfView.rgb)) << i;
    }
    EXPECT_EQ(f.engine->videoQuality(PLX_QUALITY_ASK), PLX_QUALITY_BLACK_WHITE);
    // An unknown value leaves the setting alone and gives the current one, so the call is a
    // question for any value that is not a quality.
    EXPECT_EQ(f.engine->videoQuality(7), PLX_QUALITY_BLACK_WHITE);  // not a quality: only asks
    // Read while the capture is still open: the choice is saved at once and does not depend on an
    // orderly close.
    EXPECT_TRUE(loadEngineSettings(f.settingsFile()).blackAndWhite);
    f.engine->closeCapture(f.capWnd);

    // The next run: known before the capture starts, and used from its first frame.
    auto again = std::make_unique<FakeCamera>();
    again->paths = {"/dev/video0"};
    again->tint = {0, 60, 120};
    EngineOptions next;
    next.ops = std::move(again);
    next.settingsPath = f.settingsFile();
    EngineContext engine(std::move(next));
    // Asked before the connect, so the saved quality must be loaded when the engine is built.
    EXPECT_EQ(engine.videoQuality(PLX_QUALITY_ASK), PLX_QUALITY_BLACK_WHITE);
    const intptr_t capWnd = engine.createCaptureWindow(nullptr);
    ASSERT_NE(engine.driverConnect(capWnd, 0), 0);
    ASSERT_EQ(engine.initCapture(capWnd), 0);
    // The same wait as the fixture's newFrame, for an engine that is not held in a fixture.
    auto grabNew = [&](int32_t& n) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            engine.grabFrame(capWnd);
            if (engine.frameNumber() != n) {
                n = engine.frameNumber();
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    };
    number = engine.frameNumber();
    ASSERT_TRUE(grabNew(number));
    engine.getFrame(frame.data(), int32_t(frame.size()));
    EXPECT_TRUE(isGrey(frame));
    EXPECT_EQ(engine.videoQuality(PLX_QUALITY_COLOR), PLX_QUALITY_COLOR);
    // Waits for a frame grabbed after the switch, so that the check does not look at the one taken
    // in grey.
    ASSERT_TRUE(grabNew(number));
    engine.getFrame(frame.data(), int32_t(frame.size()));
    EXPECT_FALSE(isGrey(frame));
    EXPECT_FALSE(loadEngineSettings(f.settingsFile()).blackAndWhite);
    engine.closeCapture(capWnd);
}

// One settings file as text and what must come out of it. The name is printed when a check fails.
struct SettingsCase {
    const char* what;
    QByteArray file;
    SourceKind kind;
    bool formatChosen;
    std::map<uint32_t, int32_t> controls;
};

// Each entry is judged by itself: of three control lines the one with a hex id and a number
// survives, 00980901=7 as 0x980901, and the others are dropped. A format falls as a whole if its
// code is not four letters or its size is negative or too large for 32 bits.
TEST(EngineSettings, ABrokenFileGivesDefaultsForWhatIsBroken) {
    // Starts with a zero byte, so the length is passed along below; read as a C string it would be
    // an empty file. The 1 taken off leaves out the terminating zero.
    const char binary[] = "\0\xff[[[=\n==\n[Source\nKind";
    const SettingsCase cases[] = {
        {"empty", "", SourceKind::Camera, false, {}},
        {"pattern", "[Source]\nKind=pattern\n", SourceKind::Pattern, false, {}},
        {"unknown kind", "[Source]\nKind=banana\n", SourceKind::Camera, false, {}},
        {"short code", "[Format]\nPixelFormat=YUY\nWidth=640\nHeight=480\n", SourceKind::Camera, false, {}},
        {"bad size", "[Format]\nPixelFormat=YUYV\nWidth=-5\nHeight=99999999999\n", SourceKind::Camera, false, {}},
        {"good format", "[Format]\nPixelFormat=YUYV\nWidth=640\nHeight=480\n", SourceKind::Camera, true, {}},
        {"bad controls", "[Controls]\nzz=5\n00980900=abc\n00980901=7\n", SourceKind::Camera, false, {{0x980901, 7}}},
        {"binary", QByteArray(binary, sizeof binary - 1), SourceKind::Camera, false, {}},
    };
    QTemporaryDir dir;
    for (const SettingsCase& c : cases) {
        const QString path = dir.path() + "/plxeng.ini";
        QFile file(path);
        // The same path serves every case, so the old content has to be cut off, or the tail of a
        // longer file would leak into the next case.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.file);
        // Closing writes out what is buffered, so it has to come before the file is loaded.
        file.close();
        const EngineSettings s = loadEngineSettings(path.toStdString());
        EXPECT_EQ(s.source.kind, c.kind) << c.what;
        EXPECT_EQ(s.format.chosen(), c.formatChosen) << c.what;
        EXPECT_EQ(s.controls, c.controls) << c.what;
    }
}

TEST(EngineSettings, WhatIsSavedIsReadBack) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/parlix/plxeng.ini").toStdString();  // the folder is made
    EngineSettings saved;
    saved.source = {SourceKind::Camera, "/dev/video4"};
    saved.format = {V4L2_PIX_FMT_MJPEG, 1280, 720, 1, 30};
    // A negative value is included, since control values are signed and must not come back as
    // large positive numbers.
    saved.controls = {{V4L2_CID_BRIGHTNESS, -20}, {V4L2_CID_EXPOSURE_AUTO, 1}};
    // The second pass saves over the first file, so it also shows that a stored yes is replaced by
    // a no.
    for (bool blackAndWhite : {true, false}) {
        saved.blackAndWhite = blackAndWhite;
        ASSERT_TRUE(saveEngineSettings(path, saved));
        const EngineSettings read = loadEngineSettings(path);
        EXPECT_EQ(read.source, saved.source);
        EXPECT_EQ(read.format, saved.format);
        EXPECT_EQ(read.controls, saved.controls);
        EXPECT_EQ(read.blackAndWhite, blackAndWhite);
    }
}

// Only true and 1 switch to black and white. A missing, empty or unknown value, 2 included, leaves
// colour, so a damaged file does not take the colour away.
TEST(EngineSettings, OnlyAPlainYesMeansBlackAndWhite) {
    const std::pair<const char*, bool> cases[] = {
        {"", false},          {"[Quality]\nBlackAndWhite=true\n", true}, {"[Quality]\nBlackAndWhite=1\n", true},
        {"[Quality]\nBlackAndWhite=false\n", false}, {"[Quality]\nBlackAndWhite=banana\n", false},
        {"[Quality]\nBlackAndWhite=\n", false},       {"[Quality]\nBlackAndWhite=2\n", false},
    };
    QTemporaryDir dir;
    const QString path = dir.path() + "/plxeng.ini";
    for (const auto& [text, blackAndWhite] : cases) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        EXPECT_EQ(loadEngineSettings(path.toStdString()).blackAndWhite, blackAndWhite) << text;
    }
}

TEST(EngineSettings, TheFileLivesNextToThePrograms) {
    // Copied out before setenv replaces the value, because the variable is shared by the whole
    // process.
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    setenv("XDG_CONFIG_HOME", "/tmp/somewhere", 1);
    // The path follows the variable as it is at the time of the call, so it must not be remembered
    // from an earlier one.
    EXPECT_EQ(engineSettingsPath(), "/tmp/somewhere/parlix/plxeng.ini");
    setenv("XDG_CONFIG_HOME", old.constData(), 1);
}

}  // namespace
}  // namespace plx::engine
