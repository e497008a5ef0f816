// The Log window over the activity log: power up and down across runs, Clear Log, the
// close box that only hides, and the resize rules.
#include "core/activity_log.h"
#include "app/frm_log.h"
#include "platform/twips.h"
#include "support/fakes.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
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

// AddressSanitizer keeps freed memory in quarantine: RSS says nothing about ours there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRssMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kRssMeaningful = false;
#else
constexpr bool kRssMeaningful = true;
#endif
#else
constexpr bool kRssMeaningful = true;
#endif

long vmRssKb() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

QByteArray fileHead(qint64 bytes) {
    QFile f(plx::kLogFile);
    return f.open(QIODevice::ReadOnly) ? f.read(bytes) : QByteArray();
}

QByteArray fileTail(qint64 bytes) {
    QFile f(plx::kLogFile);
    if (!f.open(QIODevice::ReadOnly)) return {};
    f.seek(std::max<qint64>(0, f.size() - bytes));
    return f.readAll();
}

// A log of 100 MB, as peers can grow it one busy request at a time: start-up reads only its
// end, the window shows the latest entries, memory stays bounded, and no entry is lost.
TEST_F(FrmLogTest, HundredMegabyteLogShowsItsLatestEntriesAndLosesNone) {
    constexpr qint64 kTarget = qint64{100} << 20;
    const QByteArray first = "19/12/2026 01:00:00: Parlix Power Up\r\n";
    const QByteArray last = "19/12/2026 23:59:59: Parlix Power Down\r\n";
    QByteArray chunk;
    while (chunk.size() < (1 << 20)) chunk += "19/12/2026 12:00:00: Sent busy to :Eve, Nowhere 10.0.0.66\r\n";
    qint64 written = 0;
    {
        QFile out(plx::kLogFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        written += out.write(first);
        while (written < kTarget) written += out.write(chunk);
        written += out.write(last);
    }
    ASSERT_GE(QFileInfo(plx::kLogFile).size(), kTarget);

    const long rssBefore = vmRssKb();
    {
        ProgramRun run("T1");
        run.window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(run.window.get()));
        for (int i = 0; i < 2000; ++i) run.log.addEntry("Sent busy to :Mallory, " + std::to_string(i));
        QTest::qWait(20);
        const long rssAfter = vmRssKb();
        ASSERT_GT(rssBefore, 0);
        if (kRssMeaningful) {
            EXPECT_LT(rssAfter - rssBefore, 100 * 1024) << "RSS grew from " << rssBefore << " kB to " << rssAfter << " kB";
        }

        // The window holds the latest entries only, the newest at the bottom and in view.
        const QStringList items = shown(*run.window);
        EXPECT_LE(static_cast<std::size_t>(items.size()), ActivityLog::kKeptEntries);
        EXPECT_GT(items.size(), 2000);
        EXPECT_EQ(items.last(), "T1: Sent busy to :Mallory, 1999");
        EXPECT_TRUE(items.contains("T1: Parlix Power Up"));
        EXPECT_TRUE(items.contains(QString::fromUtf8(last.chopped(2))));
        const QScrollBar* bar = run.window->lstActivity()->verticalScrollBar();
        EXPECT_EQ(bar->value(), bar->maximum());
        run.exit();
    }

    // Nothing lost: the first entry still opens the file, which then holds everything added.
    EXPECT_EQ(fileHead(first.size()), first);
    const QByteArray tail = fileTail(4096);
    EXPECT_TRUE(tail.endsWith("T1: Sent busy to :Mallory, 1999\r\nT1: Parlix Power Down\r\n")) << tail.right(200).toStdString();
    const qint64 added = QFileInfo(plx::kLogFile).size() - written;
    EXPECT_GT(added, 2000 * 20);
    EXPECT_LT(added, 2000 * 60);
    // The file keeps its lines whole: the old last line and the first one added follow each other.
    EXPECT_NE(fileTail(200000).indexOf(last + "T1: Parlix Power Up\r\n"), -1);
    QFile::remove(plx::kLogFile);
}

}  // namespace
