// Information and error windows, the video-format follow-up, splash and About.
#include "app/about_texts.h"
#include "app/frm_about.h"
#include "app/frm_message.h"
#include "app/frm_splash.h"
#include "core/version.h"
#include "platform/message_box.h"
#include "platform/twips.h"

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using plx::MessageWindow;
using plx::MessageWindows;

// Counts visible windows only, so one that is hidden but not yet deleted does not add to the
// result. A second window opened under the same name would give 2.
int topLevelCount(const QString& name) {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) ++n;
    return n;
}

struct Fixture : ::testing::Test {
    // Declared before windows because members are initialised in declaration order, and windows
    // takes this flag in its constructor. The tests set it after construction and read it back
    // cleared, so it has to be shared with windows rather than copied.
    bool followUp = false;
    int formatDialogs = 0;
    // The callback stands in for opening the video-format dialog and only counts how often it
    // would have opened.
    MessageWindows windows{followUp, [this] { ++formatDialogs; }};
};

TEST_F(Fixture, TwoInformationMessagesLeaveOneWindowWithTheSecondText) {
    windows.showInformation("first");
    windows.showInformation("second");
    ASSERT_NE(windows.frmMessage(), nullptr);
    EXPECT_EQ(windows.frmMessage()->text(), "second");
    EXPECT_EQ(topLevelCount("frmMessage"), 1);
    EXPECT_EQ(windows.frmMessage()->windowTitle(), "Parlix Information");
    EXPECT_FALSE(windows.frmMessage()->isModal());  // the caller goes on at once
}

TEST_F(Fixture, ErrorWindowIsAnotherWindowPlaced200TwipsLower) {
    windows.showInformation("info");
    windows.showError("bad");
    ASSERT_NE(windows.frmErrorMsg(), nullptr);
    MessageWindow& info = *windows.frmMessage();
    MessageWindow& error = *windows.frmErrorMsg();
    EXPECT_EQ(error.windowTitle(), "Parlix Error");
    EXPECT_EQ(error.text(), "bad");
    EXPECT_EQ(info.text(), "info");
    EXPECT_EQ(error.x(), info.x());
    // There are 1440 twips to an inch, so at 96 dpi 200 twips come to about 13.3 pixels. The
    // tolerance of 1 absorbs the rounding.
    EXPECT_NEAR(error.y() - info.y(), plx::twips::toPixelsY(200), 1);
    // Centred: left = (screen width - window width) / 2.
    const QRect screen = info.screen()->geometry();
    // Frame geometry includes the title bar and borders, so the window is centred as the user sees
    // it. Adding screen.x() matters on a desktop with several monitors, where the screen may not
    // start at 0. A 300 pixel frame on a 1920 pixel screen starting at 0 belongs at x = 810.
    EXPECT_NEAR(info.frameGeometry().x(), screen.x() + (screen.width() - info.frameGeometry().width()) / 2, 1);
    EXPECT_NEAR(info.frameGeometry().y(), screen.y() + (screen.height() - info.frameGeometry().height()) / 2, 1);
}

TEST_F(Fixture, WindowsHaveTheirDesignedParts) {
    windows.showInformation("x");
    windows.showError("y");
    for (MessageWindow* w : {windows.frmMessage(), windows.frmErrorMsg()}) {
        EXPECT_EQ(w->cmdOK()->text(), "OK");
        EXPECT_EQ(w->pnlMessage()->objectName(), "pnlMessage");
        // Unlike the centring check, width() and height() leave out the window frame. At 96 dpi
        // the expected size is 298 by 116 pixels.
        EXPECT_NEAR(w->width(), plx::twips::toPixelsX(4470), 1);
        EXPECT_NEAR(w->height(), plx::twips::toPixelsY(1740), 1);
        ASSERT_NE(w->findChild<QLabel*>("imgIcon"), nullptr);
        EXPECT_FALSE(w->findChild<QLabel*>("imgIcon")->pixmap().isNull());
    }
}

