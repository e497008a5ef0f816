// Loading and saving the settings variables through the real settings file.
#include "core/settings.h"

#include "platform/profile.h"
#include "support/unusable_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using plx::Settings;

std::string settingsPath() { return plx::profile::resolve(plx::kSettingsFile); }

// Returns the file's raw bytes, line ends included. The marker "<missing>" tells a file that
// cannot be opened from an empty one, which gives "".
std::string readFile() {
    QFile f(QString::fromStdString(settingsPath()));
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
}

// Makes the folder first, as it may not exist yet when no save has run. A failed ASSERT leaves
// only this helper, not the test that called it.
void writeFile(const std::string& text) {
    QDir().mkpath(QFileInfo(QString::fromStdString(settingsPath())).absolutePath());
    QFile f(QString::fromStdString(settingsPath()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), static_cast<qint64>(text.size()));
}

class SettingsStore : public ::testing::Test {
protected:
    // Each test starts without a settings file, whatever the one before it left; removing a file
    // that is not there does no harm.
    void SetUp() override { QFile::remove(QString::fromStdString(settingsPath())); }
};

TEST_F(SettingsStore, FirstRunGivesTheDefaults) {
    const Settings s = plx::loadSettings();
    EXPECT_EQ(s.Name, "");
    EXPECT_EQ(s.EMail, "");
    EXPECT_EQ(s.Location, "");
    EXPECT_EQ(s.Comment, "");
    EXPECT_TRUE(s.ShowOnList);
    EXPECT_EQ(s.DirAddress, "") << "no directory until the user names one";
    EXPECT_EQ(s.DirPort, 2010);
    EXPECT_FALSE(s.AutoAccept);
    EXPECT_FALSE(s.SendWelcome);
    EXPECT_EQ(s.WelcomeMsg, "Thank you for calling me on Parlix.");
    EXPECT_EQ(s.AutoDecTime, 20);
    EXPECT_FALSE(s.SaveWinPos);
    EXPECT_EQ(s.WinPosLeft, 0);
    EXPECT_EQ(s.WinPosTop, 0);
    EXPECT_TRUE(s.MoveAllWin);
    EXPECT_TRUE(s.RememberWin);
    EXPECT_TRUE(s.SelfViewOn);
    EXPECT_FALSE(s.ChatToolOn);
    EXPECT_FALSE(s.DataRatesOn);
    EXPECT_TRUE(s.OpenRouterPorts);
    // With nothing stored: low delay, and both volumes in the middle (Low would mute).
    EXPECT_TRUE(s.LowDelay);
    EXPECT_EQ(s.MicVolume, plx::kVolumeMiddle);
    EXPECT_EQ(s.SpeakerVolume, plx::kVolumeMiddle);
    EXPECT_FALSE(s.OnlyPrivate) << "a plain peer is still called unless the user says otherwise";
    // Push to talk as it always was: no open microphone, no clean-up.
    EXPECT_FALSE(s.HandsFree);
    EXPECT_FALSE(s.CleanPushToTalk);
    EXPECT_TRUE(s.Wideband) << "offered wherever the library has it";
    EXPECT_EQ(readFile(), "<missing>") << "loading writes nothing";
}

// One key's line as found in the file, and what it must load as.
struct ReadCase {
    const char* section;
    const char* line;
    // Shown only when the case fails, as the reason for the expected value.
    const char* what;
    std::function<bool(const Settings&)> holds;
};

// GoogleTest finds this by its name and argument type. Without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << "[" << c.section << "] " << c.line; }

// WithParamInterface adds just the parameter, so the fixture keeps SettingsStore's SetUp;
// TestWithParam would bring in a second Test base.
class SettingsConversions : public SettingsStore, public ::testing::WithParamInterface<ReadCase> {};

// The file holds a single section with a single key, so the value under test cannot be affected by
// other lines.
TEST_P(SettingsConversions, ValueLoadsAsExpected) {
    const ReadCase& c = GetParam();
    writeFile(std::string("[") + c.section + "]\n" + c.line + "\n");
    EXPECT_TRUE(c.holds(plx::loadSettings())) << c.line << ": " << c.what;
}

