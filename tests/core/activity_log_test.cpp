// The activity log's file: lines read back exactly, CR LF line ends (or the file's own),
// atomic replacement, the message when the file cannot be written (a full disk too), and a
// FIFO in the file's place refused. Runs in a mount namespace of its own (MOUNTNS).
#include "core/activity_log.h"
#include "support/fakes.h"
#include "support/unusable_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using plx::ActivityLog;

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

std::vector<std::string> linesOf(const ActivityLog& log) { return {log.lines().begin(), log.lines().end()}; }

void writeRaw(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

TEST(ActivityLog, EntryIsGeneralDateColonBlankText) {
    ActivityLog log;
    log.setClock([] { return std::string("20/12/2026 06:01:02"); });
    log.addEntry(plx::logtext::kPowerUp);
    log.addEntry(std::string(plx::logtext::kPlacedCall) + "10.0.0.2");
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0], "20/12/2026 06:01:02: Parlix Power Up");
    EXPECT_EQ(log.lines()[1], "20/12/2026 06:01:02: Placed call to 10.0.0.2");
}

TEST(ActivityLog, LineBreaksInAnEntryCannotForgeLines) {
    ActivityLog log;
    log.setClock([] { return std::string("D"); });
    log.addEntry(std::string(plx::logtext::kReceivedCall) + "Eve\r\nD: Parlix Power Down\nx");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "D: Received Call from Eve  D: Parlix Power Down x");
    plx::test::ScriptedPrompter prompter;
    ASSERT_TRUE(log.save(prompter, "plx_forge.log"));
    ActivityLog again;
    again.load("plx_forge.log");
    EXPECT_EQ(linesOf(again), linesOf(log));
}

TEST(ActivityLog, GeneralDateHoldsDateAndTimeOfNow) {
    const std::string text = ActivityLog::generalDate();
    // Short date, a blank, long time: at least one blank and a time with colons or dots.
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find(' '), std::string::npos) << text;
    EXPECT_NE(text.find_first_of(":."), std::string::npos) << text;
    EXPECT_EQ(text.find("\n"), std::string::npos);
}

TEST(ActivityLog, SaveWritesEveryLineWithCrLfInOrder) {
    ActivityLog log;
    log.setClock([] { return std::string("D"); });
    log.addEntry("first");
    log.addEntry("second");
    plx::test::ScriptedPrompter prompter;
    ASSERT_TRUE(log.save(prompter, "plx_order.log"));
    EXPECT_EQ(readAll("plx_order.log"), QByteArray("D: first\r\nD: second\r\n"));
    EXPECT_TRUE(prompter.texts.empty());
}

TEST(ActivityLog, EmptyLogSavesAnEmptyFile) {
    writeRaw("plx_empty.log", "old line\r\n");
    ActivityLog log;
    plx::test::ScriptedPrompter prompter;
    ASSERT_TRUE(log.save(prompter, "plx_empty.log"));
    EXPECT_EQ(readAll("plx_empty.log"), QByteArray());
}

TEST(ActivityLog, LinesReadBackExactlyAsStored) {
    // Lines written under other regional settings, odd characters and a very long line.
    const std::vector<std::string> stored = {
        "12/20/2026 6:01:02 AM: Parlix Power Up",
        "20.12.2026 06:01:02: Received Call from Jörg;Köln",
        "2026-12-20 06:01:02:   leading blanks and trailing  ",
        std::string(5000, 'x'),
        "",
        "tab\there: <b>not markup</b>",
    };
    QByteArray bytes;
    for (const std::string& l : stored) bytes += QByteArray::fromStdString(l) + "\r\n";
    writeRaw("plx_exact.log", bytes);

    ActivityLog log;
    QSignalSpy changed(&log, &ActivityLog::changed);
    log.load("plx_exact.log");
    EXPECT_EQ(linesOf(log), stored);
    EXPECT_GE(changed.count(), 1);

    plx::test::ScriptedPrompter prompter;
    ASSERT_TRUE(log.save(prompter, "plx_exact.log"));
    EXPECT_EQ(readAll("plx_exact.log"), bytes);  // byte for byte the same file again
}

TEST(ActivityLog, LoadAcceptsBareLineFeedsAndAMissingLastLineEnd) {
    writeRaw("plx_lf.log", "one\ntwo\r\nthree");
    ActivityLog log;
    log.load("plx_lf.log");
    EXPECT_EQ(linesOf(log), (std::vector<std::string>{"one", "two", "three"}));
    // The next entry starts a line of its own in the file.
    log.setClock([] { return std::string("D"); });
    log.addEntry("four");
    EXPECT_EQ(readAll("plx_lf.log"), QByteArray("one\ntwo\r\nthree\r\nD: four\r\n"));
}

