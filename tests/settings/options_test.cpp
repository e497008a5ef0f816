// The Options dialog: what it shows, what Close takes back and in which order it talks to
// the directory, the close box, the audio quality and the audio test buttons.
#include "settings/frm_options.h"
#include "settings/text_limit.h"

#include "media/audio_stream.h"
#include "media/audio_test.h"
#include "core/settings_rules.h"
#include "support/fake_audio.h"
#include "support/fakes.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using plx::FrmOptions;
using plx::OptionsActions;

struct NoSender : plx::DataSender {
    std::int32_t send(std::string_view) override { return 0; }
};

// The stream's own audio test (with no sound library behind it), each call noted in order;
// Play is noted only when it went ahead.
struct NotedAudioTest : plx::AudioTest {
    plx::AudioTest& real;
    std::vector<std::string>& calls;
    NotedAudioTest(plx::AudioTest& r, std::vector<std::string>& c) : real(r), calls(c) {}
    void resetTestRecording() override { calls.push_back("reset"); real.resetTestRecording(); }
    void recordTest() override { calls.push_back("record"); real.recordTest(); }
    void stopTest() override { calls.push_back("stop"); real.stopTest(); }
    bool playTest() override {
        const bool played = real.playTest();
        if (played) calls.push_back("play");
        return played;
    }
    void endTest() override { real.endTest(); }
};

struct OptionsFixture : ::testing::Test {
    plx::Settings settings;
    plx::AudioStreamState audio;
    plx::VideoState video;
    plx::test::RecordingMessages messages;
    bool directoryOpen = false;
    bool inCall = false;
    std::vector<std::string> calls;  // every callback, in the order made
    plx::AudioBinding library;       // not loaded: the devices answer "no device"
    NoSender sender;
    std::int16_t dataConnState = plx::kDataNone;
    plx::AudioStream stream{audio, library, sender, dataConnState, settings};
    NotedAudioTest audioTest{stream, calls};

    OptionsFixture() {
        settings.Name = "Alice";
        settings.EMail = "alice@example.org";
        settings.Location = "Leeds";
        settings.Comment = "hello";
        settings.DirAddress = "dir.example";
        settings.DirPort = 2010;
    }

    plx::OptionsMedia media() {
        return {audio.quality, video.captureDevice, video.deviceName};
    }

    OptionsActions actions() {
        OptionsActions a;
        a.directoryOpen = [this] { return directoryOpen; };
        a.closeDirectory = [this] { calls.push_back("close"); directoryOpen = false; };
        a.sendLogin = [this] { calls.push_back("login " + settings.Comment); };
        a.connectAndGreet = [this](const std::string& host, int port) {
            calls.push_back("connect " + host + ":" + std::to_string(port));
        };
        a.videoFormat = [this] { calls.push_back("format"); };
        a.videoSource = [this] { calls.push_back("source"); };
        a.checkCaptureFormat = [this] { calls.push_back("check format"); };
        a.inCall = [this] { return inCall; };
        a.audioTest = &audioTest;
        return a;
    }

    std::unique_ptr<FrmOptions> open() {
        auto dlg = std::make_unique<FrmOptions>(settings, media(), messages, actions());
        dlg->show();
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and this
        // function has to return the dialog.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        calls.clear();  // activation on show may check the format; tests look at what follows
        return dlg;
    }

    // Clicks the dialog's own Close button, which checks and stores the edits. QWidget::close() is
    // the other way out, that of the close box, and drops them.
    static void pressClose(FrmOptions& dlg) { QTest::mouseClick(dlg.cmdClose(), Qt::LeftButton); }
};

