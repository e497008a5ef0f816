// Renders the main window and the shell's other windows offscreen to PNG files (kept in
// the build directory for people to look at) and checks where the controls sit.
#include "app/frm_about.h"
#include "app/frm_log.h"
#include "core/activity_log.h"
#include "app/frm_main.h"
#include "app/frm_message.h"
#include "app/frm_splash.h"
#include "app/lamp_readout.h"
#include "app/main_toolbar.h"
#include "app/pictures.h"
#include "core/qt_surface.h"
#include "core/engine_binding.h"
#include "media/frm_rates.h"
#include "media/frm_self.h"
#include "platform/twips.h"
#include "core/settings.h"
#include "media/media_state.h"
#include "settings/frm_options.h"
#include "support/fakes.h"

#include <QDir>
#include <QImage>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// One folder per scale factor, so runs at several scales keep their own pictures.
QString artefact(const QString& name) {
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", "1");
    const QString dir = QString(PLX_SCREENSHOT_DIR) + "/scale" + scale;
    QDir().mkpath(dir);
    return dir + "/" + name;
}

// Share of pixels in the rectangle that are clearly red (lit segments).
double redShare(const QImage& image, const QRect& r) {
    int red = 0, all = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            ++all;
            if (c.red() > 180 && c.green() < 120 && c.blue() < 120) ++red;
        }
    return all ? double(red) / all : 0;
}

class Screenshot : public ::testing::Test {
protected:
    plx::Settings settings;
    plx::EngineBinding engine;
    plx::test::RecordingMessages messages;
    plx::test::ScriptedPrompter prompter;
    std::int64_t now = 0;
    std::unique_ptr<plx::FrmMain> main;

    void SetUp() override {
        main = std::make_unique<plx::FrmMain>(settings, engine, messages, prompter, plx::MainWindowActions{});
        main->setSecondClock([this] { return now; });
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        // A call in progress at 12:34 with the microphone open and the camera on.
        main->setCallStateLamps(true);
        main->resetCallDuration();
        for (int i = 0; i < 12 * 60 + 34; ++i) {
            now += 1000;
            main->callDurationSecond();
        }
        main->setMicLamp(true);
        main->setCamLamp(plx::CallIndicators::CamLamp::On);
        main->speakerLamp(true);
    }

    // Checks the resize rules' placement in the client area at the current size.
    void checkPlacement() { checkPlacementOf(true); }
    void checkPlacementOf(bool videoFits) {
        const QSize t = main->windowTwipsSize();
        const QWidget* client = main->client();
        auto centredLeft = [&](const QWidget* w) {
            return plx::twips::toPixelsX((t.width() - plx::twips::fromPixelsX(w->width())) / 2 - 45);
        };
        EXPECT_NEAR(main->readout()->y(), plx::twips::toPixelsY(t.height() - 1710), 1);
        EXPECT_NEAR(main->fraToolbar()->y(), plx::twips::toPixelsY(t.height() - 1335), 1);
        EXPECT_NEAR(main->readout()->x(), centredLeft(main->readout()), 1);
        EXPECT_NEAR(main->fraToolbar()->x(), centredLeft(main->fraToolbar()), 1);
        EXPECT_NEAR(main->pnlVidIn()->x(), centredLeft(main->pnlVidIn()), 1);
        EXPECT_EQ(main->lineFrame()->width(), client->width());
        // Read-out and toolbar lie inside the client area, one above the other; the video
        // panel ends above the read-out.
        for (const QWidget* w : {static_cast<const QWidget*>(main->readout()), static_cast<const QWidget*>(main->fraToolbar())}) {
            EXPECT_GE(w->x(), 0) << w->objectName().toStdString();
            EXPECT_LE(w->geometry().right(), client->width() - 1) << w->objectName().toStdString();
            EXPECT_LE(w->geometry().bottom(), client->height() - 1) << w->objectName().toStdString();
        }
        EXPECT_LE(main->readout()->geometry().bottom(), main->fraToolbar()->y());
        EXPECT_LE(main->pnlVidIn()->geometry().bottom(), main->readout()->y());
        EXPECT_GE(main->pnlVidIn()->y(), main->lineFrame()->geometry().bottom());
        if (videoFits) {
            EXPECT_GE(main->pnlVidIn()->x(), 0);
            EXPECT_LE(main->pnlVidIn()->geometry().right(), client->width() - 1);
        }
    }

