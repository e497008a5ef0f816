// Start-up and shut-down of the whole program, in-process, in a private network namespace.
#include "app/application.h"
#include "app/frm_log.h"
#include "app/frm_main.h"
#include "chat/frm_chat.h"
#include "directory/frm_connect.h"
#include "media/frm_rates.h"
#include "media/frm_self.h"
#include "app/frm_message.h"
#include "app/main_menu.h"
#include "app/main_toolbar.h"
#include "settings/frm_options.h"
#include "support/fakes.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace plx {
namespace {

// A file that cannot be opened reads as "", the same as an empty one. The searches for expected
// text then fail, since find() gives npos.
std::string readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

// The path follows XDG_CONFIG_HOME at each call. The variable must name a scratch folder, because
// SetUp() deletes the file found here.
QString settingsPath() { return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/parlix/plx.ini"; }

// Goes between SetUp(), which deletes the file, and start(). A failed ASSERT leaves only this
// helper, so the calling test would go on without its settings.
void writeSettings(const std::string& text) {
    QDir().mkpath(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/parlix");
    QFile f(settingsPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), static_cast<qint64>(text.size()));
}

// rfind() with position 0 tries only the start of each text, so this is a prefix test. The callers
// use it where the tail of a message is left open.
bool anyStartsWith(const std::vector<std::string>& texts, const std::string& prefix) {
    for (const auto& t : texts)
        if (t.rfind(prefix, 0) == 0) return true;
    return false;
}

// Each test drives one Application by hand: optional settings, start(), then ticks, then checks on
// the recorders and on ProgramState. ScriptedPrompter answers every message box, so none can block
// the run.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // plx.log lies in the working directory. A log kept from the test before would satisfy
        // searches for lines that this test never wrote.
        QFile::remove("plx.log");
        QFile::remove(settingsPath());
    }
    void TearDown() override {
        // A test that stops at a failed ASSERT leaves the program loaded, so it is unloaded here.
        // A refused second copy is only destroyed.
        if (app && !app->unloaded() && !state.shell.secondInstance) app->unload();
        app.reset();
    }
    // The result of load() goes into `loaded`, since a refused start is a valid outcome for some
    // tests. Signal handling stays off, so the test process keeps its own handlers and tests call
    // quitFromSignal() instead.
    Application& start(bool loadLibraries = false) {
        Application::Options o;
        o.prompter = &prompter;
        o.sound = &sound;
        o.lockName = lockName;
        o.loadLibraries = loadLibraries;
        o.handleSignals = false;
        app = std::make_unique<Application>(state, o);
        loaded = app->load();
        return *app;
    }
    // Five direct ticks reach the second stage without five seconds of waiting. Call it once after
    // start(), as the ticks are counted from there.
    void runSecondStage() {
        for (int i = 0; i < 5; ++i) app->secondTick();
    }

    // A name used by these tests alone, so a Parlix running on the same machine does not make
    // every start look like a second copy.
    std::string lockName = "parlix20-test.lock";
    // The application works on this very object: tests change it after start() and read results
    // from it. It stands before `app`, as do the recorders, so that they outlive the application.
    ProgramState state;
    test::ScriptedPrompter prompter;
    test::RecordingSound sound;
    std::unique_ptr<Application> app;
    bool loaded = false;
};

TEST_F(StartupTest, SecondCopyShowsTheMessageAndTouchesNoFile) {
    writeSettings("[Personal]\nName=Ann\n");
    {
        QFile log("plx.log");
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write("earlier line\r\n");
    }
    // Both files are compared byte for byte with what they held before the refused start.
    const std::string settingsBefore = readFile(settingsPath());
    // Must use the fixture's lock name and live until the end of the test, otherwise start() would
    // get the lock and load normally.
    SingleInstance first(lockName);
    ASSERT_TRUE(first.acquire());

    start();
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(state.shell.secondInstance);
    ASSERT_EQ(prompter.texts.size(), 1u);
    EXPECT_EQ(prompter.texts[0], "Parlix is already running.");
    // Called by hand because TearDown() skips it for a second copy. Even this call must not add a
    // power-down line or save settings.
    app->unload();
    app.reset();
    EXPECT_EQ(readFile("plx.log"), "earlier line\r\n");
    EXPECT_EQ(readFile(settingsPath()), settingsBefore);
}