TEST_F(OptionsFixture, TabsFramesAndCaptions) {
    auto dlg = open();
    EXPECT_EQ(dlg->windowTitle(), "Parlix Properties");
    EXPECT_EQ(dlg->objectName(), "frmOptions");
    const char* tabs[] = {"Personal", "General", "Video", "Audio"};
    ASSERT_EQ(dlg->tabProperties()->count(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dlg->tabProperties()->tabText(i), tabs[i]);

    struct Frame { int tab; const char* caption; };
    const Frame frames[] = {{0, "Information"}, {0, "Directory"}, {1, "Calling"}, {1, "Windows"},
                            {2, "Device"}, {2, "Quality"}, {3, "Volume Controls"}, {3, "Compression"},
                            {3, "Playback"}, {3, "Test Audio"}};
    for (const Frame& f : frames) {
        QStringList titles;
        for (auto* box : dlg->tabProperties()->widget(f.tab)->findChildren<QGroupBox*>()) titles << box->title();
        EXPECT_TRUE(titles.contains(f.caption)) << f.caption;
    }

    struct Caption { const char* name; const char* text; };
    const Caption buttons[] = {
        {"chkShowOnList", "Publish information on User Directory (except E-Mail)"},
        {"chkAutoAccept", "Auto Accept Incoming Calls"},
        {"chkSendWelcome", "Send Welcome Message upon connection"},
        {"chkSaveWinPos", "Save Main Window Position"},
        {"chkMoveAllWin", "Move Self View with Main Window"},
        {"chkRememberWin", "Remember window Status"},
        {"chkOpenRouterPorts", "Open ports on my router"},
        {"chkOnlyPrivate", "Only private calls"},
        {"cmdVidFormat", "Format"}, {"cmdVidSource", "Source"},
        {"optBW", "Black && White"}, {"optColor", "Color"},
        {"optPhoneQ", "Phone Quality (13.2 kbps)"}, {"optRadioQ", "Radio Quality (6.6 kbps)"},
        {"cmdAudioRec", "Record"}, {"cmdAudioPlay", "Play"}, {"cmdAudioStop", "Stop"}, {"cmdClose", "Close"},
    };
    for (const Caption& c : buttons) {
        auto* b = dlg->findChild<QAbstractButton*>(c.name);
        ASSERT_NE(b, nullptr) << c.name;
        EXPECT_EQ(b->text(), QString::fromUtf8(c.text)) << c.name;
    }

    QStringList labels;
    for (auto* l : dlg->findChildren<QLabel*>()) labels << l->text();
    for (const char* text : {"Name:", "E-Mail:", "Location:", "Comment:", "Directory Address:", "Message:",
                             "Microphone:", "Speaker:", "Low", "High",
                             "Number of Seconds for Auto-Decline (minumum 10)",
                             "Press Record, Talk into your Mic, press Stop then press Play",
                             "This information is used to help others connect to you on a public User "
                             "Directory.  E-Mail address is not Published."})
        EXPECT_TRUE(labels.contains(text)) << text;

    struct Limit { QLineEdit* edit; int max; };
    const auto& c = dlg->controls();
    for (const Limit& l : {Limit{c.txtName, 40}, Limit{c.txtEmail, 40}, Limit{c.txtLocation, 30},
                           Limit{c.txtComment, 30}, Limit{c.txtAutoDecTime, 3}}) {
        const auto* limit = dynamic_cast<const plx::CharacterLimit*>(l.edit->validator());
        ASSERT_NE(limit, nullptr) << l.edit->objectName().toStdString();
        EXPECT_EQ(limit->limit(), l.max) << l.edit->objectName().toStdString();
    }
    EXPECT_EQ(c.pbrAudioTest->minimum(), 0);
    EXPECT_EQ(c.pbrAudioTest->maximum(), 40);

    // The two option pairs are independent of each other.
    c.optColor->click();
    c.optRadioQ->click();
    EXPECT_TRUE(c.optColor->isChecked());
    EXPECT_TRUE(c.optRadioQ->isChecked());
    EXPECT_FALSE(c.optPhoneQ->isChecked());
}

TEST_F(OptionsFixture, LoadFillsTheControlsFromTheSettings) {
    settings.ShowOnList = false;
    settings.AutoAccept = true;
    settings.SendWelcome = true;
    settings.WelcomeMsg = "Hi there";
    settings.AutoDecTime = 25;
    settings.DirPort = 2011;
    settings.SaveWinPos = true;
    settings.MoveAllWin = false;
    settings.RememberWin = false;
    settings.OpenRouterPorts = false;
    settings.OnlyPrivate = true;
    auto dlg = open();
    const auto& c = dlg->controls();
    EXPECT_EQ(c.txtName->text(), "Alice");
    EXPECT_EQ(c.txtEmail->text(), "alice@example.org");
    EXPECT_EQ(c.txtLocation->text(), "Leeds");
    EXPECT_EQ(c.txtComment->text(), "hello");
    EXPECT_EQ(c.txtDirAddress->text(), "dir.example:2011");
    EXPECT_FALSE(c.chkShowOnList->isChecked());
    EXPECT_TRUE(c.chkAutoAccept->isChecked());
    EXPECT_TRUE(c.chkSendWelcome->isChecked());
    EXPECT_EQ(c.txtWelcomeMsg->text(), "Hi there");
    EXPECT_EQ(c.txtAutoDecTime->text(), " 25");
    EXPECT_TRUE(c.chkSaveWinPos->isChecked());
    EXPECT_FALSE(c.chkMoveAllWin->isChecked());
    EXPECT_FALSE(c.chkRememberWin->isChecked());
    EXPECT_FALSE(c.chkOpenRouterPorts->isChecked());
    EXPECT_TRUE(c.chkOnlyPrivate->isChecked());
    EXPECT_EQ(c.pbrAudioTest->value(), 0);
}

TEST_F(OptionsFixture, NameAndEmailAreCheckedWithoutTheirBlanks) {
    const char* kName = "You must enter a name of at least 3 Characters in length.";
    const char* kEmail = "You must enter an Email Address of at least 8 Characters in length.";
    struct Case { const char* name; const char* email; const char* message; };
    const Case cases[] = {
        {"  ab  ", "alice@example.org", kName},
        {"", "alice@example.org", kName},
        {"abc   ", "alice@example.org", nullptr},
        {"  Bob", " a@b.org ", kEmail},   // seven characters inside the blanks
        {"Bob", "a@bc.org", nullptr},
        {"ab", "x", kName},               // the name is told first
        {"Zoë", "zoë@b.de", nullptr},     // characters, not bytes
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // An accepted case writes its edits into settings, so the values are kept here and put
        // back at the end of each round; otherwise the next case would start from the last one's
        // name.
        const plx::Settings before = settings;
        messages.information.clear();
        auto dlg = open();
        dlg->controls().txtName->setText(QString::fromUtf8(k.name));
        dlg->controls().txtEmail->setText(QString::fromUtf8(k.email));
        // A valid edit beside the bad one: it shows below that a refused Close stores nothing at
        // all, not just that it skips the faulty field.
        dlg->controls().txtComment->setText("changed");
        pressClose(*dlg);
        if (k.message) {
            // Exactly one message is allowed. With "ab" and "x" both fields are too short, yet
            // only the name is told, so the check stops at its first failure.
            ASSERT_EQ(messages.information, std::vector<std::string>{k.message});
            EXPECT_TRUE(dlg->isVisible());
            // The refused text stays in the box for the user to correct.
            EXPECT_EQ(dlg->controls().txtName->text(), QString::fromUtf8(k.name));
            EXPECT_EQ(settings.Name, before.Name);
            EXPECT_EQ(settings.Comment, before.Comment);
        } else {
            EXPECT_TRUE(messages.information.empty());
            EXPECT_FALSE(dlg->isVisible());
            // Blanks are left out only for counting: "abc   " passes with three characters and is
            // stored with all six.
            EXPECT_EQ(settings.Name, k.name);  // stored as typed, blanks and all
            EXPECT_EQ(settings.EMail, k.email);
            EXPECT_EQ(settings.Comment, "changed");
        }
        settings = before;
    }
}

TEST_F(OptionsFixture, DirectoryAddressSplitsAtTheFirstColon) {
    struct Case { const char* text; const char* host; int port; };
    // Without brackets the text splits at the first colon, and only the first four characters
    // after it count as the port: 20100 gives 2010 and 99999 gives 9999. They are read as a
    // leading number, so "12:34" gives 12 and "abc" gives 0. With brackets the host is what stands
    // between them, its colons included, and a port follows only if a colon comes right after the
    // closing bracket. "[fd00::5" has none, so it splits after "[fd00", and ":5" reads as 0.
    const Case cases[] = {
        {"dirhost", "dirhost", 2010},
        {"dir.example:2011", "dir.example", 2011},
        {"dir.example:20100", "dir.example", 2010},
        {"dir.example:99999", "dir.example", 9999},
        {"dir.example:abc", "dir.example", 0},
        {"dir.example:", "dir.example", 0},
        {"a:12:34", "a", 12},
        {":2012", "", 2012},
        {"host: 42", "host", 42},
        {"host:-5", "host", -5},
        {"[2001:db8::1]:2010", "2001:db8::1", 2010},
        {"[2001:db8::1]", "2001:db8::1", 2010},
        {"[fd00::5]:2011  (Primary Directory)", "fd00::5", 2011},
        {"[fd00::5]:201199", "fd00::5", 2011},
        {"[fd00::5]x", "fd00::5", 2010},
        {"[10.0.0.1]:2012", "10.0.0.1", 2012},
        {"[fd00::5", "[fd00", 0},  // no closing bracket: the old rule
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        // Each Close stores a new address, so both settings are put back for every case.
        settings.DirAddress = "dir.example";
        settings.DirPort = 2010;
        auto dlg = open();
        dlg->controls().txtDirAddress->setText(k.text);
        pressClose(*dlg);
        ASSERT_FALSE(dlg->isVisible());
        EXPECT_EQ(settings.DirAddress, k.host);
        EXPECT_EQ(settings.DirPort, k.port);
    }
}

TEST_F(OptionsFixture, TheDirectoryIsShownAsTypedAndReadBackTheSame) {
    struct Case { const char* host; std::int16_t port; const char* shown; };
    const Case cases[] = {
        {"2001:db8::1", 2011, "[2001:db8::1]:2011"},  // an IPv6 host in brackets
        {"dir.example", 2011, "dir.example:2011"},
        {"", 2010, ""},                               // no directory yet: nothing to type around
        {"", 2011, ":2011"},                          // a port of its own is not lost
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.shown);
        settings.DirAddress = k.host;
        settings.DirPort = k.port;
        auto dlg = open();
        EXPECT_EQ(dlg->controls().txtDirAddress->text(), k.shown);
        pressClose(*dlg);
        EXPECT_EQ(settings.DirAddress, k.host);
        EXPECT_EQ(settings.DirPort, k.port);
    }
}

