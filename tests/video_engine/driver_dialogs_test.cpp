// The format and source dialogs driven offscreen against the fake camera: what they list,
// the device calls their widgets make, what is kept, and pictures of them.
#include "video_engine/driver_dialogs.h"
#include "video_engine/fake_camera.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace plx::engine {
namespace {

using namespace std::chrono_literals;
using test::FakeCall;
using test::FakeCamera;

// Pictures go into a folder for the scale factor, so runs at different scales do not overwrite
// each other: without the variable, video_format.png lands in scale1.
QString artefact(const QString& name) {
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", "1");
    const QString dir = QString(PLX_SCREENSHOT_DIR) + "/scale" + scale;
    QDir().mkpath(dir);
    return dir + "/" + name;
}

// The wait lets Qt lay out and expose the window before it is grabbed. A failed ASSERT leaves only
// this helper, not the test that called it, and needs the void return type.
void keepPicture(QDialog& dialog, const QString& name) {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QPixmap picture = dialog.grab();
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(artefact(name)));
}

// Keeps the order of the entries, so a test can compare the whole list and then select by index.
QStringList items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

// The dialogs' control widgets are looked up by this name: the id as eight hex digits padded with
// zeros, so brightness, 0x980900, is control_00980900. A name that does not match gives a null
// pointer from findChild.
QString controlName(uint32_t id) { return QStringLiteral("control_%1").arg(id, 8, 16, QChar('0')); }

