// Private profile reads and writes on real files in the test's own config directory.
#include "platform/profile.h"

#include "support/unusable_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace plx::profile;

// Opens without the Text flag, so carriage returns survive and a comparison can tell CRLF from LF.
// A file that cannot be opened yields "<missing>", which keeps it apart from an empty one.
std::string readAll(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
}

// QFile does not create parent directories, so mkpath has to come first. The destructor of f
// flushes and closes, so the text is written out before the caller reads it back. A failed
// assertion leaves this helper only; the calling test runs on.
void writeAll(const std::string& path, const std::string& text) {
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), static_cast<qint64>(text.size()));
}

class Profile : public ::testing::Test {
protected:
    void SetUp() override {
        // The raw file helpers need the full path, while the profile calls take the bare name.
        // Removing the file means that a test starts without it, whatever the previous one wrote.
        path = resolve(name);
        QFile::remove(QString::fromStdString(path));
    }
    // The default "<def>" tells an absent key from one whose value is empty.
    std::string get(const std::string& section, const std::string& key, std::size_t size = 50) {
        return getString(section, key, "<def>", size, name);
    }
    const std::string name = "profile_test.ini";
    std::string path;
};

TEST_F(Profile, BareNamesLiveInTheConfigDirectory) {
    // Copied into a string because unsetenv below may invalidate the pointer that getenv returned.
    // The variable has to be set when the test starts.
    const std::string config = std::getenv("XDG_CONFIG_HOME");
    EXPECT_EQ(resolve("plx.ini"), config + "/parlix/plx.ini");
    EXPECT_EQ(resolve("/tmp/x/plx.ini"), "/tmp/x/plx.ini");
    // Without the variable the directory falls back to .config under HOME. The check is an EXPECT,
    // so a failure still reaches the setenv that restores the variable; the write below resolves
    // the bare name again and must land on the path that SetUp computed.
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(resolve("plx.ini"), std::string(std::getenv("HOME")) + "/.config/parlix/plx.ini");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ASSERT_FALSE(QFile::exists(QString::fromStdString(path)));
    ASSERT_TRUE(writeString("A", "k", "v", name));  // creates the directory
    EXPECT_EQ(readAll(path), "[A]\nk=v\n");
}

TEST_F(Profile, ReadsMatchSectionsAndKeysWithoutCase) {
    // The text mixes LF and CRLF, blanks around a key and inside the brackets of a header, and a
    // section that appears twice in different case. Blanks around names are ignored, but the value
    // starts directly after '=', so "Spaced= 20" reads as " 20". "Extra" is found only if the
    // search goes on past the first Personal block.
    writeAll(path,
             "; comment line\n"
             "[Personal]\r\n"
             "Name=Ann Smith\r\n"
             "  email = a@b.example\n"
             "Blank=\n"
             "Spaced= 20\n"
             "[ Calling ]\n"
             "AutoAccept=True\n"
             "Name=not this one\n"
             "[personal]\n"
             "Extra=second block\n");
    struct {
        const char* section;
        const char* key;
        std::string expected;
    } cases[] = {
        {"Personal", "Name", "Ann Smith"},  // CR of a CRLF line is not part of the value
        {"PERSONAL", "NAME", "Ann Smith"},
        {"personal", "EMail", " a@b.example"},  // as written after '='
        {"Personal", "Blank", ""},
        {"Personal", "Spaced", " 20"},
        {"calling", "autoaccept", "True"},
        {"Calling", "Name", "not this one"},
        {"Personal", "Extra", "second block"},
        {"Personal", "Missing", "<def>"},
        {"Nowhere", "Name", "<def>"},
        {"Personal", "; comment line", "<def>"},
    };
    for (const auto& c : cases) EXPECT_EQ(get(c.section, c.key), c.expected) << c.section << "/" << c.key;
}

// The size leaves room for a terminator as in a C buffer: 100 gives 99 characters and 1 gives
// none. Size 0 also gives none, so the subtraction must not wrap around to a huge length. The
// default obeys the same limit: size 4 turns "default" into "def".
TEST_F(Profile, ValueAndDefaultAreCutToBufferSizeLessOne) {
    writeAll(path, "[S]\nk=" + std::string(120, 'w') + "\n");
    EXPECT_EQ(get("S", "k", 100), std::string(99, 'w'));
    EXPECT_EQ(get("S", "k", 1), "");
    EXPECT_EQ(get("S", "k", 0), "");
    EXPECT_EQ(getString("S", "missing", "default", 4, name), "def");
}