TEST_F(OptionsFixture, AutoDeclineTimeIsRaisedToTenAndShownInStandardForm) {
    struct Case { const char* text; int stored; const char* shownNext; };
    // The text is read as a leading number and then raised to at least ten: "abc" and the empty
    // text read as 0 and "-3" as -3, so they become 10, while "12x" reads as 12 and stays. " 30"
    // is the form the dialog itself shows, so it has to read back unchanged.
    const Case cases[] = {
        {"5", 10, " 10"}, {"abc", 10, " 10"}, {"", 10, " 10"}, {"-3", 10, " 10"},
        {"10", 10, " 10"}, {" 30", 30, " 30"}, {"999", 999, " 999"}, {"12x", 12, " 12"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        auto dlg = open();
        dlg->controls().txtAutoDecTime->setText(k.text);
        pressClose(*dlg);
        EXPECT_EQ(settings.AutoDecTime, k.stored);
        // A second dialog on the same settings shows the stored number and not the text typed: "5"
        // comes back as " 10".
        auto next = open();
        EXPECT_EQ(next->controls().txtAutoDecTime->text(), k.shownNext);
    }
}

TEST_F(OptionsFixture, TypingStopsAtTheLimitButLoadedValuesStayWhole) {
    const std::string longName(45, 'n');
    settings.Name = longName;
    settings.AutoDecTime = 120;
    directoryOpen = true;
    auto dlg = open();
    const auto& c = dlg->controls();
    EXPECT_EQ(c.txtName->text().toStdString(), longName);
    EXPECT_EQ(c.txtAutoDecTime->text(), " 120");
    pressClose(*dlg);
    EXPECT_EQ(settings.Name, longName);
    EXPECT_EQ(settings.AutoDecTime, 120);
    EXPECT_TRUE(calls == std::vector<std::string>{"reset"});  // nothing changed: no new log-in

    // Typing stops at the limit, also in a box that was loaded longer once it is emptied.
    auto next = open();
    struct Typed { QLineEdit* edit; int limit; };
    const auto& n = next->controls();
    n.txtName->end(false);  // the box came up selected, as a dialog's first box does
    QTest::keyClicks(n.txtName, "x");
    EXPECT_EQ(n.txtName->text().size(), 45);  // not longer by typing
    for (const Typed& t : {Typed{n.txtName, 40}, Typed{n.txtEmail, 40}, Typed{n.txtLocation, 30},
                           Typed{n.txtComment, 30}, Typed{n.txtAutoDecTime, 3}}) {
        t.edit->selectAll();
        QTest::keyClick(t.edit, Qt::Key_Backspace);
        QTest::keyClicks(t.edit, QString(60, QLatin1Char('7')));
        EXPECT_EQ(t.edit->text().size(), t.limit) << t.edit->objectName().toStdString();
    }
}

// Types one character as a keyboard would: one key event carrying its text.
void typeCharacter(QWidget* w, const QString& character) {
    // QTest::keyClicks sends one event for each UTF-16 unit and would tear the emoji in two. Here
    // the whole character travels as the text of a single event; the key code does not matter for
    // the insertion.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, character);
    // sendEvent delivers at once and does not take ownership, so an event on the stack will do,
    // and the widget needs no focus.
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, character);
    QCoreApplication::sendEvent(w, &release);
}