// The cases fix the reading rules. A flag is true when its text contains "True" in that exact
// case. A number takes its leading digits after any blanks, so "2011x" gives 2011, and text
// without digits gives 0; a port above 65535 leaves the default 2010. Text loses trailing blanks
// but keeps leading ones, and a comment is cut to 49 characters. The generated names use the index
// because test names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Keys, SettingsConversions,
    ::testing::Values(
        ReadCase{"Calling", "AutoAccept=true", "lower case is not the word", [](const Settings& s) { return !s.AutoAccept; }},
        ReadCase{"Calling", "AutoAccept=IsTrueish", "contains the word", [](const Settings& s) { return s.AutoAccept; }},
        ReadCase{"Calling", "AutoAccept= True ", "blanks around the word", [](const Settings& s) { return s.AutoAccept; }},
        ReadCase{"Personal", "ShowOnList=False", "saved false", [](const Settings& s) { return !s.ShowOnList; }},
        ReadCase{"Personal", "ShowOnList=", "empty is false", [](const Settings& s) { return !s.ShowOnList; }},
        ReadCase{"Windows", "SelfViewOn=yes", "any other word is false", [](const Settings& s) { return !s.SelfViewOn; }},
        ReadCase{"Personal", "DirPort=2010", "plain number", [](const Settings& s) { return s.DirPort == 2010; }},
        ReadCase{"Personal", "DirPort=2011x", "leading number", [](const Settings& s) { return s.DirPort == 2011; }},
        ReadCase{"Personal", "DirPort=port", "not a number", [](const Settings& s) { return s.DirPort == 0; }},
        ReadCase{"Personal", "DirPort=", "empty", [](const Settings& s) { return s.DirPort == 0; }},
        ReadCase{"Personal", "DirPort=99999", "beyond 16 bits keeps the default", [](const Settings& s) { return s.DirPort == 2010; }},
        ReadCase{"Calling", "AutoDecTime= 20", "saved form", [](const Settings& s) { return s.AutoDecTime == 20; }},
        ReadCase{"Calling", "AutoDecTime=   7 ", "blanks trimmed", [](const Settings& s) { return s.AutoDecTime == 7; }},
        ReadCase{"Windows", "WinPosLeft=-120", "negative position", [](const Settings& s) { return s.WinPosLeft == -120; }},
        ReadCase{"Windows", "WinPosTop= 4500", "saved position", [](const Settings& s) { return s.WinPosTop == 4500; }},
        ReadCase{"Windows", "WinPosTop=-", "sign alone", [](const Settings& s) { return s.WinPosTop == 0; }},
        ReadCase{"Personal", "Name=Ann   ", "trailing blanks dropped", [](const Settings& s) { return s.Name == "Ann"; }},
        ReadCase{"Personal", "Name=", "empty name", [](const Settings& s) { return s.Name.empty(); }},
        ReadCase{"Personal", "Location= Room 3", "leading blank kept", [](const Settings& s) { return s.Location == " Room 3"; }},
        ReadCase{"Personal", "Comment=0123456789012345678901234567890123456789012345678901234",
                 "cut to 49", [](const Settings& s) { return s.Comment == "0123456789012345678901234567890123456789012345678"; }},
        ReadCase{"Personal", "DirAddress=dir.example.net", "directory host", [](const Settings& s) { return s.DirAddress == "dir.example.net"; }},
        ReadCase{"calling", "welcomemsg=Hi", "case of section and key", [](const Settings& s) { return s.WelcomeMsg == "Hi"; }}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return "case" + std::to_string(info.index); });

// The port is written bare, while AutoDecTime and the window positions keep a place for the sign:
// 20 becomes " 20" and -15 becomes "-15". The line breaks around each search text make it match a
// whole line, so a longer number or key cannot pass.
TEST_F(SettingsStore, SavedFileHoldsTheNumbersInTheirForms) {
    Settings s;
    plx::saveSettings(s, {});
    const std::string file = readFile();
    EXPECT_NE(file.find("\nDirPort=2010\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\nAutoDecTime= 20\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\nWinPosLeft= 0\n"), std::string::npos) << file;
    s.WinPosTop = -15;
    plx::saveSettings(s, {});
    EXPECT_NE(readFile().find("\nWinPosTop=-15\n"), std::string::npos) << "no blank before a minus";
}