TEST_F(StartupTest, FirstRunPromptsAtTheFifthSecondWithoutDirectory) {
    QTcpServer directory;
    ASSERT_TRUE(directory.listen(QHostAddress::LocalHost, 2010));
    start();
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(app->frmMain().isVisible());
    // Ticks one to four must change nothing that can be seen; the fifth, below, shows the main
    // window, the options and the message together.
    for (int i = 0; i < 4; ++i) app->secondTick();
    EXPECT_FALSE(app->frmMain().isVisible());
    EXPECT_EQ(app->frmOptions(), nullptr);
    app->secondTick();
    EXPECT_TRUE(app->frmMain().isVisible());
    ASSERT_NE(app->frmOptions(), nullptr);
    EXPECT_TRUE(app->frmOptions()->isVisible());
    ASSERT_NE(app->messages().frmMessage(), nullptr);
    EXPECT_EQ(app->messages().frmMessage()->text().toStdString(),
              "Please take a moment to fill in your user information and verify the setup.");
    // The wait runs the event loop. Without it a connection attempt could not have arrived yet,
    // and the next check would pass for nothing.
    QTest::qWait(300);
    EXPECT_FALSE(directory.hasPendingConnections());
    // The second stage runs once.
    app->secondTick();
    // 4 + 1 + 1 ticks: the counter runs on past the fifth.
    EXPECT_EQ(state.shell.startupTicks, 6);
}

// Name, address and directory are all filled, so the empty Location alone has to hold back the
// log-in.
TEST_F(StartupTest, EmptyLocationMeansNoLogIn) {
    writeSettings("[Personal]\nName=Ann\nEMail=ann@example.org\nLocation=\nDirAddress=127.0.0.1\n");
    QTcpServer directory;
    ASSERT_TRUE(directory.listen(QHostAddress::LocalHost, 2010));
    start();
    runSecondStage();
    ASSERT_NE(app->messages().frmMessage(), nullptr);
    QTest::qWait(300);
    EXPECT_FALSE(directory.hasPendingConnections());
}

TEST_F(StartupTest, FilledProfileLogsInThenAsksForTheNotice) {
    writeSettings("[Personal]\nName=Ann\nEMail=ann@example.org\nLocation=Boston\nDirAddress=127.0.0.1\n");
    QTcpServer directory;
    ASSERT_TRUE(directory.listen(QHostAddress::LocalHost, 2010));
    start();
    runSecondStage();
    ASSERT_TRUE(directory.waitForNewConnection(5000));
    // The socket belongs to the server object, which deletes it at the end of the test.
    QTcpSocket* peer = directory.nextPendingConnection();
    QByteArray got;
    // TCP may deliver the two commands in pieces, so `got` gathers them until the second is there.
    // The full comparison below then also proves their order.
    QTRY_VERIFY_WITH_TIMEOUT((got += peer->readAll()).contains("INT<ET>"), 10000);
    EXPECT_EQ(got, QByteArray("LGN;Ann;ann@example.org;Boston;;1;2.0;YES;YES;<ET>INT<ET>"));
    EXPECT_EQ(app->frmOptions(), nullptr);
}

TEST_F(StartupTest, FilledProfileWithoutADirectoryTriesNoneAndSaysNothing) {
    // A profile filled in but no directory ever named: the default must not be a server
    // that is not there, or every start ends in a message box.
    writeSettings("[Personal]\nName=Ann\nEMail=ann@example.org\nLocation=Boston\n");
    QTcpServer directory;
    ASSERT_TRUE(directory.listen(QHostAddress::LocalHost, 2010));
    start();
    runSecondStage();
    QTest::qWait(500);
    EXPECT_FALSE(directory.hasPendingConnections());
    EXPECT_FALSE(app->net().ippServer.isConnected());
    EXPECT_TRUE(prompter.texts.empty());
    EXPECT_EQ(app->messages().frmMessage(), nullptr);
    EXPECT_EQ(app->frmOptions(), nullptr);
}