TEST_F(OptionsFixture, LimitsCountCharactersInAnyScript) {
    // Two bytes in UTF-8, three, and four (two UTF-16 units).
    const QString samples[] = {QString::fromUtf8("Ж"), QString::fromUtf8("中"), QString::fromUtf8("😀")};
    auto dlg = open();
    const auto& c = dlg->controls();
    struct Box { QLineEdit* edit; int limit; };
    for (const Box& b : {Box{c.txtName, 40}, Box{c.txtEmail, 40}, Box{c.txtLocation, 30}, Box{c.txtComment, 30}}) {
        for (const QString& ch : samples) {
            SCOPED_TRACE(b.edit->objectName().toStdString() + " " + ch.toStdString());
            b.edit->clear();
            // Three characters too many, so a box that does not stop is found out.
            for (int i = 0; i < b.limit + 3; ++i) typeCharacter(b.edit, ch);
            // For the emoji, 40 characters are 80 UTF-16 units and 160 bytes in UTF-8; counting
            // either of those would stop at 20 or at 10.
            EXPECT_EQ(b.edit->text(), ch.repeated(b.limit));
            // A paste past the limit keeps what fits, and never half of a character.
            b.edit->clear();
            b.edit->insert(QStringLiteral("ab") + ch.repeated(b.limit));
            // "ab" uses two places, so with a limit of 40 there is room for 38 of the 40
            // characters that follow.
            EXPECT_EQ(b.edit->text(), QStringLiteral("ab") + ch.repeated(b.limit - 2));
            // Typed in the middle at the limit: nothing goes in, the text stays whole.
            b.edit->setCursorPosition(2);
            typeCharacter(b.edit, QStringLiteral("z"));
            // Pushing the last character out to make room for the "z" would keep the limit too,
            // but it would lose text the user had entered; the whole text must be as before.
            EXPECT_EQ(b.edit->text(), QStringLiteral("ab") + ch.repeated(b.limit - 2));
        }
    }

    // Forty letters of any script are taken back whole at Close.
    const QString name = samples[2].repeated(40);
    c.txtName->clear();
    for (int i = 0; i < 40; ++i) typeCharacter(c.txtName, samples[2]);
    // Twelve characters, above the minimum of eight for the address.
    c.txtEmail->setText(QString::fromUtf8("жжжж@жжжж.рф"));
    pressClose(*dlg);
    ASSERT_FALSE(dlg->isVisible());
    EXPECT_EQ(settings.Name, name.toStdString());
    EXPECT_EQ(settings.EMail, "жжжж@жжжж.рф");
}

TEST_F(OptionsFixture, EveryEditIsTakenBackAtClose) {
    auto dlg = open();
    const auto& c = dlg->controls();
    c.txtLocation->setText("York ");
    c.chkShowOnList->setChecked(false);
    c.chkAutoAccept->setChecked(true);
    c.chkSendWelcome->setChecked(true);
    c.txtWelcomeMsg->setText("Welcome!");
    c.chkSaveWinPos->setChecked(true);
    c.chkMoveAllWin->setChecked(false);
    c.chkRememberWin->setChecked(false);
    c.chkOpenRouterPorts->setChecked(false);
    c.chkOnlyPrivate->setChecked(true);
    pressClose(*dlg);
    EXPECT_EQ(settings.Location, "York ");
    EXPECT_FALSE(settings.ShowOnList);
    EXPECT_TRUE(settings.AutoAccept);
    EXPECT_TRUE(settings.SendWelcome);
    EXPECT_EQ(settings.WelcomeMsg, "Welcome!");
    EXPECT_TRUE(settings.SaveWinPos);
    EXPECT_FALSE(settings.MoveAllWin);
    EXPECT_FALSE(settings.RememberWin);
    EXPECT_FALSE(settings.OpenRouterPorts);
    EXPECT_TRUE(settings.OnlyPrivate);
}