TEST(ActivityLog, LoadAppendsToWhatIsThere) {
    writeRaw("plx_append.log", "from file\r\n");
    ActivityLog log;
    log.setClock([] { return std::string("D"); });
    log.addEntry("before");
    log.load("plx_append.log");
    EXPECT_EQ(linesOf(log), (std::vector<std::string>{"D: before", "from file"}));
}

TEST(ActivityLog, MissingFileLoadsNothingAndSaysNothing) {
    ActivityLog log;
    log.load("no_such_dir/plx.log");
    log.load("never_written.log");
    EXPECT_TRUE(log.lines().empty());
}

TEST(ActivityLog, SaveReplacesTheFileAtomically) {
    writeRaw("plx_atomic.log", "old 1\r\nold 2\r\n");
    // A reader that opened the old file keeps seeing it whole: the new file is written
    // beside it and renamed over it, never rewritten in place.
    QFile reader("plx_atomic.log");
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));

    ActivityLog log;
    log.setClock([] { return std::string("D"); });
    log.addEntry("new");
    plx::test::ScriptedPrompter prompter;
    ASSERT_TRUE(log.save(prompter, "plx_atomic.log"));

    EXPECT_EQ(reader.readAll(), QByteArray("old 1\r\nold 2\r\n"));
    EXPECT_EQ(readAll("plx_atomic.log"), QByteArray("D: new\r\n"));
    // No temporary file is left beside it.
    const QStringList rest = QDir::current().entryList({"plx_atomic.log*"}, QDir::Files | QDir::Hidden);
    EXPECT_EQ(rest, QStringList{"plx_atomic.log"});
}

TEST(ActivityLog, UnwritableFileShowsTheMessageAndKeepsTheOldFile) {
    // A directory where the file should be: it cannot be replaced.
    ASSERT_TRUE(QDir().mkpath("blocked.log"));
    ActivityLog log;
    log.addEntry("lost");
    plx::test::ScriptedPrompter prompter;
    EXPECT_FALSE(log.save(prompter, "blocked.log"));
    ASSERT_EQ(prompter.texts.size(), 1u);
    const std::string& text = prompter.texts[0];
    EXPECT_EQ(text.rfind("Could not save Log File, ", 0), 0u) << text;
    // "<number> : <description>" follows.
    const std::size_t sep = text.find(" : ");
    ASSERT_NE(sep, std::string::npos) << text;
    const std::string number = text.substr(25, sep - 25);
    EXPECT_FALSE(number.empty());
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << text;
    EXPECT_GT(text.size(), sep + 3) << "description missing: " << text;
    EXPECT_TRUE(QFileInfo("blocked.log").isDir());

    // A file inside a missing directory fails the same way.
    prompter.texts.clear();
    EXPECT_FALSE(log.save(prompter, "missing_dir/plx.log"));
    ASSERT_EQ(prompter.texts.size(), 1u);
    EXPECT_EQ(prompter.texts[0].rfind("Could not save Log File, ", 0), 0u);
}

TEST(ActivityLog, ClearEmptiesTheListButNotTheFile) {
    writeRaw("plx_clear.log", "kept\r\n");
    ActivityLog log;
    log.load("plx_clear.log");
    log.clear();
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(readAll("plx_clear.log"), QByteArray("kept\r\n"));
}

TEST(ActivityLog, AttachedFileGetsEachEntryAsItIsMadeAndKeepsWhatMemoryDrops) {
    writeRaw("plx_attached.log", "old 1\r\nold 2\r\nold 3\r\n");
    ActivityLog log;
    log.setClock([] { return std::string("D"); });
    log.setKeptLimits(3, 1 << 20);
    QSignalSpy added(&log, &ActivityLog::added);
    log.load("plx_attached.log");
    for (const char* text : {"a", "b"}) log.addEntry(text);
    EXPECT_EQ(added.count(), 2);
    // Memory holds the latest three; the file holds everything, in order.
    EXPECT_EQ(linesOf(log), (std::vector<std::string>{"old 3", "D: a", "D: b"}));
    EXPECT_EQ(readAll("plx_attached.log"), QByteArray("old 1\r\nold 2\r\nold 3\r\nD: a\r\nD: b\r\n"));
    // Saving the attached file rewrites nothing.
    plx::test::ScriptedPrompter prompter;
    ASSERT_TRUE(log.save(prompter, "plx_attached.log"));
    EXPECT_EQ(readAll("plx_attached.log"), QByteArray("old 1\r\nold 2\r\nold 3\r\nD: a\r\nD: b\r\n"));

    // A byte limit counts too; the newest entry always stays.
    log.setKeptLimits(100, 8);
    EXPECT_EQ(linesOf(log), (std::vector<std::string>{"D: a", "D: b"}));
    log.addEntry(std::string(50, 'x'));
    EXPECT_EQ(linesOf(log), (std::vector<std::string>{"D: " + std::string(50, 'x')}));

    // Clearing keeps the file until the save, which leaves what came after the clear.
    log.clear();
    log.addEntry("after");
    EXPECT_TRUE(readAll("plx_attached.log").startsWith("old 1\r\n"));
    ASSERT_TRUE(log.save(prompter, "plx_attached.log"));
    EXPECT_EQ(readAll("plx_attached.log"), QByteArray("D: after\r\n"));
    EXPECT_TRUE(prompter.texts.empty());
}