    QImage shoot(const QString& name) {
        QCoreApplication::processEvents();
        const QImage image = main->grab().toImage();
        EXPECT_TRUE(image.save(artefact(name))) << name.toStdString();
        return image;
    }

    QRect inWindow(const QWidget* w) const { return QRect(w->mapTo(main.get(), QPoint(0, 0)), w->size()); }
};

TEST_F(Screenshot, NormalSize) {
    main->setZoom(plx::kZoomNormal);
    QTest::qWait(20);
    checkPlacement();
    // The design's client area is 2730 twips wide; the window fits the Normal table size.
    EXPECT_NEAR(main->windowTwipsSize().width(), 2865, 15);
    EXPECT_NEAR(main->windowTwipsSize().height(), 3855, 15);
    const QImage image = shoot("frmMain_normal.png");
    const qreal dpr = image.devicePixelRatio();
    // The pictures are drawn for the window's scale, not scaled up afterwards.
    EXPECT_EQ(main->readout()->imgNum(0)->pixmap().devicePixelRatio(), main->devicePixelRatioF());
    auto scaled = [dpr](QRect r) { return QRect((r.topLeft() * dpr), (r.size() * dpr)); };
    // Lit digits are red; the logo fills the picture with more than one colour.
    for (int i = 0; i < 4; ++i) EXPECT_GT(redShare(image, scaled(inWindow(main->readout()->imgNum(i)))), 0.08) << i;
    const QImage logo = image.copy(scaled(inWindow(main->imgParlixLogo())));
    EXPECT_NE(logo.pixelColor(5, 5), logo.pixelColor(logo.width() / 2, logo.height() / 2));
}

TEST_F(Screenshot, LargeSize) {
    main->setZoom(plx::kZoomLarge);
    QTest::qWait(20);
    checkPlacement();
    EXPECT_NEAR(main->windowTwipsSize().width(), 5265, 15);
    EXPECT_NEAR(main->windowTwipsSize().height(), 5670, 15);
    EXPECT_EQ(main->imgVidIn()->size(), QSize(320, 240));
    shoot("frmMain_large.png");
    // A frame drawn by the engine at the large size.
    QImage frame(160, 120, QImage::Format_RGB888);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) frame.setPixelColor(x, y, QColor(x * 255 / 160, y * 255 / 120, 128));
    PlxSurface* s = main->videoSurface();
    s->show(s->context, frame.constBits(), 160, 120, static_cast<int>(frame.bytesPerLine()));
    main->setLogoVisible(false);
    shoot("frmMain_large_video.png");
}

TEST_F(Screenshot, PortraitSize) {
    main->setZoom(plx::kZoomLarge);
    main->setZoom(plx::kZoomPortrait);
    QTest::qWait(20);
    checkPlacementOf(false);
    EXPECT_NEAR(main->windowTwipsSize().width(), 2865, 15);
    EXPECT_NEAR(main->windowTwipsSize().height(), 5670, 15);
    // The doubled picture is wider than the window: only its middle is seen.
    EXPECT_LT(main->pnlVidIn()->x(), 0);
    EXPECT_GT(main->pnlVidIn()->geometry().right(), main->client()->width());
    shoot("frmMain_portrait.png");
}

TEST_F(Screenshot, IdleReadout) {
    main->setCallStateLamps(false);
    main->resetCallDuration();
    main->setMicLamp(false);
    main->setCamLamp(plx::CallIndicators::CamLamp::Missing);
    main->speakerLamp(false);
    const QImage image = shoot("frmMain_idle.png");
    const qreal dpr = image.devicePixelRatio();
    const QRect digit = inWindow(main->readout()->imgNum(0));
    EXPECT_LT(redShare(image, QRect(digit.topLeft() * dpr, digit.size() * dpr)), 0.01);
}