TEST_F(OptionsFixture, DirectoryFollowUpDependsOnWhatChanged) {
    enum Edit { Nothing, Comment, Port, Host, Publish, AutoAccept, CommentAndPort };
    struct Case { const char* what; bool connected; Edit edit; std::vector<std::string> expected; };
    // A changed host or port means a new connection: close, then connect to the new address, even
    // if the directory was not open. A change to published data alone, such as the comment or the
    // publish flag, needs only a log-in when connected and a plain connect when not. If both kinds
    // change, the new connection stands in for the log-in. Auto Accept is not published and causes
    // no traffic.
    const Case cases[] = {
        {"comment while connected", true, Comment, {"login new"}},
        {"port while connected", true, Port, {"close", "connect dir.example:2011"}},
        {"host while connected", true, Host, {"close", "connect other.example:2010"}},
        {"publish flag while connected", true, Publish, {"login hello"}},
        {"comment and port while connected", true, CommentAndPort, {"close", "connect dir.example:2011"}},
        {"nothing while connected", true, Nothing, {}},
        {"unpublished preference while connected", true, AutoAccept, {}},
        {"comment while not connected", false, Comment, {"connect dir.example:2010"}},
        {"port while not connected", false, Port, {"close", "connect dir.example:2011"}},
        {"nothing while not connected", false, Nothing, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // All fields the cases edit are put back, because what counts as a change is measured
        // against the settings the dialog started from.
        settings.Comment = "hello";
        settings.DirAddress = "dir.example";
        settings.DirPort = 2010;
        settings.ShowOnList = true;
        settings.AutoAccept = false;
        auto dlg = open();
        // Set for each round, as the close callback clears it, and after opening, so the answer
        // that counts is the one given at Close.
        directoryOpen = k.connected;
        const auto& c = dlg->controls();
        if (k.edit == Comment || k.edit == CommentAndPort) c.txtComment->setText("new");
        if (k.edit == Port || k.edit == CommentAndPort) c.txtDirAddress->setText("dir.example:2011");
        // No port in the text; the expected call shows 2010 used for it.
        if (k.edit == Host) c.txtDirAddress->setText("other.example");
        if (k.edit == Publish) c.chkShowOnList->setChecked(false);
        if (k.edit == AutoAccept) c.chkAutoAccept->setChecked(true);
        pressClose(*dlg);
        ASSERT_FALSE(dlg->isVisible());
        // Each Close also resets the audio queue. That call is taken out here so the lists hold
        // directory calls only; remove keeps the order of the rest, which the comparison relies
        // on.
        calls.erase(std::remove(calls.begin(), calls.end(), "reset"), calls.end());
        EXPECT_EQ(calls, k.expected);
    }
}

TEST_F(OptionsFixture, CloseEmptiesTheTestBufferAndEndsTestMode) {
    auto dlg = open();
    // Set after open(), so the values checked below come from Close and not from opening.
    audio.writePos = 7;
    audio.readPos = 3;
    audio.testMode = true;
    pressClose(*dlg);
    // Both positions count from 1, and equal positions mean an empty queue.
    EXPECT_EQ(audio.writePos, 1);
    EXPECT_EQ(audio.readPos, 1);
    EXPECT_FALSE(audio.testMode);
}

TEST_F(OptionsFixture, CloseBoxDoesWhatCloseDoes) {
    struct Case { const char* what; const char* name; bool closes; };
    const Case cases[] = {
        {"valid edits are taken back", "Bob", true},
        {"a name too short is told and the dialog stays with the edits", "ab", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        settings.Name = "Alice";
        settings.Comment = "hello";
        settings.DirAddress = "dir.example";
        settings.DirPort = 2010;
        directoryOpen = true;
        messages.information.clear();
        auto dlg = open();
        const auto& c = dlg->controls();
        c.txtName->setText(k.name);
        c.txtComment->setText("changed");
        c.txtDirAddress->setText("other:2011");
        audio.writePos = 4;
        audio.testMode = true;

        EXPECT_EQ(dlg->close(), k.closes);
        EXPECT_EQ(dlg->isVisible(), !k.closes);
        if (k.closes) {
            EXPECT_TRUE(messages.information.empty());
            EXPECT_EQ(settings.Name, "Bob");
            EXPECT_EQ(settings.Comment, "changed");
            EXPECT_EQ(settings.DirAddress, "other");
            EXPECT_EQ(settings.DirPort, 2011);
            // As Close: the old server is left and the new one greeted; the test buffer is emptied.
            EXPECT_EQ(calls, (std::vector<std::string>{"close", "connect other:2011", "reset"}));
            EXPECT_EQ(audio.writePos, 1);
            EXPECT_FALSE(audio.testMode);
        } else {
            EXPECT_EQ(messages.information,
                      std::vector<std::string>{"You must enter a name of at least 3 Characters in length."});
            EXPECT_EQ(settings.Name, "Alice");
            EXPECT_EQ(settings.Comment, "hello");
            EXPECT_EQ(c.txtName->text(), k.name);
            EXPECT_TRUE(calls.empty());
            EXPECT_EQ(audio.writePos, 4);
        }
    }
}

TEST_F(OptionsFixture, ExitUnloadsWithoutTakingAnythingBack) {
    const plx::Settings before = settings;
    directoryOpen = true;
    auto dlg = open();
    const auto& c = dlg->controls();
    c.txtName->setText("ab");  // would be refused at Close
    c.txtComment->setText("changed");
    c.txtDirAddress->setText("other:2011");
    c.txtAutoDecTime->setText("5");
    c.chkAutoAccept->setChecked(true);
    c.chkShowOnList->setChecked(false);
    c.cmdAudioRec->click();
    ASSERT_TRUE(audio.testMode);
    calls.clear();
    audio.writePos = 4;

    dlg->unloadForExit();
    EXPECT_TRUE(dlg->close());
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(settings.Name, before.Name);
    EXPECT_EQ(settings.Comment, before.Comment);
    EXPECT_EQ(settings.DirAddress, before.DirAddress);
    EXPECT_EQ(settings.DirPort, before.DirPort);
    EXPECT_EQ(settings.AutoDecTime, before.AutoDecTime);
    EXPECT_EQ(settings.AutoAccept, before.AutoAccept);
    EXPECT_EQ(settings.ShowOnList, before.ShowOnList);
    // The recording is dropped, so the video grab, which waits for an empty send queue,
    // goes on; the test mode ends; nobody is asked anything at exit.
    EXPECT_EQ(calls, std::vector<std::string>{"reset"});
    EXPECT_EQ(audio.writePos, 1);
    EXPECT_EQ(audio.readPos, 1);
    EXPECT_TRUE(messages.information.empty());
    EXPECT_FALSE(audio.testMode);
}

TEST_F(OptionsFixture, TypingGoesIntoTheNameFromTheStart) {
    settings.Name = "";
    for (const bool reopened : {false, true}) {
        SCOPED_TRACE(reopened ? "shown again after Close" : "first showing");
        auto dlg = std::make_unique<FrmOptions>(settings, media(), messages, actions());
        if (reopened) {
            settings.Name = "";
            dlg->show();
            dlg->tabProperties()->setCurrentIndex(1);  // left on another tab
            dlg->controls().txtName->setText("Ann");
            dlg->controls().txtEmail->setText("ann@example.org");
            pressClose(*dlg);
            ASSERT_FALSE(dlg->isVisible());
            settings.Name = "";
        }
        dlg->show();
        dlg->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
        EXPECT_EQ(dlg->tabProperties()->currentIndex(), 0);
        EXPECT_EQ(QApplication::focusWidget(), dlg->controls().txtName);
        // Keys as the window system delivers them: to whatever has the focus.
        for (const char ch : {'A', 'n', 'n'}) QTest::keyClick(dlg->windowHandle(), ch);
        EXPECT_EQ(dlg->controls().txtName->text(), "Ann");
    }
}

TEST_F(OptionsFixture, EscapeDoesWhatCloseDoes) {
    struct Case { const char* what; const char* name; bool fromTextBox; bool closes; };
    // The three cases cover both places the key can arrive and the refusal by the name check,
    // which has to work for Escape as it does for the button.
    const Case cases[] = {
        {"valid edits, the dialog has the focus", "Xyz", false, true},
        {"valid edits, typed in a text box", "Xyz", true, true},
        {"a name too short is told and the dialog stays", "ab", false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The accepted cases store "Xyz" and "changed", so the starting values are set anew for
        // each round.
        settings.Name = "Alice";
        settings.Comment = "hello";
        messages.information.clear();
        auto dlg = open();
        const auto& c = dlg->controls();
        c.txtName->setText(k.name);
        c.txtComment->setText("changed");
        audio.writePos = 6;
        audio.testMode = true;
        // Escape in a plain QDialog rejects and drops the edits; here it has to store them. Sent
        // to the text box, the key must find its way up to the dialog. The casts give both
        // branches of the choice one pointer type.
        QTest::keyClick(k.fromTextBox ? static_cast<QWidget*>(c.txtName) : static_cast<QWidget*>(dlg.get()),
                        Qt::Key_Escape);
        EXPECT_EQ(dlg->isVisible(), !k.closes);
        if (k.closes) {
            EXPECT_TRUE(messages.information.empty());
            EXPECT_EQ(settings.Name, k.name);
            EXPECT_EQ(settings.Comment, "changed");
            EXPECT_EQ(audio.writePos, 1);
            EXPECT_FALSE(audio.testMode);
        } else {
            EXPECT_EQ(messages.information,
                      std::vector<std::string>{"You must enter a name of at least 3 Characters in length."});
            EXPECT_EQ(settings.Name, "Alice");
            EXPECT_EQ(c.txtName->text(), k.name);
            // The queue still holds its blocks, so the checks come before the reset: a refused
            // Close leaves the audio test as it was.
            EXPECT_EQ(audio.writePos, 6);
        }
    }
}

TEST_F(OptionsFixture, QualityOptionsApplyAtOnce) {
    // 1 stands for Radio Quality and 0 for Phone Quality, as the clicks below show.
    audio.quality = 1;
    auto dlg = open();
    const auto& c = dlg->controls();
    EXPECT_TRUE(c.optRadioQ->isChecked());
    // Loading checks a radio button, and that must not write a different quality back.
    EXPECT_EQ(audio.quality, 1);
    c.optPhoneQ->click();
    EXPECT_EQ(audio.quality, 0);
    c.optRadioQ->click();
    EXPECT_EQ(audio.quality, 1);
    dlg->close();  // not a take-back at Close: the close box keeps it
    EXPECT_EQ(audio.quality, 1);

    audio.quality = 0;
    auto next = open();
    EXPECT_TRUE(next->controls().optPhoneQ->isChecked());
    // Both values are tried at loading, so a dialog that turns 0 into 1 while it sets up its
    // buttons is caught.
    EXPECT_EQ(audio.quality, 0);
}

TEST_F(OptionsFixture, AudioChoicesShowTheSettingsAndApplyAtOnce) {
    {
        auto dlg = open();
        const auto& c = dlg->controls();
        // Nothing stored: low delay, and both sliders in the middle rather than muted at Low.
        EXPECT_TRUE(c.optLowDelay->isChecked());
        EXPECT_EQ(c.optLowDelay->text(), "Low delay (adaptive)");
        EXPECT_EQ(c.optClassic->text(), "Classic (start after five blocks)");
        EXPECT_EQ(c.sldMicrophone->value(), plx::kVolumeMiddle);
        EXPECT_EQ(c.sldSpeaker->value(), plx::kVolumeMiddle);
        EXPECT_EQ(c.sldSpeaker->minimum(), plx::kVolumeLow);
        EXPECT_EQ(c.sldSpeaker->maximum(), plx::kVolumeHigh);

        c.optClassic->click();
        c.sldMicrophone->setValue(plx::kVolumeLow);
        c.sldSpeaker->setValue(plx::kVolumeHigh);
        // Taken at once, so a call and the audio test hear them before Close.
        EXPECT_FALSE(settings.LowDelay);
        EXPECT_EQ(settings.MicVolume, plx::kVolumeLow);
        EXPECT_EQ(settings.SpeakerVolume, plx::kVolumeHigh);
        // The close box drops edits to the text and check boxes, but the choices made here are
        // already in the settings and stay for the second dialog below.
        dlg->close();
    }
    settings.MicVolume = 3;
    settings.SpeakerVolume = 99;  // a hand-edited file
    auto next = open();
    // LowDelay was switched off by the click in the first dialog and is not set again in between.
    EXPECT_TRUE(next->controls().optClassic->isChecked());
    EXPECT_EQ(next->controls().sldMicrophone->value(), 3);
    // A stored value outside the slider's range is shown at the nearest end, here 99 at High.
    EXPECT_EQ(next->controls().sldSpeaker->value(), plx::kVolumeHigh);
}

TEST_F(OptionsFixture, AudioTestButtonsOutsideACall) {
    auto dlg = open();
    const auto& c = dlg->controls();
    audio.writePos = 9;
    audio.readPos = 4;
    c.cmdAudioRec->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"reset", "record"}));
    EXPECT_EQ(audio.writePos, 1);
    EXPECT_EQ(audio.readPos, 1);
    EXPECT_TRUE(audio.testMode);

    calls.clear();
    c.cmdAudioStop->click();
    EXPECT_EQ(calls, std::vector<std::string>{"stop"});
    EXPECT_TRUE(audio.testMode);  // stays on until the dialog unloads

    struct PlayCase { const char* what; int writePos; plx::PlaybackState playback; bool plays; };
    const PlayCase plays[] = {
        {"nothing recorded", 1, plx::kPlaybackClosed, false},
        {"recorded", 6, plx::kPlaybackClosed, true},
        {"sound already playing", 6, plx::kPlaybackOpen, false},
    };
    for (const PlayCase& p : plays) {
        SCOPED_TRACE(p.what);
        calls.clear();
        audio.readPos = 1;
        audio.writePos = static_cast<std::int16_t>(p.writePos);
        audio.playbackState = p.playback;
        c.cmdAudioPlay->click();
        const std::vector<std::string> expected = p.plays ? std::vector<std::string>{"play"} : std::vector<std::string>{};
        EXPECT_EQ(calls, expected);
    }
    EXPECT_TRUE(messages.errors.empty());

    for (int pos : {0, 17, 40}) {
        dlg->showTestProgress(pos);
        EXPECT_EQ(c.pbrAudioTest->value(), pos);
    }
}