TEST(ActivityLog, LoadReadsOnlyTheLastWholeLines) {
    // Lines that began before the part read stay in the file and out of the list.
    struct Case {
        QByteArray file;
        std::size_t entries, bytes;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"aaaa\r\nbb\r\ncc\r\n", 10, 8, {"bb", "cc"}},     // window starts just after a line end
        {"aaaa\r\nbb\r\ncc\r\n", 10, 7, {"cc"}},           // window starts inside "bb\r\n"
        {"aaaa\r\nbb\r\ncc\r\n", 10, 13, {"bb", "cc"}},    // all but the first byte (found by fuzzing)
        {"aaaa\r\nbb\r\ncc\r\n", 10, 14, {"aaaa", "bb", "cc"}},  // the whole file
        {"aaaa\r\nbb\r\ncc\r\n", 2, 100, {"bb", "cc"}},    // entry limit
        {"aaaa\r\nbb\r\ncc", 10, 6, {"bb", "cc"}},           // no last line end
        {std::string(5000, 'y').c_str() + QByteArray("\r\nend\r\n"), 10, 100, {"end"}},
        {"only", 10, 100, {"only"}},
        {"", 10, 100, {}},
    };
    for (const Case& c : cases) {
        writeRaw("plx_tail.log", c.file);
        ActivityLog log;
        log.setKeptLimits(c.entries, c.bytes);
        log.load("plx_tail.log");
        EXPECT_EQ(linesOf(log), c.expected) << c.file.toStdString() << " / " << c.bytes;
    }
}

TEST(ActivityLog, FailedAppendIsReportedAtSave) {
    ActivityLog log;
    log.load("no_such_dir/plx.log");
    log.addEntry("lost");
    EXPECT_EQ(log.lines().size(), 1u) << "still shown";
    plx::test::ScriptedPrompter prompter;
    EXPECT_FALSE(log.save(prompter, "no_such_dir/plx.log"));
    ASSERT_EQ(prompter.texts.size(), 1u);
    const std::string& text = prompter.texts[0];
    EXPECT_EQ(text.rfind("Could not save Log File, ", 0), 0u) << text;
    EXPECT_NE(text.find(" : "), std::string::npos) << text;
    EXPECT_GT(text.size(), text.find(" : ") + 3) << text;
}

TEST(ActivityLog, EntriesFollowTheLineEndsOfTheFile) {
    struct Case {
        const char* what;
        QByteArray file;  // nullptr-like "<none>": no file at all
        QByteArray expected;
    };
    const Case cases[] = {
        {"bare line feeds", "a\nb\n", "a\nb\nD: x\nD: y\n"},
        {"CR LF", "a\r\nb\r\n", "a\r\nb\r\nD: x\r\nD: y\r\n"},
        {"bare line feeds, last line unended", "a\nb", "a\nb\nD: x\nD: y\n"},
        {"mixed, the last one counts", "a\r\nb\n", "a\r\nb\nD: x\nD: y\n"},
        {"mixed the other way", "a\nb\r\n", "a\nb\r\nD: x\r\nD: y\r\n"},
        {"one line unended", "only", "only\r\nD: x\r\nD: y\r\n"},
        {"empty", "", "D: x\r\nD: y\r\n"},
        {"missing", "<none>", "D: x\r\nD: y\r\n"},
        // The part read holds bare line feeds only; the file began otherwise long ago.
        {"long file read in part", "old\r\n" + QByteArray(300, 'z') + "\n" + QByteArray(20, 'w') + "\n",
         "old\r\n" + QByteArray(300, 'z') + "\n" + QByteArray(20, 'w') + "\nD: x\nD: y\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove("plx_ends.log");
        if (c.file != "<none>") writeRaw("plx_ends.log", c.file);
        ActivityLog log;
        log.setClock([] { return std::string("D"); });
        log.setKeptLimits(100, 64);
        log.load("plx_ends.log");
        log.addEntry("x");
        log.addEntry("y");
        EXPECT_EQ(readAll("plx_ends.log"), c.expected);
    }
    // A cleared log keeps the file's line ends for what comes after the clear.
    writeRaw("plx_ends.log", "a\nb\n");
    ActivityLog log;
    log.setClock([] { return std::string("D"); });
    log.load("plx_ends.log");
    log.clear();
    log.addEntry("after");
    plx::test::ScriptedPrompter prompter;
    ASSERT_TRUE(log.save(prompter, "plx_ends.log"));
    EXPECT_EQ(readAll("plx_ends.log"), QByteArray("D: after\n"));
}

TEST(ActivityLog, FifoInPlaceOfTheFileIsRefusedAndTheSaveSaysSo) {
    const std::string fifo = QDir::current().absoluteFilePath("plx_fifo.log").toStdString();
    ASSERT_TRUE(plx::test::makeFifo(fifo));
    ActivityLog log;
    log.setClock([] { return std::string("D"); });
    EXPECT_TRUE(plx::test::returnsWithoutThePeer(fifo, [&] { log.load(fifo); })) << "load waited on the FIFO";
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(plx::test::returnsWithoutThePeer(fifo, [&] { log.addEntry(plx::logtext::kPowerUp); }));
    EXPECT_EQ(linesOf(log), std::vector<std::string>{"D: Parlix Power Up"}) << "still shown";
    plx::test::ScriptedPrompter prompter;
    bool saved = true;
    EXPECT_TRUE(plx::test::returnsWithoutThePeer(fifo, [&] { saved = log.save(prompter, fifo); }));
    EXPECT_FALSE(saved);
    EXPECT_EQ(prompter.texts, std::vector<std::string>{"Could not save Log File, 5 : Not a regular file"});
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(fifo)));
    EXPECT_FALSE(QFileInfo(QString::fromStdString(fifo)).isFile()) << "the FIFO was replaced";
}