// The question boxes and the information and error windows share one look: the same
// window decoration (no minimise or maximise), no sunken panel, the same icons.
TEST_F(Fixture, OneStyleForEveryMessageBox) {
    Qt::WindowFlags questionFlags;
    QImage questionIcon;
    int questionFrames = -1;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        questionFlags = box->windowFlags();
        questionIcon = box->iconPixmap().toImage();
        questionFrames = 0;
        for (const QFrame* f : box->findChildren<QFrame*>())
            if (f->frameShadow() == QFrame::Sunken && f->frameShape() != QFrame::NoFrame) ++questionFrames;
        box->done(QMessageBox::Ok);
    });
    plx::DialogPrompter().ask("question?", plx::Prompter::Buttons::Ok, plx::Prompter::Icon::Information, "Parlix");
    ASSERT_GE(questionFrames, 0) << "the question box was not seen";
    EXPECT_FALSE(questionFlags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

    windows.showInformation("x");
    windows.showError("y");
    for (MessageWindow* w : {windows.frmMessage(), windows.frmErrorMsg()}) {
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_EQ(w->windowFlags(), questionFlags);
        EXPECT_EQ(w->pnlMessage()->frameShape(), QFrame::NoFrame);
        EXPECT_EQ(questionFrames, 0);
    }
    const QImage information = windows.frmMessage()->findChild<QLabel*>("imgIcon")->pixmap().toImage();
    EXPECT_EQ(information, questionIcon);
    const QImage error = windows.frmErrorMsg()->findChild<QLabel*>("imgIcon")->pixmap().toImage();
    EXPECT_FALSE(error.isNull());
    EXPECT_NE(error, information);
}

TEST_F(Fixture, TextIsShownAsPlainText) {
    // A peer's name may carry markup; it must appear literally.
    windows.showInformation("<b>Mallory</b> & <a href='x'>link</a>");
    QLabel* panel = windows.frmMessage()->pnlMessage();
    // QLabel::text() returns the string as it was set, even when it is rendered as rich text. The
    // format check is therefore what proves that the tags are shown literally.
    EXPECT_EQ(panel->textFormat(), Qt::PlainText);
    EXPECT_EQ(panel->text(), "<b>Mallory</b> & <a href='x'>link</a>");
}

TEST_F(Fixture, OkUnloadsAndTheNextMessageLoadsAgain) {
    windows.showInformation("one");
    QTest::mouseClick(windows.frmMessage()->cmdOK(), Qt::LeftButton);
    // QTRY_VERIFY keeps running the event loop while it polls, so the test also passes when the
    // window is deleted some time after the click returns. The pointer must then read null, not
    // dangle.
    QTRY_VERIFY(windows.frmMessage() == nullptr);  // deleted when closed
    windows.showError("e");
    QTest::mouseClick(windows.frmErrorMsg()->cmdOK(), Qt::LeftButton);
    QTRY_VERIFY(windows.frmErrorMsg() == nullptr);
    windows.showInformation("two");
    ASSERT_NE(windows.frmMessage(), nullptr);
    EXPECT_EQ(windows.frmMessage()->text(), "two");
    // followUp stayed false throughout, so neither OK button may have called the callback.
    EXPECT_EQ(formatDialogs, 0);
}

TEST_F(Fixture, FormatFollowUpOpensTheDialogOnce) {
    followUp = true;  // set by the capture check before its message
    windows.showInformation("wrong video format");
    QTest::mouseClick(windows.frmMessage()->cmdOK(), Qt::LeftButton);
    // Checked without waiting: the callback has to run inside the click itself, and the flag has
    // to be cleared by then so that a later OK does not repeat it.
    EXPECT_EQ(formatDialogs, 1);
    EXPECT_FALSE(followUp);
    QTRY_VERIFY(windows.frmMessage() == nullptr);

    windows.showInformation("next");
    QTest::mouseClick(windows.frmMessage()->cmdOK(), Qt::LeftButton);
    EXPECT_EQ(formatDialogs, 1);  // the next OK only closes
    QTRY_VERIFY(windows.frmMessage() == nullptr);
}