TEST_F(OptionsFixture, AudioTestButtonsDuringACallShowTheError) {
    inCall = true;
    struct Case { const char* button; std::vector<std::string> expected; };
    const Case cases[] = {
        {"cmdAudioRec", {"reset"}},  // the buffer is emptied even so
        {"cmdAudioStop", {}},
        {"cmdAudioPlay", {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.button);
        auto dlg = open();
        audio.writePos = 5;
        audio.readPos = 2;
        // Put back to off for each button, so that the check below catches any one that starts
        // test mode during a call.
        audio.testMode = false;
        messages.errors.clear();
        dlg->findChild<QPushButton*>(k.button)->click();
        EXPECT_EQ(messages.errors,
                  std::vector<std::string>{"You cannot test the audio while being connected to another user."});
        EXPECT_EQ(calls, k.expected);
        EXPECT_FALSE(audio.testMode);
        const bool emptied = k.expected == std::vector<std::string>{"reset"};
        // Without the reset the positions keep the values set above, 5 and 2, so Stop and Play
        // must leave the queue of the running call alone.
        EXPECT_EQ(audio.writePos, emptied ? 1 : 5);
        EXPECT_EQ(audio.readPos, emptied ? 1 : 2);
    }
}

TEST_F(OptionsFixture, WithoutAnAudioTestTheButtonsOnlyRefuseDuringACall) {
    auto a = actions();
    a.audioTest = nullptr;
    for (const bool call : {false, true}) {
        SCOPED_TRACE(call);
        inCall = call;
        messages.errors.clear();
        FrmOptions dlg(settings, media(), messages, a);
        audio.writePos = 12;
        audio.readPos = 5;
        for (QPushButton* button : {dlg.controls().cmdAudioRec, dlg.controls().cmdAudioStop, dlg.controls().cmdAudioPlay})
            button->click();
        EXPECT_EQ(audio.writePos, 12);
        EXPECT_EQ(audio.readPos, 5);
        EXPECT_FALSE(audio.testMode);
        EXPECT_EQ(messages.errors.size(), call ? 3u : 0u);
    }
}

TEST_F(OptionsFixture, VideoDevicePanelAndDriverDialogs) {
    struct Case { bool device; const char* name; const char* shown; };
    const Case cases[] = {
        {false, "", "Video device not present, or disfunctional"},
        {true, "Test <b>Camera</b>", "Test <b>Camera</b>"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.shown);
        video.captureDevice = k.device;
        video.deviceName = k.name;
        auto dlg = open();
        const auto& c = dlg->controls();
        EXPECT_EQ(c.pnlVidDevName->text(), k.shown);
        EXPECT_EQ(c.pnlVidDevName->textFormat(), Qt::PlainText);
        EXPECT_EQ(c.cmdVidFormat->isEnabled(), k.device);
        // Source stays usable without a camera: it is where the test pattern is chosen.
        EXPECT_TRUE(c.cmdVidSource->isEnabled());
        c.cmdVidFormat->click();
        c.cmdVidSource->click();
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(dlg.get(), &activate);
        const std::vector<std::string> expected =
            k.device ? std::vector<std::string>{"format", "source", "check format"} : std::vector<std::string>{"source"};
        EXPECT_EQ(calls, expected);
    }
}

// The shared sound library stand-in, its devices and coder as plain functions.
plx::AudioFunctions fakeLibrary() {
    plx::AudioFunctions f{};
    plx::test::fake_audio::bindFakes(f, true);
    return f;
}

TEST(OptionsAudioTest, PlayHandsTheRecordedBlocksToSoundOutputInOrder) {
    using plx::test::fake_audio::fake;
    fake = {};
    const plx::AudioFunctions library = fakeLibrary();
    plx::AudioStreamState audio;
    // One, two and three frames: each decompresses to 160 bytes a frame, all its block's byte 1.
    for (int i = 0; i < 3; ++i) {
        audio.sendQueue[i].count = 1 + 33 * (i + 1);
        audio.sendQueue[i].data[1] = static_cast<std::uint8_t>(10 + i);
    }
    audio.writePos = 4;
    plx::playTestRecording(audio, library);
    EXPECT_EQ(fake.initOutCalls, 1);
    EXPECT_EQ(fake.uncompressedCounts, (std::vector<std::int32_t>{34, 67, 100}));
    EXPECT_EQ(fake.handedOut, (std::vector<std::pair<std::int32_t, std::uint8_t>>{{160, 10}, {320, 11}, {480, 12}}));
    EXPECT_EQ(fake.handlesOut, (std::vector<std::int32_t>{7, 7, 7})) << "the sound goes to the device opened";
    EXPECT_EQ(audio.playbackState, 3);
    EXPECT_EQ(audio.readPos, 1);
    EXPECT_EQ(audio.writePos, 4);

    // Playing again while the sound still plays does nothing.
    plx::playTestRecording(audio, library);
    EXPECT_EQ(fake.initOutCalls, 1);
    // Once it has played out, the same recording plays again from the start.
    audio.playbackState = plx::kPlaybackClosed;
    plx::playTestRecording(audio, library);
    EXPECT_EQ(fake.handedOut.size(), 6u);
}

TEST(OptionsAudioTest, PlayUsesTheSpeakerVolume) {
    struct Case { std::int16_t volume; int first; };
    // The fake sound is the block's byte 1 (160 = 32 above silence): muted, kept, +12 dB.
    for (const Case k : {Case{plx::kVolumeLow, 128}, Case{plx::kVolumeMiddle, 160}, Case{plx::kVolumeHigh, 255}}) {
        SCOPED_TRACE(k.volume);
        plx::test::fake_audio::fake = {};
        plx::AudioStreamState audio;
        audio.sendQueue[0].count = 100;
        audio.sendQueue[0].data[1] = 160;
        audio.writePos = 2;
        plx::playTestRecording(audio, fakeLibrary(), k.volume);
        ASSERT_EQ(plx::test::fake_audio::fake.handedOut.size(), 1u);
        EXPECT_EQ(plx::test::fake_audio::fake.handedOut[0].second, k.first);
    }
}

TEST(OptionsAudioTest, PlayEdgeCases) {
    struct Case {
        const char* what;
        std::int16_t readPos, writePos;
        std::int32_t initResult, setResult, slotCount;
        int opens;
        std::size_t played;
        std::int16_t state;
    };
    const Case cases[] = {
        {"nothing recorded", 1, 1, 0, 0, 100, 0, 0, 1},
        {"device refused: the blocks are still offered", 1, 3, 1, 0, 100, 1, 2, 1},
        {"queuing fails: output marked idle", 1, 3, 0, 5, 100, 1, 2, 1},
        {"read position past the write position wraps after slot 40", 39, 2, 0, 0, 100, 1, 3, 3},
        {"a slot count beyond the slot is bounded", 1, 2, 0, 0, 60000, 1, 1, 3},
        {"an empty slot is skipped", 1, 2, 0, 0, 0, 1, 0, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto& fake = plx::test::fake_audio::fake;
        fake = {};
        fake.initOutResult = k.initResult;
        fake.setOutResults.assign(plx::kSendQueueSlots, k.setResult);  // the same answer every time
        plx::AudioStreamState audio;
        for (auto& slot : audio.sendQueue) slot.count = k.slotCount;
        audio.readPos = k.readPos;
        audio.writePos = k.writePos;
        plx::playTestRecording(audio, fakeLibrary());
        EXPECT_EQ(fake.initOutCalls, k.opens);
        EXPECT_EQ(fake.handedOut.size(), k.played);
        for (std::int32_t count : fake.uncompressedCounts) EXPECT_LE(count, plx::kAudioSlotBytes);
        EXPECT_EQ(audio.playbackState, k.state);
        EXPECT_EQ(audio.readPos, 1);
    }
}

TEST(OptionsRules, NumericValueReadsTheLeadingNumber) {
    struct Case { const char* text; int value; };
    // Leading blanks and a sign are accepted and reading stops at the first character that is no
    // digit, so "12ab" gives 12. Text with no number gives 0, a lone sign too. Values too large
    // are held at the ends of the 16-bit range and do not wrap round.
    const Case cases[] = {
        {"2010", 2010}, {"  42", 42}, {"+7", 7}, {"-12", -12}, {"12ab", 12}, {"abc", 0},
        {"", 0}, {"-", 0}, {"99999999999999", 32767}, {"-99999999999999", -32768},
    };
    for (const Case& k : cases) EXPECT_EQ(plx::options::numericValue(k.text), k.value) << k.text;
}

}  // namespace