TEST_F(SettingsStore, SavedFileListsEveryKeyInTableOrder) {
    Settings s;
    s.Name = "Ann";
    plx::saveSettings(s, {true, false, true});
    EXPECT_EQ(readFile(),
              "[Personal]\n"
              "Name=Ann\n"
              "EMail=\n"
              "Location=\n"
              "Comment=\n"
              "ShowOnList=True\n"
              "DirAddress=\n"
              "DirPort=2010\n"
              "[Calling]\n"
              "AutoAccept=False\n"
              "SendWelcome=False\n"
              "WelcomeMsg=Thank you for calling me on Parlix.\n"
              "AutoDecTime= 20\n"
              "[Windows]\n"
              "SaveWinPos=False\n"
              "WinPosLeft= 0\n"
              "WinPosTop= 0\n"
              "MoveAllWin=True\n"
              "RememberWin=True\n"
              "SelfViewOn=True\n"
              "ChatToolOn=False\n"
              "DataRatesOn=True\n"
              "[Network]\n"
              "OpenRouterPorts=True\n"
              "[Audio]\n"
              "LowDelay=True\n"
              "MicVolume=5\n"
              "SpeakerVolume=5\n"
              "HandsFree=False\n"
              "CleanPushToTalk=False\n"
              "Wideband=True\n"
              "[Privacy]\n"
              "OnlyPrivate=False\n"
              "[Video]\n"
              "MaxKbps=1000\n");
}

// The flags in Settings are set to true, true and false, yet what is saved must follow the
// visibility argument instead.
TEST_F(SettingsStore, ToolWindowFlagsComeFromWhatIsVisible) {
    Settings s;
    s.SelfViewOn = true;
    s.ChatToolOn = true;
    s.DataRatesOn = false;
    // None visible, then each window alone: two flags swapped on the way to the file would show in
    // at least one case.
    const struct {
        plx::ToolWindowsVisible visible;
    } cases[] = {{{false, false, false}}, {{true, false, false}}, {{false, true, false}}, {{false, false, true}}};
    for (const auto& c : cases) {
        plx::saveSettings(s, c.visible);
        const Settings back = plx::loadSettings();
        EXPECT_EQ(back.SelfViewOn, c.visible.selfView);
        EXPECT_EQ(back.ChatToolOn, c.visible.chat);
        EXPECT_EQ(back.DataRatesOn, c.visible.dataRates);
    }
}

TEST_F(SettingsStore, LongWelcomeMessageComesBackAs99Characters) {
    Settings s;
    s.WelcomeMsg = std::string(60, 'a') + std::string(60, 'b');
    s.Name = std::string(70, 'n');
    plx::saveSettings(s, {});
    const Settings back = plx::loadSettings();
    // 99 characters are the 60 a's and the first 39 b's, so the cut falls inside the second run.
    // The name has a shorter limit: 70 n's come back as 49. The test sees only the round trip, not
    // whether saving or loading makes the cut.
    EXPECT_EQ(back.WelcomeMsg, s.WelcomeMsg.substr(0, 99));
    EXPECT_EQ(back.Name, std::string(49, 'n'));
}

TEST_F(SettingsStore, UnknownLinesAndSectionsSurviveASave) {
    writeFile("; my notes\n"
              "[Personal]\n"
              "Name=Old\n"
              "Nickname=Bee\n"
              "[Plugins]\n"
              "Enabled=1\n"
              "\n"
              "[Windows]\n"
              "Theme=dark\n");
    Settings s = plx::loadSettings();
    EXPECT_EQ(s.Name, "Old");
    s.Name = "New";
    plx::saveSettings(s, {});
    const std::string file = readFile();
    for (const char* kept : {"; my notes\n", "Nickname=Bee\n", "[Plugins]\nEnabled=1\n", "Theme=dark\n"})
        EXPECT_NE(file.find(kept), std::string::npos) << kept << " lost from:\n" << file;
    // Name is replaced where it stood and Nickname still follows it directly. Keys the section
    // lacked, such as EMail, therefore have to be added after the existing lines, not between
    // them.
    EXPECT_NE(file.find("[Personal]\nName=New\nNickname=Bee\n"), std::string::npos) << file;
    EXPECT_EQ(file.find("Name=Old"), std::string::npos);
}