// Only the listener on the taken port may complain. The control listener and the main timer must
// still come up, or one busy port would stop the whole program.
TEST_F(StartupTest, TakenDataPortIsReportedAndStartUpGoesOn) {
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::AnyIPv4, 2001));
    start();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(anyStartsWith(prompter.texts, "Failed to start Listen Daemon 2: 10048 "));
    EXPECT_FALSE(anyStartsWith(prompter.texts, "Failed to start Listen Daemon 1: "));
    EXPECT_TRUE(app->frmMain().tmrMain().isActive());
    EXPECT_TRUE(app->net().ipdControl.isListening());
}

TEST_F(StartupTest, MissingEngineIsReportedAndTheProgramRuns) {
    // Needs an environment where the engine cannot be loaded; the other tests leave libraries off
    // and never reach this message.
    start(/*loadLibraries=*/true);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(anyStartsWith(prompter.texts, "Failed to Load PLXENG20.DLL, could be missing: "));
    EXPECT_TRUE(app->frmMain().tmrMain().isActive());
}

TEST_F(StartupTest, ClosingWhileConnectingIsRefusedThenAllowed) {
    start();
    runSecondStage();
    // No real call is made: the state alone decides whether the close is refused. Changing it to
    // canceled below lets the same close() through.
    state.call.callState = kCallEstablishing;
    EXPECT_FALSE(app->frmMain().close());
    EXPECT_FALSE(app->unloaded());
    ASSERT_NE(app->messages().frmMessage(), nullptr);
    EXPECT_EQ(app->messages().frmMessage()->text().toStdString(),
              "You must cancel the connection that is being established before exiting Parlix.");
    state.call.callState = kCallCanceled;
    EXPECT_TRUE(app->frmMain().close());
    EXPECT_TRUE(app->unloaded());
}

TEST_F(StartupTest, ExitSavesLogAndSettings) {
    start();
    runSecondStage();
    // Changed in memory only, so finding it in the file proves that the save takes the live
    // settings. The other two keys checked below were never set by the test.
    state.settings.AutoAccept = true;
    app->quitFromSignal();
    ASSERT_TRUE(app->unloaded());
    const std::string log = readFile("plx.log");
    const auto up = log.find(": Parlix Power Up\r\n");
    const auto down = log.find(": Parlix Power Down\r\n");
    ASSERT_NE(up, std::string::npos);
    ASSERT_NE(down, std::string::npos);
    EXPECT_LT(up, down);
    const std::string ini = readFile(settingsPath());
    EXPECT_NE(ini.find("AutoAccept=True"), std::string::npos);
    EXPECT_NE(ini.find("SelfViewOn=True"), std::string::npos);
    EXPECT_NE(ini.find("DirPort=2010"), std::string::npos);
}

TEST_F(StartupTest, SignalDuringCallSetUpStillExits) {
    start();
    runSecondStage();
    // The same state makes the window refuse close() in the test above; the signal path has to get
    // past it.
    state.call.callState = kCallEstablishing;
    app->quitFromSignal();
    EXPECT_TRUE(app->unloaded());
    EXPECT_NE(readFile("plx.log").find("Parlix Power Down"), std::string::npos);
}

TEST_F(StartupTest, OptionsCloseBoxLeavesTheSendQueueEmptyForTheVideoGrab) {
    writeSettings("[Personal]\nName=Ann\nEMail=ann@example.org\nLocation=\n");
    start();
    runSecondStage();
    app->frmMain().menu().Menu_ViewOptions->trigger();
    FrmOptions* options = app->frmOptions();
    ASSERT_NE(options, nullptr);
    ASSERT_TRUE(options->isVisible());
    // A test recording of five blocks waits in the send queue: the video grab holds back.
    AudioStreamState& audio = state.media.audio;
    audio.testMode = true;
    audio.writePos = 6;
    audio.readPos = 1;
    options->controls().txtName->setText("Bob");
    options->close();
    EXPECT_EQ(audio.writePos, 1);
    EXPECT_EQ(audio.readPos, 1);
    EXPECT_FALSE(audio.testMode);
    EXPECT_EQ(state.settings.Name, "Bob");  // the close box keeps the edits, as Close does
}

