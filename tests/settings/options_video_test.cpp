// The Options dialog's Video tab: "Black && White" and "Color" show the engine's stored
// choice and set it at once, through to the real engine's frames; pictures of the tab are
// kept at each scale the test runs at.
#include "settings/frm_options.h"

#include "engine/engine_test_support.h"
#include "media/media_state.h"
#include "media/video_quality.h"
#include "support/fakes.h"

#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace plx {
namespace {

using namespace std::chrono_literals;

// Gives a picture's path in a folder named after QT_SCALE_FACTOR ("scale1" when it is unset), so
// runs at different scales do not overwrite each other's pictures. The result of mkpath is not
// checked here; a folder that could not be made shows up when saving the image fails.
QString artefact(const QString& name) {
    const QString dir = QString(PLX_SCREENSHOT_DIR) + "/scale" + qEnvironmentVariable("QT_SCALE_FACTOR", "1");
    QDir().mkpath(dir);
    return dir + "/" + name;
}

struct VideoTab : ::testing::Test {
    Settings settings;
    AudioStreamState audio;
    VideoState video;
    test::RecordingMessages messages;
    bool engineBlackAndWhite = false;  // what the engine keeps
    std::vector<bool> set;             // each choice handed to the engine

    VideoTab() {
        settings.Name = "Alice";
        settings.EMail = "alice@example.org";
        video.captureDevice = true;
        video.deviceName = "Fake Cam";
    }
    OptionsMedia media() {
        return {audio.quality, video.captureDevice, video.deviceName};
    }
    OptionsActions actions() {
        OptionsActions a;
        a.blackAndWhite = [this] { return engineBlackAndWhite; };
        a.setBlackAndWhite = [this](bool on) {
            set.push_back(on);
            engineBlackAndWhite = on;
        };
        return a;
    }
    std::unique_ptr<FrmOptions> open(OptionsActions a) {
        auto dlg = std::make_unique<FrmOptions>(settings, media(), messages, std::move(a));
        dlg->tabProperties()->setCurrentIndex(2);
        dlg->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        return dlg;
    }
};

TEST_F(VideoTab, TheOptionsShowTheStoredChoiceAndAChoiceIsSetAtOnce) {
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "stored black and white" : "stored colour");
        engineBlackAndWhite = stored;
        // The fixture lives through both passes, so the first pass's log has to be emptied.
        set.clear();
        auto dlg = open(actions());
        const OptionsControls& c = dlg->controls();
        EXPECT_EQ(c.optBW->isChecked(), stored);
        EXPECT_EQ(c.optColor->isChecked(), !stored);
        EXPECT_TRUE(set.empty());  // showing the choice is not choosing it

        (stored ? c.optColor : c.optBW)->click();
        EXPECT_EQ(set, std::vector<bool>{!stored});
        (stored ? c.optColor : c.optBW)->click();  // already chosen: nothing new
        EXPECT_EQ(set, std::vector<bool>{!stored});
        (stored ? c.optBW : c.optColor)->click();
        // For stored = true the log now reads {false, true}: one entry for each real change and
        // none for the repeated click.
        EXPECT_EQ(set, (std::vector<bool>{!stored, stored}));
        (stored ? c.optColor : c.optBW)->click();
        dlg->close();  // the close box does not take it back
        EXPECT_EQ(engineBlackAndWhite, !stored);

        // This dialog has only the fake engine's flag to learn the last choice from.
        auto next = open(actions());
        EXPECT_EQ(next->controls().optBW->isChecked(), !stored);
        EXPECT_EQ(next->controls().optColor->isChecked(), stored);
    }
}

TEST_F(VideoTab, WithoutTheEngineColourIsShownAndChoosingDoesNoHarm) {
    // Neither callback is set, so the dialog has to fall back to colour and still let the radio
    // button move.
    auto dlg = open(OptionsActions{});
    EXPECT_TRUE(dlg->controls().optColor->isChecked());
    dlg->controls().optBW->click();
    EXPECT_TRUE(dlg->controls().optBW->isChecked());
}

// Compares the three bytes of each pixel. The bound i + 2 keeps reads inside the data: with 7
// bytes, pixels at 0 and 3 are checked and the last byte is ignored. Empty data counts as not
// grey, so a missing picture cannot pass as a grey one.
bool isGrey(const std::vector<std::uint8_t>& rgb) {
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        if (rgb[i] != rgb[i + 1] || rgb[i + 1] != rgb[i + 2]) return false;
    return !rgb.empty();
}