// A save that the disk refuses keeps the old file, byte for byte, and says why.
TEST(ActivityLog, FullDiskKeepsTheOldFileWholeAndSaysWhy) {
    const QString folder = QDir::current().absoluteFilePath("log_disk");
    ASSERT_TRUE(QDir().mkpath(folder));
    plx::test::SmallTmpfs disk(folder.toStdString(), 64);
    ASSERT_TRUE(disk.mounted()) << "mount: " << disk.error() << " (ctest runs this under unshare -rm)";
    const QString file = folder + "/plx.log";
    QByteArray old;
    for (int i = 0; i < 200; ++i) old += "18/12/2026 10:00:" + QByteArray::number(i) + ": Received Call from Ann\r\n";

    struct Fault {
        const char* what;
        std::function<std::shared_ptr<void>()> make;
        const char* description;
    };
    const Fault faults[] = {
        {"full tmpfs", [&] { EXPECT_TRUE(disk.fill()); return std::shared_ptr<void>(); }, "No space left on device"},
        {"tmpfs with one page free", [&] { EXPECT_TRUE(disk.fill(4096)); return std::shared_ptr<void>(); },
         "No space left on device"},
        {"file-size limit", [] { return std::make_shared<plx::test::FileSizeLimit>(1000); }, "File too large"},
    };
    // The list written to a file of its own, and the attached file rewritten after a clear:
    // the entries made after it (more than a page, so that one page free is not enough) stay.
    const auto addEntries = [](ActivityLog& log) {
        for (int i = 0; i < 200; ++i) log.addEntry("Placed call to 10.0.0." + std::to_string(i));
    };
    struct Save {
        const char* what;
        std::function<void(ActivityLog&)> before;  // while there is room
    };
    const Save saves[] = {
        {"whole list to the file", addEntries},
        {"attached file after a clear",
         [&](ActivityLog& log) {
             log.load(file.toStdString());
             log.clear();
             addEntries(log);
         }},
    };
    for (const Fault& fault : faults) {
        for (const Save& save : saves) {
            SCOPED_TRACE(std::string(fault.what) + " / " + save.what);
            QFile::remove(folder + "/filler");
            writeRaw(file, old);
            ActivityLog log;
            log.setClock([] { return std::string("D"); });
            save.before(log);
            const QByteArray before = readAll(file);
            plx::test::ScriptedPrompter prompter;
            bool saved = true;
            {
                const std::shared_ptr<void> active = fault.make();
                saved = log.save(prompter, file.toStdString());
            }
            EXPECT_FALSE(saved);
            EXPECT_EQ(prompter.texts.size(), 1u);
            const std::string text = prompter.texts.empty() ? "" : prompter.texts[0];
            EXPECT_EQ(text.rfind("Could not save Log File, ", 0), 0u) << text;
            EXPECT_NE(text.find(std::string(" : ") + fault.description), std::string::npos) << text;
            EXPECT_EQ(readAll(file).size(), before.size());
            EXPECT_EQ(readAll(file), before);
            EXPECT_EQ(QDir(folder).entryList({"plx.log*"}, QDir::Files | QDir::Hidden), QStringList{"plx.log"});
        }
    }
}

}  // namespace