TEST_F(SettingsStore, EveryKeyRoundTrips) {
    Settings s;
    s.Name = "Ann Smith";
    s.EMail = "ann@example.org";
    s.Location = "Lab 2";
    s.Comment = "Back at ten; ask for Bob";
    s.ShowOnList = false;
    s.DirAddress = "10.0.0.7";
    s.DirPort = 2020;
    s.AutoAccept = true;
    s.SendWelcome = true;
    s.WelcomeMsg = "Hello = there [friend]";
    s.AutoDecTime = 45;
    s.SaveWinPos = true;
    s.WinPosLeft = -300;
    s.WinPosTop = 32767;
    s.MoveAllWin = false;
    s.RememberWin = false;
    s.OpenRouterPorts = false;
    s.LowDelay = false;
    s.MicVolume = 0;
    s.SpeakerVolume = 10;
    s.OnlyPrivate = true;
    s.HandsFree = true;
    s.CleanPushToTalk = true;
    plx::saveSettings(s, {false, true, true});
    const Settings b = plx::loadSettings();
    EXPECT_EQ(b.Name, s.Name);
    EXPECT_EQ(b.EMail, s.EMail);
    EXPECT_EQ(b.Location, s.Location);
    EXPECT_EQ(b.Comment, s.Comment);
    EXPECT_EQ(b.ShowOnList, s.ShowOnList);
    EXPECT_EQ(b.DirAddress, s.DirAddress);
    EXPECT_EQ(b.DirPort, s.DirPort);
    EXPECT_EQ(b.AutoAccept, s.AutoAccept);
    EXPECT_EQ(b.SendWelcome, s.SendWelcome);
    EXPECT_EQ(b.WelcomeMsg, s.WelcomeMsg);
    EXPECT_EQ(b.AutoDecTime, s.AutoDecTime);
    EXPECT_EQ(b.SaveWinPos, s.SaveWinPos);
    EXPECT_EQ(b.WinPosLeft, s.WinPosLeft);
    EXPECT_EQ(b.WinPosTop, s.WinPosTop);
    EXPECT_EQ(b.MoveAllWin, s.MoveAllWin);
    EXPECT_EQ(b.RememberWin, s.RememberWin);
    EXPECT_EQ(b.OpenRouterPorts, s.OpenRouterPorts);
    EXPECT_EQ(b.LowDelay, s.LowDelay);
    EXPECT_EQ(b.MicVolume, s.MicVolume);
    EXPECT_EQ(b.SpeakerVolume, s.SpeakerVolume);
    EXPECT_EQ(b.OnlyPrivate, s.OnlyPrivate);
    EXPECT_EQ(b.HandsFree, s.HandsFree);
    EXPECT_EQ(b.CleanPushToTalk, s.CleanPushToTalk);
    EXPECT_FALSE(b.SelfViewOn);
    EXPECT_TRUE(b.ChatToolOn);
    EXPECT_TRUE(b.DataRatesOn);
    // A second save of what was loaded changes nothing.
    const std::string first = readFile();
    plx::saveSettings(b, {false, true, true});
    EXPECT_EQ(readFile(), first);
}

// Repeats a UTF-8 character.
std::string times(int n, const std::string& character) {
    std::string out;
    for (int i = 0; i < n; ++i) out += character;
    return out;
}

