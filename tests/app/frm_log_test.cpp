// The Log window over the activity log: power up and down across runs, Clear Log, the
// close box that only hides, and the resize rules.
#include "core/activity_log.h"
#include "app/frm_log.h"
#include "platform/twips.h"
#include "support/fakes.h"

#include <QCloseEvent>
#include <QFile>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using plx::ActivityLog;
using plx::FrmLog;
using Answer = plx::Prompter::Answer;

QStringList fileLines() {
    QFile f(plx::kLogFile);
    if (!f.open(QIODevice::ReadOnly)) return {"<missing>"};
    QStringList lines = QString::fromUtf8(f.readAll()).split("\r\n");
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

QStringList shown(const FrmLog& w) {
    QStringList out;
    for (int i = 0; i < w.lstActivity()->count(); ++i) out << w.lstActivity()->item(i)->text();
    return out;
}

// One run of the program as the start-up and shut-down sequences drive the log.
struct ProgramRun {
    plx::test::ScriptedPrompter prompter;
    ActivityLog log;
    std::unique_ptr<FrmLog> window;
    explicit ProgramRun(const char* stamp) {
        log.setClock([stamp] { return std::string(stamp); });
        window = std::make_unique<FrmLog>(log, prompter);  // loaded before the log is read
        log.load();
        log.addEntry(plx::logtext::kPowerUp);
    }
    void exit() {
        log.addEntry(plx::logtext::kPowerDown);
        window->unload();
    }
};

class FrmLogTest : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(plx::kLogFile); }
};

TEST_F(FrmLogTest, FirstRunShowsPowerUpAndTheFileThenHoldsUpAndDown) {
    ProgramRun run("T1");
    EXPECT_EQ(shown(*run.window), QStringList{"T1: Parlix Power Up"});
    run.exit();
    EXPECT_EQ(fileLines(), (QStringList{"T1: Parlix Power Up", "T1: Parlix Power Down"}));
    EXPECT_TRUE(run.prompter.texts.empty());
}

TEST_F(FrmLogTest, SecondRunShowsTheEarlierLinesFirst) {
    { ProgramRun first("T1"); first.exit(); }
    ProgramRun second("T2");
    EXPECT_EQ(shown(*second.window),
              (QStringList{"T1: Parlix Power Up", "T1: Parlix Power Down", "T2: Parlix Power Up"}));
}

TEST_F(FrmLogTest, ClearLogAskedAndAnswered) {
    struct Case {
        Answer answer;
        QStringList fileAfterExit;
    };
    const Case cases[] = {
        {Answer::Yes, {"T2: Parlix Power Down"}},
        {Answer::No,
         {"T1: Parlix Power Up", "T1: Parlix Power Down", "T2: Parlix Power Up", "T2: Parlix Power Down"}},
    };
    for (const Case& c : cases) {
        QFile::remove(plx::kLogFile);
        { ProgramRun first("T1"); first.exit(); }
        ProgramRun second("T2");
        second.prompter.answers = {c.answer};
        QTest::mouseClick(second.window->cmdClear(), Qt::LeftButton);
        ASSERT_EQ(second.prompter.texts.size(), 1u);
        EXPECT_EQ(second.prompter.texts[0], "Are you sure you want to clear the Activity log?");
        if (c.answer == Answer::Yes) {
            EXPECT_EQ(second.window->lstActivity()->count(), 0);
            // The file keeps every line until the next save.
            EXPECT_EQ(fileLines(),
                      (QStringList{"T1: Parlix Power Up", "T1: Parlix Power Down", "T2: Parlix Power Up"}));
        } else {
            EXPECT_EQ(second.window->lstActivity()->count(), 3);
        }
        second.exit();
        EXPECT_EQ(fileLines(), c.fileAfterExit);
    }
}

TEST_F(FrmLogTest, CloseBoxOnlyHidesAndTheLinesStay) {
    ProgramRun run("T1");
    run.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(run.window.get()));
    EXPECT_FALSE(run.window->close());  // the close is turned into hiding
    EXPECT_FALSE(run.window->isVisible());
    run.log.addEntry("later");
    run.window->show();  // View, Log again
    EXPECT_EQ(shown(*run.window), (QStringList{"T1: Parlix Power Up", "T1: later"}));
    // Entries reach the file as they are made; hiding changes nothing.
    EXPECT_EQ(fileLines(), (QStringList{"T1: Parlix Power Up", "T1: later"}));

    QTest::mouseClick(run.window->cmdClose(), Qt::LeftButton);
    EXPECT_FALSE(run.window->isVisible());
    EXPECT_TRUE(run.window->lstActivity()->count() == 2);
}

TEST_F(FrmLogTest, ExitTimeUnloadClosesForRealAndSavesOnce) {
    ProgramRun run("T1");
    run.window->show();
    run.exit();
    EXPECT_TRUE(run.window->unloaded());
    EXPECT_FALSE(run.window->isVisible());
    EXPECT_EQ(fileLines().size(), 2);
    QFile::remove(plx::kLogFile);
    run.window->unload();  // a second unload does not write again
    EXPECT_FALSE(QFile::exists(plx::kLogFile));
}

TEST_F(FrmLogTest, CaptionsAndControls) {
    ProgramRun run("T1");
    EXPECT_EQ(run.window->windowTitle(), "Parlix Log");
    EXPECT_EQ(run.window->fraActivity()->title(), "Activity");
    EXPECT_EQ(run.window->cmdClear()->text(), "Clear Log");
    EXPECT_EQ(run.window->cmdClose()->text(), "Close");
    EXPECT_EQ(run.window->lstActivity()->objectName(), "lstActivity");
}

TEST_F(FrmLogTest, ResizeRulesAndMinimum) {
    ProgramRun run("T1");
    FrmLog& w = *run.window;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{6000, 4000}, Case{5325, 3315}, Case{9000, 7000}}) {
        w.setWindowTwips(c.width, c.height);
        QTRY_VERIFY(std::abs(w.windowTwipsSize().width() - c.width) <= 30);
        const QSize t = w.windowTwipsSize();
        auto px = [](int tw) { return plx::twips::toPixelsX(tw); };
        auto py = [](int tw) { return plx::twips::toPixelsY(tw); };
        EXPECT_NEAR(w.cmdClear()->y(), py(t.height() - 790), 1);
        EXPECT_EQ(w.cmdClose()->y(), w.cmdClear()->y());
        EXPECT_NEAR(w.cmdClose()->x(), px(t.width() - 1485), 1);
        EXPECT_NEAR(w.fraActivity()->width(), px(t.width() - 390), 1);
        EXPECT_NEAR(w.fraActivity()->height(), py(t.height() - 1135), 1);
        EXPECT_NEAR(w.lstActivity()->width(), px(t.width() - 630), 1);
        EXPECT_NEAR(w.lstActivity()->height(), py(t.height() - 1660), 1);
        // Buttons stay inside the window.
        EXPECT_LE(w.cmdClose()->geometry().right(), w.width());
        EXPECT_LE(w.cmdClear()->geometry().bottom(), w.height());
    }
    // Below 2000 twips in either direction it springs back.
    w.setWindowTwips(800, 900);
    QTest::qWait(50);
    EXPECT_GE(w.windowTwipsSize().width(), 2000 - 15);
    EXPECT_GE(w.windowTwipsSize().height(), 2000 - 15);
}

}  // namespace