TEST(Pictures, SharpAtHigherScale) {
    for (qreal dpr : {1.0, 1.5, 2.0, 3.0}) {
        const QPixmap d = plx::pictures::digit(8, dpr);
        EXPECT_EQ(d.devicePixelRatio(), dpr);
        EXPECT_EQ(d.size(), QSize(qRound(plx::pictures::kDigitSize.width() * dpr),
                                  qRound(plx::pictures::kDigitSize.height() * dpr)));
        EXPECT_EQ(d.deviceIndependentSize().toSize(), plx::pictures::kDigitSize);
    }
    // A digit differs from the dark digit and from the other digits.
    const QImage eight = plx::pictures::digit(8, 2).toImage();
    const QImage dark = plx::pictures::digit(-1, 2).toImage();
    const QImage one = plx::pictures::digit(1, 2).toImage();
    EXPECT_NE(eight, dark);
    EXPECT_NE(eight, one);
    plx::pictures::digit(8, 3).save(artefact("digit8_x3.png"));
    plx::pictures::lamp(plx::pictures::Lamp::CamMissing, 3).save(artefact("cam_missing_x3.png"));
    for (int i = 1; i <= plx::pictures::kToolbarPictures; ++i) {
        const QImage pic = plx::pictures::toolbarPicture(i, 2).toImage();
        EXPECT_EQ(pic.size(), QSize(32, 32));
        // Not empty: some pixels are opaque.
        int opaque = 0;
        for (int y = 0; y < pic.height(); ++y)
            for (int x = 0; x < pic.width(); ++x) opaque += pic.pixelColor(x, y).alpha() > 128;
        EXPECT_GT(opaque, 40) << "picture " << i;
    }
}

TEST(OtherWindows, RenderToArtefacts) {
    bool followUp = false;
    plx::MessageWindows messages(followUp, {});
    messages.showInformation("You must enter a name of at least 3 Characters in length.  ");
    messages.showError(
        "Another application is using the Video device or has failed to properly release the Video Capture "
        "device driver.");
    plx::FrmSplash splash;
    plx::FrmAbout about;
    plx::ActivityLog log;
    log.addEntry(plx::logtext::kPowerUp);
    log.addEntry(std::string(plx::logtext::kPlacedCall) + "192.0.2.7");
    plx::test::ScriptedPrompter prompter;
    plx::FrmLog frmLog(log, prompter);
    plx::FrmSelf self;
    plx::FrmRates rates;
    struct Shot {
        QWidget* window;
        const char* file;
    };
    const Shot shots[] = {
        {messages.frmMessage(), "frmMessage.png"}, {messages.frmErrorMsg(), "frmErrorMsg.png"},
        {&splash, "frmSplash.png"},               {&about, "frmAbout.png"},
        {&frmLog, "frmLog.png"},                  {&self, "frmSelf.png"},
        {&rates, "frmRates.png"},
    };
    for (const Shot& s : shots) {
        ASSERT_NE(s.window, nullptr) << s.file;
        s.window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(s.window)) << s.file;
        EXPECT_TRUE(s.window->grab().save(artefact(s.file))) << s.file;
    }
}

// The label among the widget's children that shows exactly this text.
QLabel* labelWithText(QWidget& parent, const char* text) {
    for (QLabel* l : parent.findChildren<QLabel*>())
        if (l->text() == QString::fromUtf8(text)) return l;
    return nullptr;
}

QRect inDialog(const QWidget* w, const QWidget* dialog) { return QRect(w->mapTo(dialog, QPoint(0, 0)), w->size()); }