// A character here is a whole code point. Forty three-byte characters take 120 bytes, so a limit
// of 49 bytes would cut a name that must survive. The four-byte emoji also takes two UTF-16 units,
// so 49 of them are 98 units in a QString, and counting those would cut the location short.
TEST_F(SettingsStore, TextLimitsCountCharactersNotBytes) {
    // Two, three and four bytes a character in UTF-8.
    for (const std::string ch : {"Ж", "中", "😀"}) {
        SCOPED_TRACE(ch);
        Settings s;
        s.Name = times(40, ch);            // the longest name the Options dialog takes
        s.Location = times(49, ch);        // the buffer's whole length
        s.Comment = times(50, ch);         // one past it
        s.WelcomeMsg = times(99, ch);
        // The one-byte "a" shifts the wider characters off their usual byte positions. The total
        // is 61 characters, and the limit of 49 leaves the "a" and 48 of the others.
        s.DirAddress = "a" + times(60, ch);
        plx::saveSettings(s, {});
        const std::string file = readFile();
        // The name must stand in the file as its own UTF-8 bytes, with no escapes.
        EXPECT_NE(file.find("\nName=" + s.Name + "\n"), std::string::npos) << "stored as plain UTF-8";
        const Settings back = plx::loadSettings();
        EXPECT_EQ(back.Name, s.Name);
        EXPECT_EQ(back.Location, s.Location);
        EXPECT_EQ(back.Comment, times(49, ch));
        EXPECT_EQ(back.WelcomeMsg, s.WelcomeMsg);
        EXPECT_EQ(back.DirAddress, "a" + times(48, ch));

        // The 99 characters above fitted exactly; 120 must be cut to the same 99, again without
        // splitting a character.
        s.WelcomeMsg = times(120, ch);
        plx::saveSettings(s, {});
        EXPECT_EQ(plx::loadSettings().WelcomeMsg, times(99, ch));
    }
}

// The starting files of the byte-for-byte comparison: what a user's plx.ini may look like.
const char* const kStartingFiles[] = {
    "",
    "[Personal]\nName=Ann\n",
    "; my notes\n[Personal]\nName=Old\nNickname=Bee\n[Plugins]\nEnabled=1\n\n[Windows]\nTheme=dark\n",
    "[personal]\r\nNAME=Ann\r\nemail=a@b.example\r\n[CALLING]\r\nautoaccept=true\r\n",
    "[Windows]\nSelfViewOn=True\n[Personal]\nDirPort=2011\n[Calling]\nWelcomeMsg=Hi\n",
    "[Personal]\nName=one\n[Personal]\nName=two\nComment=second block\n",
    "stray line\n = \n[ Personal ]\n  Name = spaced\n;Name=commented\n[Extra]\nk=v",
    "[Personal]\nName=\xff\xfe not UTF-8\nLocation=\xe4\xb8\n\n\n[Audio]\nDevice=pulse\n[Network]\nPort=2000\n",
    "[Calling]\n[Windows]\n[Personal]\n",
};

// Runs two ways of writing on copies of the same starting file: one writeString call for each
// entry, and a single saveSettings. The results must agree to the byte, including repeated
// sections, CRLF line ends, stray lines and bytes that are not valid UTF-8.
TEST_F(SettingsStore, OneSaveWritesWhatKeyByKeyWritesWould) {
    Settings s;
    s.Name = "Zoë Example";
    s.Comment = "Back at ten; ask = for Bob";
    s.WelcomeMsg = "Hello\nthere";  // a line break cannot make a line of its own
    s.WinPosLeft = -300;
    s.DirPort = 2012;
    const plx::ToolWindowsVisible visible{true, false, true};
    const std::string keyByKey = plx::profile::resolve("key_by_key.ini");
    for (const char* start : kStartingFiles) {
        SCOPED_TRACE(start);
        writeFile(start);
        // QFile::copy does not overwrite, so the copy from the previous round has to go first.
        QFile::remove(QString::fromStdString(keyByKey));
        // Copied before saveSettings changes plx.ini, so that both ways begin from the same bytes.
        QFile::copy(QString::fromStdString(settingsPath()), QString::fromStdString(keyByKey));
        // The entries are built from the same settings and visibility as the single save, so a
        // difference can only come from the way they are written.
        for (const plx::SettingsEntry& e : plx::settingsEntries(s, visible))
            ASSERT_TRUE(plx::profile::writeString(e.section, e.key, e.text, "key_by_key.ini"));
        ASSERT_TRUE(plx::saveSettings(s, visible));
        QFile expected(QString::fromStdString(keyByKey));
        ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
        EXPECT_EQ(readFile(), expected.readAll().toStdString());
    }
}