// The options wired as the program wires them, to the engine library capturing its test
// pattern: the frames it delivers and the Self View it draws turn grey and back.
TEST_F(VideoTab, ChoosingBlackAndWhiteGreysTheRealEnginesFramesAndSelfView) {
    // Set before the engine object exists, so the variable is in place whenever the library reads
    // it.
    setenv("PLXENG_SOURCE", "pattern", 1);
    test::PrivateEngine engine;
    ASSERT_TRUE(engine.ok()) << engine.why();
    const EngineFunctions& f = engine.fn();
    test::RecordingSurface selfView;
    const intptr_t capWnd = f.PLXCreateCaptureWindow(selfView.get());
    // The two calls report success in opposite ways: connecting gives non-zero, starting capture
    // gives 0.
    ASSERT_NE(f.PLXDriverConnect(capWnd, 0), 0);
    ASSERT_EQ(f.PLXInitCapture(1, capWnd), 0);
    f.PLXSetCapStatus(1);
    // Waits for the frame number to move on from its value at the call, so the frame examined is
    // one that came after the latest choice. It polls every 10 ms, for 10 s at the longest.
    auto grabbed = [&] {
        std::vector<std::uint8_t> frame(PLX_FRAME_BYTES);
        const std::int32_t number = f.PLXGetFrameNum();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (f.PLXGetFrameNum() == number && std::chrono::steady_clock::now() < deadline) {
            f.PLXGrabFrameNoStop(capWnd);
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(f.PLXGetFrame(1, frame.data(), PLX_FRAME_BYTES), PLX_FRAME_BYTES);
        return frame;
    };

    OptionsActions a;
    a.blackAndWhite = [&] { return blackAndWhite(f); };
    a.setBlackAndWhite = [&](bool on) { setBlackAndWhite(f, on); };
    auto dlg = open(a);
    EXPECT_TRUE(dlg->controls().optColor->isChecked());
    EXPECT_FALSE(isGrey(grabbed()));
    dlg->controls().optBW->click();
    EXPECT_TRUE(isGrey(grabbed()));
    // Read after grabbed() has waited for a new frame, which gives the Self View time to be
    // redrawn too.
    EXPECT_TRUE(isGrey(selfView.rgb));
    dlg->close();
    auto next = open(a);
    EXPECT_TRUE(next->controls().optBW->isChecked());
    next->controls().optColor->click();
    EXPECT_FALSE(isGrey(grabbed()));
    EXPECT_FALSE(blackAndWhite(f));
    // selfView is declared after engine and so destroyed before it; terminating here stops the
    // engine while its drawing surface still exists.
    f.PLXTerminate();
    // The environment belongs to the whole process, so later tests would inherit the setting.
    unsetenv("PLXENG_SOURCE");
}

// Every control of the tab lies whole inside its frame, and each caption fits its control.
TEST_F(VideoTab, RendersWithNothingClipped) {
    for (const bool blackAndWhite : {false, true}) {
        engineBlackAndWhite = blackAndWhite;
        auto dlg = open(actions());
        // Lets pending layout and paint events run before anything is measured.
        QCoreApplication::processEvents();
        QWidget* page = dlg->tabProperties()->widget(2);
        const OptionsControls& c = dlg->controls();
        for (QGroupBox* frame : page->findChildren<QGroupBox*>()) {
            for (QWidget* w : frame->findChildren<QWidget*>()) {
                if (!w->isVisible()) continue;
                // findChildren also returns nested widgets, whose own positions are relative to
                // their parents; mapTo brings them all into the frame's coordinates, the ones
                // contentsRect uses.
                const QRect inFrame(w->mapTo(frame, QPoint(0, 0)), w->size());
                EXPECT_TRUE(frame->contentsRect().contains(inFrame)) << w->objectName().toStdString();
            }
        }
        // The casts give the braced list one element type, which the range-for needs.
        for (QAbstractButton* b : {static_cast<QAbstractButton*>(c.optBW), static_cast<QAbstractButton*>(c.optColor),
                                   static_cast<QAbstractButton*>(c.cmdVidFormat),
                                   static_cast<QAbstractButton*>(c.cmdVidSource)}) {
            // The size hint includes room for the caption, so a smaller button would cut it off.
            EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString();
            EXPECT_GE(b->height(), b->sizeHint().height()) << b->objectName().toStdString();
        }
        const QImage image = dlg->grab().toImage();
        EXPECT_EQ(image.devicePixelRatio(), dlg->devicePixelRatioF());
        EXPECT_TRUE(image.save(artefact(blackAndWhite ? "frmOptions_video_bw.png" : "frmOptions_video.png")));
    }
}

}  // namespace
}  // namespace plx