TEST_F(Fixture, ErrorOkNeverOpensTheFormatDialog) {
    followUp = true;
    windows.showError("e");
    QTest::mouseClick(windows.frmErrorMsg()->cmdOK(), Qt::LeftButton);
    EXPECT_EQ(formatDialogs, 0);
    // The error window leaves the flag set as well as ignoring it, so the follow-up is still
    // pending for an information window.
    EXPECT_TRUE(followUp);
}

// Here the callback calls back into the same MessageWindows while the OK click is still being
// handled. Closing the first message must not take the new one with it.
TEST(MessageWindowsFollowUp, MessageShownByTheFormatDialogStaysOpen) {
    bool followUp = true;
    // The lambda is created before windows exists, so it captures this pointer by reference and
    // sees the address assigned below. No OK may be clicked before that assignment.
    MessageWindows* self = nullptr;
    MessageWindows windows(followUp, [&self] { self->showInformation("from the dialog"); });
    self = &windows;
    windows.showInformation("wrong format");
    QTest::mouseClick(windows.frmMessage()->cmdOK(), Qt::LeftButton);
    // Runs the event loop for a while so that any deletion left over from the first message takes
    // effect before the checks.
    QTest::qWait(20);
    ASSERT_NE(windows.frmMessage(), nullptr);
    EXPECT_TRUE(windows.frmMessage()->isVisible());
    EXPECT_EQ(windows.frmMessage()->text(), "from the dialog");
}

TEST(Splash, CaptionVersionAndSize) {
    plx::FrmSplash splash;
    EXPECT_EQ(splash.windowTitle(), "Initializing...Please Wait");
    EXPECT_EQ(splash.pnlVersion()->text(), QString("Version ") + plx::kVersionLabel);
    // The line above follows the constant, while this one pins the literal text, so changing
    // kVersionLabel means updating this test too.
    EXPECT_EQ(splash.pnlVersion()->text(), "Version 2.0");
    // 5310 by 3015 twips is 354 by 201 pixels at 96 dpi.
    EXPECT_NEAR(splash.width(), plx::twips::toPixelsX(5310), 1);
    EXPECT_NEAR(splash.height(), plx::twips::toPixelsY(3015), 1);
    // Only the presence of these two labels is checked, not their wording.
    EXPECT_NE(splash.findChild<QLabel*>("lblGsmCredit"), nullptr);
    EXPECT_NE(splash.findChild<QLabel*>("lblOwnership"), nullptr);
}

TEST(About, TextsAndOk) {
    plx::FrmAbout about;
    EXPECT_EQ(about.windowTitle(), "About Parlix");
    EXPECT_EQ(about.titleLine()->text(), "Parlix for Windows 95/NT");
    EXPECT_EQ(about.pnlVersion()->text(), "Version 2.0");
    EXPECT_EQ(about.supportLine()->text(),
              QString("Technical support can be reached by sending E-Mail to ") + plx::about::kSupportAddress);
    EXPECT_EQ(about.cmdClose()->text(), "OK");
    EXPECT_NEAR(about.width(), plx::twips::toPixelsX(3270), 1);
    // At least the designed height: taller when the lines need it.
    EXPECT_GE(about.height(), plx::twips::toPixelsY(3570) - 1);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    // Nothing cut: the logo gets its whole picture, every line its height, all above OK.
    const QLabel* logo = about.findChild<QLabel*>("imgLogo");
    ASSERT_NE(logo, nullptr);
    EXPECT_GE(logo->height(), qRound(logo->pixmap().deviceIndependentSize().height()));
    for (const QLabel* line : about.findChildren<QLabel*>()) {
        SCOPED_TRACE(line->objectName().toStdString());
        if (line != logo) {
            EXPECT_GE(line->height(), line->heightForWidth(line->width()));
        }
        EXPECT_LE(line->geometry().bottom(), about.cmdClose()->geometry().top());
        EXPECT_TRUE(about.rect().contains(line->geometry()));
    }
    QTest::mouseClick(about.cmdClose(), Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());
}

}  // namespace