TEST_F(SettingsStore, SaveIsOneReplacementOfTheFile) {
    writeFile("[Personal]\nName=Old\n");
    const QString dir = QFileInfo(QString::fromStdString(settingsPath())).absolutePath();
    // Each atomic replacement renames a finished file onto plx.ini: count the renames.
    const int watcher = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watcher, 0);
    // The watch is on the folder because a rename onto a name is reported there as IN_MOVED_TO. It
    // is added after the starting file is written, so only the save below is counted.
    ASSERT_GE(inotify_add_watch(watcher, dir.toLocal8Bit().constData(), IN_MOVED_TO), 0);
    Settings s;
    s.Name = "New";
    ASSERT_TRUE(plx::saveSettings(s, {true, true, true}));
    int replacements = 0;
    // Aligned because the bytes are read in place as inotify_event structures.
    alignas(inotify_event) char buffer[16384];
    // The save has finished, so its events are already queued. The descriptor does not block: once
    // the queue is empty, read returns -1 and the loop ends, where a blocking one would wait for
    // ever.
    for (ssize_t n; (n = read(watcher, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            // The name is present only when len is above 0. It ends at its first null byte, so
            // padding after it does not disturb the comparison.
            if (event->len > 0 && std::string(event->name) == "plx.ini") ++replacements;
            // Events vary in size: len covers the name with its padding, so the next event starts
            // after the fixed part plus len.
            at += sizeof(inotify_event) + event->len;
        }
    }
    close(watcher);
    EXPECT_EQ(replacements, 1);
    // Looks for hidden files too: no temporary file may be left beside plx.ini.
    EXPECT_EQ(QDir(dir).entryList({"plx.ini*"}, QDir::Files | QDir::Hidden), QStringList{"plx.ini"});
    EXPECT_EQ(plx::loadSettings().Name, "New");
}

TEST_F(SettingsStore, LoadingRemovesTemporaryFilesAnInterruptedSaveLeft) {
    writeFile("[Personal]\nName=Ann\n");
    const QDir dir = QFileInfo(QString::fromStdString(settingsPath())).absoluteDir();
    // A leftover is "plx.ini." followed by exactly six letters or digits. Three or seven
    // characters, a hyphen among them or another base name mean the file is not one of these and
    // must stay.
    struct Entry { const char* name; bool removed; };
    const Entry entries[] = {
        {"plx.ini.aB3xYz", true}, {"plx.ini.000000", true},
        {"plx.ini.bak", false},   {"plx.ini.aB3xYz7", false}, {"plx.ini.ab-xyz", false},
        {"other.ini.aB3xYz", false}, {"plx.log", false},
    };
    for (const Entry& e : entries) {
        QFile f(dir.filePath(e.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Personal]\nName=half");
    }
    // The load does two things here: it removes the leftovers, and it takes the name from plx.ini
    // itself, not the "half" written in the other files.
    EXPECT_EQ(plx::loadSettings().Name, "Ann");
    for (const Entry& e : entries) EXPECT_EQ(dir.exists(e.name), !e.removed) << e.name;
}

// Defaults read in place of a file that cannot be read must not replace the user's settings.
TEST_F(SettingsStore, FileThatCannotBeReadLoadsDefaultsAndIsNotSavedOver) {
    const std::string kept = "[Personal]\nName=Ann\n[Calling]\nAutoDecTime=30\n";
    writeFile(kept);
    const QString path = QString::fromStdString(settingsPath());
    ASSERT_TRUE(QFile::setPermissions(path, {}));
    {
        plx::test::WithoutFileOverride ordinaryUser;
        ASSERT_TRUE(ordinaryUser.ok());
        ::testing::internal::CaptureStderr();
        const plx::LoadedSettings loaded = plx::loadSettingsFile();
        EXPECT_TRUE(loaded.fileUnreadable);
        EXPECT_EQ(loaded.settings.Name, "");
        EXPECT_EQ(loaded.settings.AutoDecTime, 20);
        EXPECT_FALSE(plx::saveSettings(loaded.settings, {}));
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("could not read " + settingsPath() + ": Permission denied"), std::string::npos) << said;
    }
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(readFile(), kept);
    const plx::LoadedSettings again = plx::loadSettingsFile();
    EXPECT_FALSE(again.fileUnreadable);
    EXPECT_EQ(again.settings.AutoDecTime, 30);
}

}  // namespace