// Looks for the call anywhere in the record and ignores order and repeats. Tests that care about
// those compare the whole vector.
bool hasCall(const std::vector<FakeCall>& calls, const FakeCall& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// The engine owns the fake camera, and the camera pointer only watches it, so it is good for as
// long as the engine lives. The folder is declared before the engine and therefore removed after
// it. Dialogs are locals of the tests and go before the engine they refer to.
class DriverDialogs : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FakeCamera* camera = nullptr;
    std::unique_ptr<EngineContext> engine;
    intptr_t capWnd = 0;

    std::string settingsFile() const { return (dir.path() + "/plxeng.ini").toStdString(); }

    void SetUp() override {
        auto fake = std::make_unique<FakeCamera>();
        fake->paths = {"/dev/video0", "/dev/video2"};
        fake->cards = {{"/dev/video0", "Fake Cam"}, {"/dev/video2", "Desk Cam"}};
        test::giveFormatsAndControls(*fake);
        // Taken before the pointer is moved into the options, after which fake is empty.
        camera = fake.get();
        EngineOptions options;
        options.ops = std::move(fake);
        options.settingsPath = settingsFile();
        options.dialogs = qtDriverDialogs();
        engine = std::make_unique<EngineContext>(std::move(options));
        capWnd = engine->createCaptureWindow(nullptr);
        // The two calls report success in opposite ways: connecting gives a nonzero value,
        // starting the capture gives 0. A failure here keeps the test body from running.
        ASSERT_NE(engine->driverConnect(capWnd, 0), 0);
        ASSERT_EQ(engine->initCapture(capWnd), 0);
        engine->setCapStatus(true);
        // Forgets the calls made by connecting and starting, so what a test finds in the record
        // comes from its dialog.
        camera->clearCalls();
    }

    // Cuts trailing spaces off the name, so that tests can compare it with the plain text. The
    // check for an empty string comes first because back() must not be called on one.
    std::string deviceName() const {
        char text[80];
        engine->driverGetName(capWnd, text, 80);
        std::string s(text);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    // True once a grab moves the frame number. It tests for a change and not for a larger number,
    // because the count starts again at 0 after 4095.
    bool capturing() {
        int32_t number = engine->frameNumber();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            engine->grabFrame(capWnd);
            if (engine->frameNumber() != number) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
};

TEST_F(DriverDialogs, FormatListsTheCamerasFormatsAndCapturesInTheChosenOne) {
    auto dialog = makeFormatDialog(*engine);
    keepPicture(*dialog, "video_format.png");
    auto* format = dialog->findChild<QComboBox*>("pixelFormat");
    auto* size = dialog->findChild<QComboBox*>("frameSize");
    auto* rate = dialog->findChild<QComboBox*>("frameRate");
    ASSERT_TRUE(format && size && rate);
    EXPECT_EQ(items(format), QStringList({"Automatic (160 x 120, 24-bit colour)", "YUYV 4:2:2 (YUYV)", "RGB3"}));
    EXPECT_EQ(format->currentIndex(), 0);
    EXPECT_FALSE(size->isEnabled());

    format->setCurrentIndex(1);
    EXPECT_EQ(items(size), QStringList({"640 x 480", "320 x 240", "160 x 120", "80 x 60"}));
    EXPECT_EQ(size->currentText(), "160 x 120");  // the smallest that fills a frame
    size->setCurrentIndex(0);
    EXPECT_EQ(items(rate), QStringList({"30 frames a second", "15 frames a second", "5 frames a second"}));
    rate->setCurrentIndex(1);
    keepPicture(*dialog, "video_format_chosen.png");
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>("buttons")->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);

    const std::vector<FakeCall> calls = camera->calls();
    EXPECT_TRUE(hasCall(calls, {VIDIOC_S_FMT, V4L2_PIX_FMT_YUYV, 640, 480}));
    EXPECT_TRUE(hasCall(calls, {VIDIOC_S_PARM, 1, 15}));
    EXPECT_TRUE(capturing());
    const EngineSettings kept = loadEngineSettings(settingsFile());
    EXPECT_EQ(kept.format, (CaptureFormat{V4L2_PIX_FMT_YUYV, 640, 480, 1, 15}));
    EXPECT_EQ(kept.source.device, "/dev/video0");

    // Opened again it shows the choice; Cancel changes nothing.
    auto again = makeFormatDialog(*engine);
    auto* format2 = again->findChild<QComboBox*>("pixelFormat");
    EXPECT_EQ(format2->currentIndex(), 1);
    EXPECT_EQ(again->findChild<QComboBox*>("frameSize")->currentText(), "640 x 480");
    EXPECT_EQ(again->findChild<QComboBox*>("frameRate")->currentText(), "15 frames a second");
    camera->clearCalls();
    format2->setCurrentIndex(2);
    QTest::mouseClick(again->findChild<QDialogButtonBox*>("buttons")->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    EXPECT_TRUE(camera->calls().empty());
    EXPECT_EQ(loadEngineSettings(settingsFile()).format.pixelFormat, V4L2_PIX_FMT_YUYV);

    // Back to the automatic choice: libv4l2 gives RGB24 at the larger picture's size.
    auto third = makeFormatDialog(*engine);
    third->findChild<QComboBox*>("pixelFormat")->setCurrentIndex(0);
    QTest::mouseClick(third->findChild<QDialogButtonBox*>("buttons")->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_TRUE(hasCall(camera->calls(), {VIDIOC_S_FMT, V4L2_PIX_FMT_RGB24, 640, 480}));
    EXPECT_FALSE(loadEngineSettings(settingsFile()).format.chosen());
}

TEST_F(DriverDialogs, SourceSetsTheCamerasControlsLiveAndBackToTheirDefaults) {
    auto dialog = makeSourceDialog(*engine);
    keepPicture(*dialog, "video_source.png");
    auto* which = dialog->findChild<QComboBox*>("camera");
    ASSERT_TRUE(which);
    EXPECT_EQ(items(which), QStringList({"Fake Cam (/dev/video0)", "Desk Cam (/dev/video2)", "Parlix Test Pattern", "None"}));
    EXPECT_EQ(which->currentIndex(), 0);

    auto* brightness = dialog->findChild<QSlider*>(controlName(V4L2_CID_BRIGHTNESS));
    auto* contrast = dialog->findChild<QSlider*>(controlName(V4L2_CID_CONTRAST));
    auto* whiteBalance = dialog->findChild<QCheckBox*>(controlName(V4L2_CID_AUTO_WHITE_BALANCE));
    auto* powerLine = dialog->findChild<QComboBox*>(controlName(V4L2_CID_POWER_LINE_FREQUENCY));
    auto* gain = dialog->findChild<QWidget*>(controlName(V4L2_CID_GAIN));
    ASSERT_TRUE(brightness && contrast && whiteBalance && powerLine && gain);
    EXPECT_EQ(dialog->findChild<QWidget*>(controlName(V4L2_CID_HUE)), nullptr);  // disabled by the driver
    EXPECT_EQ(brightness->minimum(), 0);
    EXPECT_EQ(brightness->maximum(), 255);
    EXPECT_EQ(brightness->value(), 200);
    EXPECT_EQ(contrast->singleStep(), 5);
    EXPECT_TRUE(whiteBalance->isChecked());
    EXPECT_EQ(items(powerLine), QStringList({"Disabled", "50 Hz", "60 Hz"}));
    EXPECT_EQ(powerLine->currentText(), "60 Hz");
    EXPECT_FALSE(gain->isEnabled());  // inactive while the exposure is automatic

    brightness->setValue(90);
    powerLine->setCurrentIndex(0);
    whiteBalance->click();
    const std::vector<FakeCall> live = {{VIDIOC_S_CTRL, V4L2_CID_BRIGHTNESS, 90},
                                        {VIDIOC_S_CTRL, V4L2_CID_POWER_LINE_FREQUENCY, 0},
                                        {VIDIOC_S_CTRL, V4L2_CID_AUTO_WHITE_BALANCE, 0}};
    EXPECT_EQ(camera->calls(), live);
    EXPECT_EQ(camera->control(V4L2_CID_BRIGHTNESS), 90);
    EXPECT_TRUE(camera->controlSetOnCapture());
    EXPECT_TRUE(capturing());  // the capture ran on throughout
    EXPECT_EQ(loadEngineSettings(settingsFile()).controls.at(V4L2_CID_BRIGHTNESS), 90);

    camera->clearCalls();
    QTest::mouseClick(dialog->findChild<QPushButton*>("defaults"), Qt::LeftButton);
    const std::vector<std::pair<uint32_t, int32_t>> defaults = {
        {V4L2_CID_BRIGHTNESS, 128}, {V4L2_CID_CONTRAST, 50},           {V4L2_CID_AUTO_WHITE_BALANCE, 1},
        {V4L2_CID_GAIN, 0},         {V4L2_CID_POWER_LINE_FREQUENCY, 1}, {V4L2_CID_EXPOSURE_AUTO, 3}};
    const EngineSettings kept = loadEngineSettings(settingsFile());
    for (const auto& [id, value] : defaults) {
        EXPECT_TRUE(hasCall(camera->calls(), {VIDIOC_S_CTRL, id, uint32_t(value)})) << std::hex << id;
        EXPECT_EQ(camera->control(id), value) << std::hex << id;
        EXPECT_EQ(kept.controls.at(id), value) << std::hex << id;
    }
    EXPECT_EQ(brightness->value(), 128);
    EXPECT_EQ(powerLine->currentText(), "50 Hz");
    EXPECT_TRUE(whiteBalance->isChecked());
    EXPECT_EQ(camera->calls().size(), defaults.size());  // showing the defaults set nothing more

    // Another camera, then the test pattern, each live.
    which->setCurrentIndex(1);
    EXPECT_EQ(deviceName(), "Desk Cam");
    EXPECT_TRUE(capturing());
    EXPECT_EQ(loadEngineSettings(settingsFile()).source.device, "/dev/video2");
    which->setCurrentIndex(2);
    EXPECT_EQ(deviceName(), "Parlix Test Pattern");
    EXPECT_TRUE(capturing());
    EXPECT_EQ(loadEngineSettings(settingsFile()).source.kind, SourceKind::Pattern);
    EXPECT_FALSE(dialog->findChild<QPushButton*>("defaults")->isEnabled());
    EXPECT_EQ(dialog->findChild<QSlider*>(controlName(V4L2_CID_BRIGHTNESS)), nullptr);
    // And no source at all.
    which->setCurrentIndex(3);
    EXPECT_EQ(loadEngineSettings(settingsFile()).source.kind, SourceKind::None);
    auto reopened = makeSourceDialog(*engine);
    EXPECT_EQ(reopened->findChild<QComboBox*>("camera")->currentText(), "None");
}

TEST_F(DriverDialogs, ASourceGivenAtStartIsToldInWordsNotVariableNames) {
    qputenv("PLXENG_SOURCE", "pattern");
    auto dialog = makeSourceDialog(*engine);
    qunsetenv("PLXENG_SOURCE");
    const QLabel* note = dialog->findChild<QLabel*>("note");
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->text().isEmpty());
    for (const QLabel* label : dialog->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains("PLXENG")) << label->text().toStdString();
}

// The way the program opens them: modal, returning when the user closes them.
TEST_F(DriverDialogs, TheExportedCallsShowModalDialogs) {
    struct Case {
        const char* title;
        std::function<int()> open;
    };
    const Case cases[] = {
        {"Video Format", [this] { return int(engine->videoFormatDialog(capWnd)); }},
        {"Video Source", [this] { return int(engine->videoSourceDialog(capWnd)); }},
    };
    for (const Case& c : cases) {
        QString seen;
        bool modal = false;
        // Queued before the dialog opens, because opening blocks until the dialog closes. The
        // timer fires inside the dialog's own event loop, notes what is shown and closes it, which
        // lets the call return.
        QTimer::singleShot(0, [&] {
            QWidget* shown = QApplication::activeModalWidget();
            if (!shown) return;
            seen = shown->windowTitle();
            modal = shown->isModal();
            static_cast<QDialog*>(shown)->reject();
        });
        // The result is 1 although the dialog was rejected: it says that the dialog was shown, not
        // that the user accepted it.
        EXPECT_EQ(c.open(), 1) << c.title;
        EXPECT_EQ(seen, c.title);
        EXPECT_TRUE(modal) << c.title;
    }
    // A wrong window must be refused before anything opens, as no timer is waiting here to close a
    // dialog.
    EXPECT_EQ(engine->videoFormatDialog(capWnd + 1), 0);  // not the capture window
    EXPECT_EQ(engine->videoSourceDialog(0), 0);
}

TEST_F(DriverDialogs, ThePatternHasOneFormatAndAMissingCameraCanBeChosenAgain) {
    engine->chooseSource({SourceKind::Pattern, ""});
    auto format = makeFormatDialog(*engine);
    EXPECT_FALSE(format->findChild<QComboBox*>("pixelFormat")->isEnabled());
    EXPECT_EQ(format->findChild<QLabel*>("note")->text(),
              "The test pattern has one format: 160 x 120 pixels, 24-bit colour.");
    QTest::mouseClick(format->findChild<QDialogButtonBox*>("buttons")->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(deviceName(), "Parlix Test Pattern");

    engine->chooseSource({SourceKind::Camera, "/dev/video2"});
    camera->unplug("/dev/video2");
    auto source = makeSourceDialog(*engine);
    auto* which = source->findChild<QComboBox*>("camera");
    EXPECT_EQ(items(which), QStringList({"/dev/video2 (not connected)", "Fake Cam (/dev/video0)", "Parlix Test Pattern", "None"}));
    EXPECT_EQ(which->currentIndex(), 0);
    which->setCurrentIndex(1);
    EXPECT_EQ(deviceName(), "Fake Cam");
    EXPECT_TRUE(capturing());
}

}  // namespace
}  // namespace plx::engine