TEST_F(StartupTest, ToolWindowsSitAroundTheMainWindowWithoutCoveringIt) {
    writeSettings("[Personal]\nName=Ann\nLocation=Boston\nEMail=ann@example.org\n[Calling]\nServer=\n"
                  "[Windows]\nMoveAllWin=True\nRememberWin=True\nSelfViewOn=True\nChatToolOn=True\nDataRatesOn=True\n");
    start();
    ASSERT_TRUE(loaded);
    runSecondStage();
    FrmMain& main = app->frmMain();
    FrmChat* chat = app->frmChat();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QTRY_VERIFY(chat->isVisible() && app->frmRates() && app->frmRates()->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chat));
    const QRect m = main.frameGeometry();
    // Below the main window's frame: its title bar is not hidden under the main window.
    EXPECT_EQ(chat->frameGeometry().top(), m.bottom() + 1);
    EXPECT_EQ(chat->frameGeometry().left(), m.left());
    FrmLog* log = app->frmLog();
    log->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(log));
    const QRect area = main.screen()->availableGeometry();
    std::vector<QWidget*> windows{&main, chat, app->frmRates(), log};
    if (app->frmSelf()->isVisible()) windows.push_back(app->frmSelf());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        EXPECT_TRUE(area.contains(windows[i]->frameGeometry())) << windows[i]->objectName().toStdString();
        for (std::size_t j = i + 1; j < windows.size(); ++j)
            EXPECT_FALSE(windows[i]->frameGeometry().intersects(windows[j]->frameGeometry()))
                << windows[i]->objectName().toStdString() << " covers " << windows[j]->objectName().toStdString();
    }
}

TEST_F(StartupTest, WithoutACameraSelfViewDoesNotLookOn) {
    writeSettings("[Personal]\nName=Ann\nLocation=Boston\nEMail=ann@example.org\n[Calling]\nServer=\n"
                  "[Windows]\nRememberWin=False\n");
    start();
    ASSERT_TRUE(loaded);
    ASSERT_FALSE(state.media.video.captureDevice);
    runSecondStage();
    QTest::qWait(50);
    const QAction* item = app->frmMain().menu().Menu_ViewSelf;
    const QAction* button = app->frmMain().toolbar()->action(MainToolbar::SelfView);
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(button->isChecked());
    EXPECT_FALSE(item->isEnabled());
    EXPECT_FALSE(button->isEnabled());
}

TEST_F(StartupTest, EscapeDoesWhatCloseDoesInEveryToolWindow) {
    writeSettings("[Personal]\nName=Ann\nLocation=Boston\nEMail=ann@example.org\nDirAddress=\n");
    start();
    ASSERT_TRUE(loaded);
    runSecondStage();
    FrmMain& main = app->frmMain();
    QAction* chatButton = main.toolbar()->action(MainToolbar::TextChat);
    QAction* selfItem = main.menu().Menu_ViewSelf;
    struct Case {
        const char* name;
        std::function<QWidget*()> open;
        std::function<bool()> afterwards;  // what Close leaves besides the hidden window
    };
    const Case cases[] = {
        {"Log", [&] { main.menu().Menu_ViewLog->trigger(); return static_cast<QWidget*>(app->frmLog()); },
         [] { return true; }},
        {"Connect", [&] { main.menu().Menu_FileCall->trigger(); return static_cast<QWidget*>(app->frmConnect()); },
         [] { return true; }},
        {"Text Chat",
         [&] { main.menu().Menu_ViewTextChat->trigger(); chatButton->setChecked(true);
               return static_cast<QWidget*>(app->frmChat()); },
         [&] { return !chatButton->isChecked(); }},
        {"Data Rates",
         [&] { main.menu().Menu_ViewDataRates->trigger(); return static_cast<QWidget*>(app->frmRates()); },
         [] { return true; }},
        {"Self View",
         [&] {
             state.media.video.captureDevice = true;  // as with a camera: activation keeps it up
             app->frmSelf()->show();
             main.setSelfViewShown(true);
             return static_cast<QWidget*>(app->frmSelf());
         },
         [&] { return !selfItem->isChecked(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* w = c.open();
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisible());
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w, 3000));
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : w;
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_FALSE(w->isVisible());
        EXPECT_TRUE(c.afterwards());
    }
}

}  // namespace
}  // namespace plx