// Each tab of the Options dialog as the user first sees it: every frame lies whole inside
// its page and every label has the height its text needs at its width.
TEST(OptionsDialog, TabsRenderWhole) {
    plx::Settings settings;
    settings.Name = "Ann Smith";
    settings.EMail = "ann@example.org";
    plx::AudioStreamState audio;
    plx::VideoState video;
    video.captureDevice = true;
    video.deviceName = "Parlix Test Pattern";
    plx::test::RecordingMessages messages;
    const plx::OptionsMedia media{audio.quality, video.captureDevice, video.deviceName};
    plx::FrmOptions dlg(settings, media, messages, plx::OptionsActions{});
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    const char* files[] = {"frmOptions_personal.png", "frmOptions_general.png", "frmOptions_video.png",
                           "frmOptions_audio.png"};
    for (int tab = 0; tab < 4; ++tab) {
        SCOPED_TRACE(files[tab]);
        dlg.tabProperties()->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        QWidget* page = dlg.tabProperties()->widget(tab);
        for (const QGroupBox* box : page->findChildren<QGroupBox*>()) {
            EXPECT_GE(box->y(), 0) << box->title().toStdString();
            EXPECT_LE(box->geometry().bottom(), page->height() - 1) << box->title().toStdString();
            EXPECT_GE(box->height(), box->minimumSizeHint().height()) << box->title().toStdString();
        }
        for (const QLabel* l : page->findChildren<QLabel*>()) {
            const int needed = l->wordWrap() ? l->heightForWidth(l->width()) : l->sizeHint().height();
            EXPECT_GE(l->height(), needed) << l->text().toStdString();
        }
        EXPECT_TRUE(dlg.grab().save(artefact(files[tab])));
    }

    // The audio test's hint sits between its buttons and the progress bar, not under them.
    const auto& c = dlg.controls();
    QLabel* hint = labelWithText(dlg, "Press Record, Talk into your Mic, press Stop then press Play");
    ASSERT_NE(hint, nullptr);
    dlg.tabProperties()->setCurrentIndex(3);
    QCoreApplication::processEvents();
    for (const QWidget* button : {static_cast<QWidget*>(c.cmdAudioRec), static_cast<QWidget*>(c.cmdAudioPlay),
                                  static_cast<QWidget*>(c.cmdAudioStop)})
        EXPECT_LE(inDialog(button, &dlg).bottom(), inDialog(hint, &dlg).top());
    EXPECT_LE(inDialog(hint, &dlg).bottom(), inDialog(c.pbrAudioTest, &dlg).top());

    // The three-character box is sized for three characters, and its label stays on one line.
    dlg.tabProperties()->setCurrentIndex(1);
    QCoreApplication::processEvents();
    QLabel* decline = labelWithText(dlg, "Number of Seconds for Auto-Decline (minumum 10)");
    ASSERT_NE(decline, nullptr);
    const QFontMetrics digits(c.txtAutoDecTime->font());
    EXPECT_LE(c.txtAutoDecTime->width(), digits.horizontalAdvance(QStringLiteral("00000")) + 24);
    EXPECT_GE(c.txtAutoDecTime->width(), digits.horizontalAdvance(QStringLiteral(" 999")));
    EXPECT_LT(decline->height(), 2 * decline->fontMetrics().lineSpacing());
    EXPECT_GE(decline->width(), decline->fontMetrics().horizontalAdvance(decline->text()));
}

// The Self View while the camera is gone: the still picture fills the capture panel, drawn
// for the window's scale, and the camera's last picture is not shown.
TEST(OtherWindows, SelfViewWithoutItsCamera) {
    plx::FrmSelf self;
    self.setStillPicture(&plx::pictures::noCamera);
    self.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&self));
    QImage camera(160, 120, QImage::Format_RGB888);
    camera.fill(QColor(255, 0, 255));
    PlxSurface* s = self.captureSurface();
    s->show(s->context, camera.constBits(), 160, 120, static_cast<int>(camera.bytesPerLine()));
    self.showStill(true);
    QCoreApplication::processEvents();
    const QImage image = self.grab().toImage();
    EXPECT_TRUE(image.save(artefact("frmSelf_no_camera.png")));
    const qreal dpr = image.devicePixelRatio();
    const QWidget* still = self.imgNoCamera();
    ASSERT_TRUE(still->isVisible());
    EXPECT_GE(still->width(), self.pnlCapture()->width() - 8);
    const QRect area(still->mapTo(&self, QPoint(0, 0)) * dpr, still->size() * dpr);
    int magenta = 0, red = 0, light = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            magenta += c.red() > 200 && c.blue() > 200 && c.green() < 60;
            red += c.red() > 180 && c.green() < 120 && c.blue() < 120;
            light += c.lightness() > 200;
        }
    EXPECT_EQ(magenta, 0);
    EXPECT_GT(red, 20);    // the stroke through the camera
    EXPECT_GT(light, 30);  // the words under it
    self.showStill(false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(self.captureArea()->isVisible());
    EXPECT_EQ(self.grab().toImage().pixelColor(area.center()), QColor(255, 0, 255));
}

}  // namespace