TEST_F(Profile, SizeCountsCharactersAndACutNeverSplitsOne) {
    // "é" is two bytes, "中" three, "😀" four: each is one character.
    writeAll(path, "[S]\nu=abcd\xc3\xa9\xc3\xa9\nw=\xe4\xb8\xad\xf0\x9f\x98\x80x\n"
                   "l=abcd\xe9\xe9\xe9\nm=\xe9\xc3\xa9\xe4\xb8z\n");
    // Size 6 leaves five characters of u: four letters and one "é", six bytes in all. For m, size
    // 4 leaves three: the stray e9, the pair c3 a9, and e4 alone because its sequence is broken.
    // In the literals above, a letter right after a hex escape must not be a hex digit, or it
    // would become part of the escape.
    struct Case { const char* key; std::size_t size; std::string expected; };
    const Case cases[] = {
        {"u", 5, "abcd"},
        {"u", 6, "abcd\xc3\xa9"},
        {"u", 7, "abcd\xc3\xa9\xc3\xa9"},
        {"u", 50, "abcd\xc3\xa9\xc3\xa9"},
        {"w", 2, "\xe4\xb8\xad"},
        {"w", 3, "\xe4\xb8\xad\xf0\x9f\x98\x80"},
        // Not UTF-8 (8-bit text): a byte is a character.
        {"l", 6, "abcd\xe9"},
        // Mixed: a stray byte is one character, a whole sequence another, a broken one a byte each.
        {"m", 3, "\xe9\xc3\xa9"},
        {"m", 4, "\xe9\xc3\xa9\xe4"},
        {"m", 6, "\xe9\xc3\xa9\xe4\xb8z"},
    };
    for (const Case& c : cases) EXPECT_EQ(get("S", c.key, c.size), c.expected) << c.key << " " << c.size;
    // Size 3 leaves two characters, which are four bytes here.
    const std::string def = "\xd0\x96\xd0\x96\xd0\x96";  // "ЖЖЖ"
    EXPECT_EQ(getString("S", "missing", def, 3, name), "\xd0\x96\xd0\x96");
}

TEST_F(Profile, MissingFileGivesTheDefault) {
    EXPECT_EQ(get("S", "k"), "<def>");
}

// A file that is there but cannot be read still holds what the user set: it reads as empty,
// says why once, and neither the document's save nor a one-key write replaces it.
TEST_F(Profile, FileThatCannotBeReadIsNeverSavedOver) {
    const std::string kept = "[Personal]\r\nName=Ann\r\n; a note\r\n";
    writeAll(path, kept);
    ASSERT_TRUE(QFile::setPermissions(QString::fromStdString(path), {}));
    struct Case {
        const char* what;
        std::string file;
        std::string said;
    };
    const Case cases[] = {
        {"no permission", path, "could not read " + path + ": Permission denied"},
        // A regular file whose first read fails.
        {"a read error", "/proc/self/mem", "could not read /proc/self/mem: Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            plx::test::WithoutFileOverride ordinaryUser;
            ASSERT_TRUE(ordinaryUser.ok());
            const int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (probe >= 0) ::close(probe);
            ASSERT_LT(probe, 0) << "mode 000 is readable here";

            ::testing::internal::CaptureStderr();
            Document document(c.file);
            EXPECT_TRUE(document.unreadable());
            EXPECT_EQ(document.getString("Personal", "Name", "<def>", 50), "<def>");
            document.writeString("Personal", "Name", "");
            EXPECT_FALSE(document.save());
            const std::string said = ::testing::internal::GetCapturedStderr();
            EXPECT_NE(said.find("parlix: " + c.said), std::string::npos) << said;
            EXPECT_EQ(said.find("parlix:"), said.rfind("parlix:")) << "said more than once: " << said;

            ::testing::internal::CaptureStderr();
            EXPECT_FALSE(writeString("Personal", "Name", "", c.file));
            ::testing::internal::GetCapturedStderr();
        }
        const QDir dir(QFileInfo(QString::fromStdString(path)).absolutePath());
        EXPECT_EQ(dir.entryList(QDir::Files | QDir::Hidden).filter("profile_test"), QStringList{"profile_test.ini"});
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0u) << "the file was replaced";

    // Readable again, it is read and saved as usual; a missing file is no unreadable one.
    ASSERT_TRUE(QFile::setPermissions(QString::fromStdString(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(readAll(path), kept);
    EXPECT_FALSE(Document(name).unreadable());
    EXPECT_EQ(get("Personal", "Name"), "Ann");
    ASSERT_TRUE(QFile::remove(QString::fromStdString(path)));
    Document first(name);
    EXPECT_FALSE(first.unreadable());
    first.writeString("Personal", "Name", "Bo");
    EXPECT_TRUE(first.save());
    EXPECT_EQ(readAll(path), "[Personal]\nName=Bo\n");
}

// A replaced line takes the spelling of the key from the call, while the section header keeps its
// own. An appended key goes after the last non-blank line of its section, so the blank line before
// [Other] stays a separator. The new section ends its lines in LF, although the line just above it
// ends in CRLF.
TEST_F(Profile, WritesKeepEveryOtherLine) {
    const std::string before =
        "; written by hand\n"
        "[Personal]\n"
        "Name=Old\n"
        "Unknown=keep me\n"
        "\n"
        "[Other]\n"
        "x = 1\n"
        "[Windows]\r\n"
        "WinPosLeft= 5\r\n";
    writeAll(path, before);
    ASSERT_TRUE(writeString("personal", "NAME", "New", name));      // in place
    ASSERT_TRUE(writeString("Personal", "EMail", "e@x.example", name));  // appended to its section
    ASSERT_TRUE(writeString("Windows", "WinPosLeft", " 7", name));  // CRLF line stays CRLF
    ASSERT_TRUE(writeString("Calling", "AutoDecTime", " 20", name));  // new section at the end
    EXPECT_EQ(readAll(path),
              "; written by hand\n"
              "[Personal]\n"
              "NAME=New\n"
              "Unknown=keep me\n"
              "EMail=e@x.example\n"
              "\n"
              "[Other]\n"
              "x = 1\n"
              "[Windows]\r\n"
              "WinPosLeft= 7\r\n"
              "[Calling]\n"
              "AutoDecTime= 20\n");
    EXPECT_EQ(get("Personal", "Name"), "New");
    EXPECT_EQ(get("Windows", "WinPosLeft"), " 7");
}

TEST_F(Profile, NewLinesInACrlfFileEndInCrlf) {
    // With CRLF throughout the file, both an appended key and a new section with its header have
    // to follow suit.
    writeAll(path, "[A]\r\nk=1\r\n");
    ASSERT_TRUE(writeString("A", "j", "2", name));
    ASSERT_TRUE(writeString("B", "x", "3", name));
    EXPECT_EQ(readAll(path), "[A]\r\nk=1\r\nj=2\r\n[B]\r\nx=3\r\n");
    EXPECT_EQ(get("B", "x"), "3");
}

TEST_F(Profile, FileWithoutFinalNewlineGetsItsKeyOnALineOfItsOwn) {
    // Appending directly to this text would give "k=1j=2", so the missing line end has to be added
    // first.
    writeAll(path, "[A]\nk=1");
    ASSERT_TRUE(writeString("A", "j", "2", name));
    EXPECT_EQ(readAll(path), "[A]\nk=1\nj=2\n");
}

TEST_F(Profile, LineBreaksInAValueCannotAddKeys) {
    // Each break character becomes one space, so "\n" leaves one and "\r\n" leaves two. The text
    // that looks like a header stays inside the value of Name.
    ASSERT_TRUE(writeString("Personal", "Name", "Ann\n[Calling]\r\nAutoAccept=True", name));
    EXPECT_EQ(get("Calling", "AutoAccept"), "<def>");
    EXPECT_EQ(get("Personal", "Name", 100), "Ann [Calling]  AutoAccept=True");
}

TEST_F(Profile, WriteIntoAnUnwritableDirectoryFails) {
    // A regular file stands where a parent directory is needed, so creating the path fails even
    // for a user whom permission bits would not stop.
    const std::string blocked = resolve("blocked") + "/sub";
    writeAll(resolve("blocked"), "a file where a directory should be");
    EXPECT_FALSE(writeString("A", "k", "v", blocked + "/x.ini"));
}

TEST_F(Profile, ReplaceIsAtomicLeavingNoTemporaryFiles) {
    ASSERT_TRUE(writeString("A", "k", "1", name));
    ASSERT_TRUE(writeString("A", "k", "2", name));
    const QDir dir(QFileInfo(QString::fromStdString(path)).absolutePath());
    // Hidden files are listed too, so a temporary whose name starts with a dot would also show up.
    EXPECT_EQ(dir.entryList(QDir::Files | QDir::Hidden).filter("profile_test"), QStringList{"profile_test.ini"});
    EXPECT_EQ(readAll(path), "[A]\nk=2\n");
}

TEST(ProfileDocument, TextIsTheFileAsRead) {
    const char* texts[] = {"", "[A]\nk=v\n", "[A]\r\nk=v\r\n", "\n\n", "no newline at the end", "x\n\ny\n"};
    for (const char* t : texts) {
        const std::string text = t;
        // The only change allowed is a line end added to an unfinished last line; empty text stays
        // empty. The empty() test comes first because back() on an empty string is undefined.
        const std::string ended = text.empty() || text.back() == '\n' ? text : text + "\n";
        EXPECT_EQ(Document::fromText(text).text(), ended) << text;
    }
}

TEST_F(Profile, WritesInMemoryGiveWhatWritesOneByOneGive) {
    struct Write { const char* section; const char* key; const char* value; };
    // The list repeats keys on purpose: "new"/"K" must hit the key that "New"/"k" created earlier
    // in the same run, and one value holds a line break.
    const Write writes[] = {
        {"Personal", "Name", "Ann"},    {"personal", "EMAIL", "a@b"},  {"New", "k", "1"},
        {"Personal", "Name", "Ann 2"},  {"new", "K", "2"},             {"Other", "x", "line\nbreak"},
        {"Windows", "Left", " 5"},
    };
    // Besides an empty file there are CRLF lines with names in other case, a doubled section, and
    // a last header without a line end.
    const char* starts[] = {
        "",
        "; notes\n[Personal]\nName=Old\nUnknown=keep\n\n[Other]\nx = 1\n",
        "[PERSONAL]\r\nname=Old\r\n[windows]\r\nleft=0\r\n",
        "[Personal]\nName=a\n[Personal]\nName=b\n[New]",
    };
    for (const char* start : starts) {
        SCOPED_TRACE(start);
        writeAll(path, start);
        // The document has to be built while the file still holds the start text, before the
        // direct writes change it. Later the start text is put back before save(), so a save that
        // wrote nothing could not pass by finding the earlier result.
        Document document(name);
        for (const Write& w : writes) document.writeString(w.section, w.key, w.value);
        for (const Write& w : writes) ASSERT_TRUE(writeString(w.section, w.key, w.value, name));
        const std::string oneByOne = readAll(path);
        EXPECT_EQ(document.text(), oneByOne);
        writeAll(path, start);
        ASSERT_TRUE(document.save());
        EXPECT_EQ(readAll(path), oneByOne);
        EXPECT_EQ(document.getString("personal", "name", "", 50), "Ann 2");
    }
}

TEST_F(Profile, StaleTemporariesAreRemovedOthersKept) {
    writeAll(path, "[A]\nk=1\n");
    const QDir dir(QFileInfo(QString::fromStdString(path)).absolutePath());
    // Two of the five names count as temporaries: the profile's own file name, a dot and six
    // letters or digits. A shorter suffix, a further extension or another profile's name keeps a
    // file.
    for (const char* n : {"profile_test.ini.Ab12Cd", "profile_test.ini.zzzzzz", "profile_test.ini.old",
                          "profile_test.ini.Ab12Cd.x", "plx.ini.Ab12Cd"})
        writeAll(dir.filePath(n).toStdString(), "half");
    EXPECT_EQ(removeStaleTemporaries(name), 2);
    QStringList left = dir.entryList({"*.ini*"}, QDir::Files);
    // The comparison below depends on order.
    left.sort();
    EXPECT_EQ(left, (QStringList{"plx.ini.Ab12Cd", "profile_test.ini", "profile_test.ini.Ab12Cd.x",
                                 "profile_test.ini.old"}));
    // A missing directory counts as nothing to remove.
    EXPECT_EQ(removeStaleTemporaries("/nonexistent/dir/x.ini"), 0);
}

}  // namespace
