// The main window: menus, toolbar, lamps, resize and zoom, the talk button, the call
// check, hang-up, Self View, the call-duration read-out and the close request.
#include "app/frm_main.h"
#include "app/lamp_readout.h"
#include "app/main_toolbar.h"
#include "core/qt_surface.h"
#include "core/engine_binding.h"
#include "platform/twips.h"
#include "core/settings.h"
#include "support/fakes.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLibrary>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using plx::FrmMain;
using plx::MainToolbar;
using CamLamp = plx::CallIndicators::CamLamp;

class MainWindowTest : public ::testing::Test {
protected:
    // The window is built with the settings, engine, messages and prompter, so they are declared
    // before it and outlive it. Tests change the settings and the flags directly and read the
    // outcome from calls.
    plx::Settings settings;
    plx::EngineBinding engine;
    plx::test::RecordingMessages messages;
    plx::test::ScriptedPrompter prompter;
    std::vector<std::string> calls;
    bool incomingOpen = false, outgoingOpen = false, allowClose = true;
    std::unique_ptr<FrmMain> main;

    // The name and address are long enough to pass the toolbar's call check, so a test that does
    // not care about it can press Call freely.
    void SetUp() override {
        settings.Name = "Alice";
        settings.EMail = "alice@example.org";
        // actions() runs before main is assigned. Its lambdas capture the fixture and look main up
        // when called, so the audio actions may not run during construction.
        main = std::make_unique<FrmMain>(settings, engine, messages, prompter, actions());
    }

    // The window must go here and not in the destructor: members of derived fixtures, such as the
    // Self View widget and the fake time, are destroyed before this class's members, and the
    // window still refers to them.
    void TearDown() override {
        allowClose = true;
        main.reset();
    }

    plx::MainWindowActions actions() {
        // Makes an action that appends its own name to calls, which thus holds both which actions
        // ran and in what order. The pointer is kept as it is, so pass string literals.
        auto note = [this](const char* what) { return [this, what] { calls.emplace_back(what); }; };
        plx::MainWindowActions a;
        a.showConnect = note("showConnect");
        // The three questions read their flags at the moment of asking, so a test can change the
        // answer after the window is built.
        a.incomingCallOpen = [this] { return incomingOpen; };
        a.outgoingCallOpen = [this] { return outgoingOpen; };
        a.endIncomingCall = note("endIncoming");
        a.endOutgoingCall = note("endOutgoing");
        // As audio streaming does: the microphone lamp follows the capture.
        a.startAudioCapture = [this] {
            calls.emplace_back("startCapture");
            main->setMicLamp(true);
        };
        a.stopAudioCapture = [this] {
            calls.emplace_back("stopCapture");
            main->setMicLamp(false);
        };
        a.showChat = note("showChat");
        a.hideChat = note("hideChat");
        a.videoOn = note("videoOn");
        a.videoOff = note("videoOff");
        a.showLog = note("showLog");
        a.showRates = note("showRates");
        a.showOptions = note("showOptions");
        a.showAbout = note("showAbout");
        a.unloadRates = note("unloadRates");
        a.unloadAbout = note("unloadAbout");
        a.closeRequested = [this] { return allowClose; };
        a.unload = note("unload");
        return a;
    }

    void showMain() {
        main->show();
        // ASSERT leaves just this helper, not the calling test, which goes on with the failure
        // recorded.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    }

    int count(const std::string& what) const { return static_cast<int>(std::count(calls.begin(), calls.end(), what)); }
    plx::LampReadout& lamps() { return *main->readout(); }
};

// ---- menus and toolbar -------------------------------------------------------------

TEST_F(MainWindowTest, CaptionAndMenuItems) {
    EXPECT_EQ(main->windowTitle(), "Parlix");
    const plx::MainMenu& m = main->menu();
    struct Item {
        QAction* action;
        const char* caption;
        QKeySequence shortcut;
        bool enabled;
    };
    // The state before any call: Call is enabled and Hangup is not. The Tools entries report flags
    // of their own, although the menu that holds them is hidden and disabled as a whole.
    const Item items[] = {
        {m.menuFile->menuAction(), "&File", {}, true},
        {m.Menu_FileCall, "&Call", QKeySequence("Ctrl+C"), true},
        {m.Menu_FileHangup, "&Hangup", QKeySequence("Ctrl+H"), false},
        {m.Menu_FileQuit, "&Quit", {}, true},
        {m.menuView->menuAction(), "&View", {}, true},
        {m.Menu_ViewSelf, "&Self", QKeySequence("Ctrl+S"), true},
        {m.Menu_ViewTextChat, "&Text Chat", QKeySequence("Ctrl+T"), true},
        {m.menuZoom->menuAction(), "&Zoom", {}, true},
        {m.Menu_ViewZoomNormal, "&Normal Size", {}, true},
        {m.Menu_ViewZoomPortrait, "&Portrait (160x240)", {}, true},
        {m.Menu_ViewZoomLarge, "&Large Size (200%)", {}, true},
        {m.Menu_ViewLog, "&Log", {}, true},
        {m.Menu_ViewDataRates, "&Data Rates", QKeySequence("Ctrl+D"), true},
        {m.Menu_ViewOptions, "&Options...", {}, true},
        {m.Menu_ToolsFileTransfer, "&File Transfer", {}, true},
        {m.Menu_ToolsImageCapture, "&Image Capture", {}, false},
        {m.Menu_ToolsRemoteControl, "&Remote Control", {}, true},
        {m.menuHelp->menuAction(), "&Help", {}, true},
        {m.Menu_HelpContents, "&Contents", QKeySequence("F1"), true},
        {m.Menu_HelpTopics, "&Help Topics", {}, true},
        {m.Menu_HelpAbout, "&About...", {}, true},
    };
    for (const Item& i : items) {
        ASSERT_NE(i.action, nullptr) << i.caption;
        EXPECT_EQ(i.action->text(), i.caption);
        EXPECT_EQ(i.action->shortcut(), i.shortcut) << i.caption;
        EXPECT_EQ(i.action->isEnabled(), i.enabled) << i.caption;
    }
    // Tools: hidden and disabled.
    EXPECT_EQ(m.menuTools->menuAction()->text(), "&Tools");
    EXPECT_FALSE(m.menuTools->menuAction()->isVisible());
    EXPECT_FALSE(m.menuTools->menuAction()->isEnabled());
    // The order of the menu bar and of the File menu, separators included.
    QStringList file;
    for (QAction* a : m.menuFile->actions()) file << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(file, (QStringList{"&Call", "&Hangup", "-", "&Quit"}));
    QStringList view;
    for (QAction* a : m.menuView->actions()) view << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(view, (QStringList{"&Self", "&Text Chat", "&Zoom", "-", "&Log", "&Data Rates", "-", "&Options..."}));
}

TEST_F(MainWindowTest, MenuItemsCallTheirActions) {
    const plx::MainMenu& m = main->menu();
    struct Case {
        QAction* action;
        const char* call;
    };
    const Case cases[] = {
        {m.Menu_ViewTextChat, "showChat"}, {m.Menu_ViewLog, "showLog"},     {m.Menu_ViewDataRates, "showRates"},
        {m.Menu_ViewOptions, "showOptions"}, {m.Menu_HelpAbout, "showAbout"},
    };
    for (const Case& c : cases) {
        calls.clear();
        c.action->trigger();
        // Comparing the whole list also catches a second action or a repeated call, which a search
        // for one name would miss.
        EXPECT_EQ(calls, std::vector<std::string>{c.call});
    }
}

TEST_F(MainWindowTest, ToolbarPositions) {
    MainToolbar& bar = *main->toolbar();
    struct Pos {
        int position;
        const char* tip;
        bool separator, twoState, enabled, pressed;
    };
    // Positions count from 1, as the keys i1 to i8 do, while actions() counts from 0; hence the -
    // 1 below. Toggle Video is the one button that starts pressed.
    const Pos positions[] = {
        {1, "Call", false, false, true, false},        {2, "HangUp", false, false, false, false},
        {3, "", true, false, true, false},             {4, "Text Chat", false, true, true, false},
        {5, "Self View", false, true, true, false},    {6, "", true, false, true, false},
        {7, "Toggle Video", false, true, true, true},  {8, "Toggle Audio", false, false, true, false},
    };
    ASSERT_EQ(bar.actions().size(), 8);
    for (const Pos& p : positions) {
        QAction* a = bar.action(p.position);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(bar.actions().at(p.position - 1), a);
        EXPECT_EQ(bar.key(p.position), QString("i%1").arg(p.position));
        EXPECT_EQ(a->isSeparator(), p.separator) << p.position;
        // Separators take up a position and a key but have no tip, state or icon to compare.
        if (p.separator) continue;
        EXPECT_EQ(a->toolTip(), p.tip);
        EXPECT_EQ(a->isCheckable(), p.twoState) << p.position;
        EXPECT_EQ(a->isEnabled(), p.enabled) << p.position;
        EXPECT_EQ(a->isChecked(), p.pressed) << p.position;
        EXPECT_FALSE(a->icon().isNull()) << p.position;
    }
}

TEST_F(MainWindowTest, TwoStateButtonsCallTheirActions) {
    showMain();
    MainToolbar& bar = *main->toolbar();
    // Each click flips the button first, and its new state picks the action. Text Chat starts
    // released and so shows the chat first; Toggle Video starts pressed, so its first click turns
    // the video off.
    QTest::mouseClick(bar.button(MainToolbar::TextChat), Qt::LeftButton);
    QTest::mouseClick(bar.button(MainToolbar::TextChat), Qt::LeftButton);
    QTest::mouseClick(bar.button(MainToolbar::ToggleVideo), Qt::LeftButton);  // starts pressed
    QTest::mouseClick(bar.button(MainToolbar::ToggleVideo), Qt::LeftButton);
    EXPECT_EQ(calls, (std::vector<std::string>{"showChat", "hideChat", "videoOff", "videoOn"}));
    // Setting the button from code changes how it looks without calling showChat; the count stays
    // at the four clicks above. Otherwise showing the chat window would ask for it to be shown
    // again.
    main->setChatButton(true);  // the chat window shown from elsewhere
    EXPECT_TRUE(bar.action(MainToolbar::TextChat)->isChecked());
    EXPECT_EQ(calls.size(), 4u);
}

// ---- call check and hang-up --------------------------------------------------------

TEST_F(MainWindowTest, ToolbarCallChecksTheUsersDetails) {
    struct Case {
        const char* name;
        const char* email;
        const char* message;  // nullptr: the Connect window shows
    };
    const Case cases[] = {
        {"Al", "alice@example.org", "You must enter a name of at least 3 Characters in length.  "},
        {"", "", "You must enter a name of at least 3 Characters in length.  "},
        {"Ali", "a@b.org", "You must enter an Email Address of at least 8 Characters in length."},
        {"Ali", "a@b.orgx", nullptr},
        {"Jörg", "jö@b.org", nullptr},  // characters, not bytes
    };
    for (const Case& c : cases) {
        settings.Name = c.name;
        settings.EMail = c.email;
        calls.clear();
        messages.information.clear();
        main->toolbar()->action(MainToolbar::Call)->trigger();
        if (c.message) {
            EXPECT_EQ(messages.information, std::vector<std::string>{c.message}) << c.name;
            EXPECT_EQ(count("showConnect"), 0) << c.name;
        } else {
            EXPECT_TRUE(messages.information.empty()) << c.name;
            EXPECT_EQ(count("showConnect"), 1) << c.name;
        }
    }
}

// The menu item goes straight to the Connect window, so details that the toolbar button would
// refuse do not stop it.
TEST_F(MainWindowTest, FileCallOpensConnectWithoutTheCheck) {
    settings.Name = "Al";
    settings.EMail = "";
    main->menu().Menu_FileCall->trigger();
    EXPECT_EQ(count("showConnect"), 1);
    EXPECT_TRUE(messages.information.empty());
}

TEST_F(MainWindowTest, HangUpPrefersTheIncomingCall) {
    struct Case {
        bool incoming, outgoing;
        std::vector<std::string> expected;
    };
    // With both calls open, a hang-up ends the incoming one and leaves the other alone. With none
    // open it does nothing, even though the controls are enabled.
    const Case cases[] = {
        {true, true, {"endIncoming"}},
        {true, false, {"endIncoming"}},
        {false, true, {"endOutgoing"}},
        {false, false, {}},
    };
    showMain();
    for (const Case& c : cases) {
        incomingOpen = c.incoming;
        outgoingOpen = c.outgoing;
        // The three ways: File, Hangup; toolbar button 2; a click on the connection lamp.
        main->setCallStateLamps(true);
        // Each way starts from an empty list, so each must give the full result by itself.
        for (int way = 0; way < 3; ++way) {
            calls.clear();
            if (way == 0) main->menu().Menu_FileHangup->trigger();
            if (way == 1) main->toolbar()->action(MainToolbar::HangUp)->trigger();
            if (way == 2) QTest::mouseClick(lamps().imgConLED(), Qt::LeftButton);
            EXPECT_EQ(calls, c.expected) << "way " << way;
        }
    }
}

TEST_F(MainWindowTest, CallStateLampsSwitchTheCallControls) {
    const plx::MainMenu& m = main->menu();
    QAction* call = main->toolbar()->action(MainToolbar::Call);
    QAction* hang = main->toolbar()->action(MainToolbar::HangUp);
    // On, off and on again covers the change in both directions and shows that switching off
    // leaves nothing behind.
    for (bool connected : {true, false, true}) {
        main->setCallStateLamps(connected);
        EXPECT_EQ(lamps().connectOn(), connected);
        // Copies of a QPixmap share its cache key, so equal keys mean the lamp shows the stored
        // picture itself and not one that merely looks like it.
        EXPECT_EQ(lamps().imgConLED()->pixmap().cacheKey(),
                  (connected ? lamps().stores().imgConnectOn : lamps().stores().imgConnectOff).cacheKey());
        EXPECT_EQ(m.Menu_FileCall->isEnabled(), !connected);
        EXPECT_EQ(call->isEnabled(), !connected);
        EXPECT_EQ(m.Menu_FileHangup->isEnabled(), connected);
        EXPECT_EQ(hang->isEnabled(), connected);
    }
}

// ---- lamps -------------------------------------------------------------------------

TEST_F(MainWindowTest, LampsCopyTheirStores) {
    const plx::pictures::PictureStores& s = lamps().stores();
    auto key = [](QLabel* l) { return l->pixmap().cacheKey(); };
    // Start: microphone and camera off, speaker off, read-out dark.
    EXPECT_EQ(key(lamps().imgLedMic()), s.imgMicOff.cacheKey());
    EXPECT_EQ(key(lamps().imgLedCam()), s.imgCamOff.cacheKey());
    EXPECT_EQ(key(lamps().imgLEDSpeaker()), s.imgSpkOff.cacheKey());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(key(lamps().imgNum(i)), s.imgNumOff.cacheKey());
    EXPECT_EQ(key(lamps().imgColon()), s.imgColonOff.cacheKey());

    main->setMicLamp(true);
    EXPECT_EQ(key(lamps().imgLedMic()), s.imgMicOn.cacheKey());
    struct Cam {
        CamLamp state;
        const QPixmap& store;
    };
    // Cam keeps a reference to the picture, not a copy; the stores belong to the window and
    // outlast the loop. The order ends on Off, so the lamp must also come back from Missing.
    for (const Cam& c : {Cam{CamLamp::On, s.imgCamOn}, Cam{CamLamp::Missing, s.imgLEDCamNo}, Cam{CamLamp::Off, s.imgCamOff}}) {
        main->setCamLamp(c.state);
        EXPECT_EQ(key(lamps().imgLedCam()), c.store.cacheKey());
    }
    main->speakerLamp(true);
    EXPECT_EQ(key(lamps().imgLEDSpeaker()), s.imgSpkOn.cacheKey());
    main->speakerLamp(false);
    EXPECT_EQ(key(lamps().imgLEDSpeaker()), s.imgSpkOff.cacheKey());
    // Every store is a distinct picture.
    std::vector<qint64> keys = {s.imgNumOff.cacheKey(),  s.imgColonOn.cacheKey(),  s.imgColonOff.cacheKey(),
                                s.imgConnectOn.cacheKey(), s.imgConnectOff.cacheKey(), s.imgMicOn.cacheKey(),
                                s.imgMicOff.cacheKey(),  s.imgCamOn.cacheKey(),    s.imgCamOff.cacheKey(),
                                s.imgLEDCamNo.cacheKey(), s.imgSpkOn.cacheKey(),   s.imgSpkOff.cacheKey()};
    for (const QPixmap& d : s.imgLEDNum) keys.push_back(d.cacheKey());
    std::sort(keys.begin(), keys.end());
    // After sorting, equal keys are neighbours, so finding no adjacent pair proves that all are
    // different. If two stores shared a picture, the lamp checks above could not tell the states
    // apart.
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
}

TEST_F(MainWindowTest, LogoAndVideoPicture) {
    main->setLogoVisible(false);
    // isHidden() reports the widget's own flag. isVisible() would be false in both cases here,
    // because the main window has not been shown.
    EXPECT_TRUE(main->imgParlixLogo()->isHidden());
    main->setLogoVisible(true);
    EXPECT_FALSE(main->imgParlixLogo()->isHidden());
    // The engine draws through the surface; clearing erases it.
    PlxSurface* surface = main->videoSurface();
    // One grey picture with three bytes per pixel: 160 x 120 x 3 = 57,600 bytes. The last argument
    // of show() is the length of a row, 480 bytes.
    std::vector<unsigned char> rgb(160 * 120 * 3, 200);
    surface->show(surface->context, rgb.data(), 160, 120, 160 * 3);
    EXPECT_FALSE(main->imgVidIn()->image().isNull());
    main->clearVideoPicture();
    EXPECT_TRUE(main->imgVidIn()->image().isNull());
}

// ---- call duration -----------------------------------------------------------------

class CallDurationReadout : public MainWindowTest {
protected:
    // The time the window sees, in milliseconds. It moves only when a test adds to it, so no test
    // of the read-out waits for real seconds.
    std::int64_t now = 5'000'000;
    void SetUp() override {
        MainWindowTest::SetUp();
        // Replaces the clock after the window exists and before resetCallDuration(), which each
        // test calls first, so counting starts from the fake time.
        main->setSecondClock([this] { return now; });
    }
    // One second passes in 10 ms ticks, as tmrMain runs them during a call.
    void second() {
        // 100 steps of 10 ms make exactly 1000 ms, so the read-out advances once per call, on the
        // last step when the previous second also ended on a full one.
        for (int i = 0; i < 100; ++i) {
            now += 10;
            main->callDurationSecond();
        }
    }
};

// A reset leaves the read-out dark, shown as "-- --". The first lit value is 00:01 after 500 + 500
// ms; 00:00 does not appear before it.
TEST_F(CallDurationReadout, FirstSecondShowsOneSecond) {
    main->resetCallDuration();
    EXPECT_EQ(lamps().readoutText(), "-- --");
    now += 500;
    main->callDurationSecond();
    EXPECT_EQ(lamps().readoutText(), "-- --");  // not yet a second
    now += 500;
    main->callDurationSecond();
    EXPECT_EQ(lamps().readoutText(), "00:01");
    second();
    EXPECT_EQ(lamps().readoutText(), "00:02");
}

TEST_F(CallDurationReadout, SixtyOneMinutesShowOneMinute) {
    main->resetCallDuration();
    for (int i = 0; i < 61 * 60; ++i) {
        now += 1000;
        main->callDurationSecond();
        // i counts from 0, so i == 59 is the 60th second and reads 01:00. Likewise 10 * 60 + 4 is
        // the 605th second, 10:05. After all 3660 seconds the minutes have wrapped at 60, leaving
        // 01:00.
        if (i == 59) {
            EXPECT_EQ(lamps().readoutText(), "01:00");
        }
        if (i == 10 * 60 + 4) {
            EXPECT_EQ(lamps().readoutText(), "10:05");
        }
    }
    EXPECT_EQ(lamps().readoutText(), "01:00");
}

TEST_F(CallDurationReadout, ResetDarkensEveryDigitAndTheColon) {
    main->resetCallDuration();
    // 75 seconds give 01:15, so three digits differ from zero or dark and the reset has something
    // to clear.
    for (int i = 0; i < 75; ++i) second();
    EXPECT_EQ(lamps().readoutText(), "01:15");
    main->resetCallDuration();
    EXPECT_EQ(lamps().readoutText(), "-- --");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(lamps().imgNum(i)->pixmap().cacheKey(), lamps().stores().imgNumOff.cacheKey());
    EXPECT_EQ(lamps().imgColon()->pixmap().cacheKey(), lamps().stores().imgColonOff.cacheKey());
    // The next call counts from the start again.
    second();
    EXPECT_EQ(lamps().readoutText(), "00:01");
    // Digits are numbered from the left, so index 3 is the last one, and its picture comes from
    // the store for the digit 1.
    EXPECT_EQ(lamps().imgNum(3)->pixmap().cacheKey(), lamps().stores().imgLEDNum[1].cacheKey());
}

TEST_F(CallDurationReadout, IdleTicksKeepTheFirstSecondAFullSecondAway) {
    main->resetCallDuration();
    now += 30'000;  // no call for a while: the idle step pushes the second forward
    // Without this step the 30 idle seconds would already count as a full second and the first
    // check of the call would light the read-out. After it, 990 ms are too few and 1000 ms are
    // enough.
    main->callDurationIdle();
    now += 990;
    main->callDurationSecond();
    EXPECT_EQ(lamps().readoutText(), "-- --");
    now += 10;
    main->callDurationSecond();
    EXPECT_EQ(lamps().readoutText(), "00:01");
}

// ---- talk button -------------------------------------------------------------------

class TalkButton : public MainWindowTest {
protected:
    QToolButton* talk = nullptr;
    void SetUp() override {
        MainWindowTest::SetUp();
        // The button needs its final place and size before a test aims at points inside it.
        showMain();
        talk = main->toolbar()->button(MainToolbar::Talk);
        ASSERT_NE(talk, nullptr);
    }
    // The centre is well away from the border, where presses are ignored.
    QPoint inside() const { return talk->rect().center(); }
};

// The press runs startAudioCapture, and the fixture's version of that action lights the lamp. A
// lit lamp therefore shows that the capture was really asked for.
TEST_F(TalkButton, LeftButtonTalksOnlyWhileHeld) {
    QTest::mousePress(talk, Qt::LeftButton, {}, inside());
    EXPECT_TRUE(lamps().micOn());
    EXPECT_TRUE(talk->isDown());
    // Lets pending events and short timers run, so a button that released itself a moment later
    // would be caught.
    QTest::qWait(30);
    EXPECT_TRUE(lamps().micOn());  // still held
    QTest::mouseRelease(talk, Qt::LeftButton, {}, inside());
    EXPECT_FALSE(lamps().micOn());
    EXPECT_FALSE(talk->isDown());
    EXPECT_EQ(calls, (std::vector<std::string>{"startCapture", "stopCapture"}));
}

TEST_F(TalkButton, RightButtonLatchesAndASecondRightClickReleases) {
    // mouseClick() sends press and release together, so the microphone staying on afterwards is
    // the latch at work. The second click must undo it with a single stopCapture.
    QTest::mouseClick(talk, Qt::RightButton, {}, inside());
    EXPECT_TRUE(lamps().micOn());
    EXPECT_TRUE(talk->isDown());
    QTest::qWait(30);
    EXPECT_TRUE(lamps().micOn());  // latched after the release
    QTest::mouseClick(talk, Qt::RightButton, {}, inside());
    EXPECT_FALSE(lamps().micOn());
    EXPECT_FALSE(talk->isDown());
    EXPECT_EQ(calls, (std::vector<std::string>{"startCapture", "stopCapture"}));
}

TEST_F(TalkButton, PressesOnTheEdgeDoNotCount) {
    const QRect r = talk->rect();
    // (QTest takes the point (0, 0) for the centre, so the corners are left out.)
    for (QPoint edge : {QPoint(0, 1), QPoint(1, 0), r.bottomRight(), QPoint(r.left(), r.center().y()),
                        QPoint(r.center().x(), r.top()), QPoint(r.right(), r.center().y())}) {
        // Each point lies on the outermost row or column of pixels. right() and bottom() of a
        // QRect name the last pixel inside, so these are still presses on the button, which must
        // ignore them for both mouse buttons.
        QTest::mouseClick(talk, Qt::LeftButton, {}, edge);
        QTest::mouseClick(talk, Qt::RightButton, {}, edge);
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(lamps().micOn());
    // The other buttons are not talk buttons.
    QTest::mouseClick(main->toolbar()->button(MainToolbar::Call), Qt::LeftButton);
    // The whole list cannot be empty here, because the click on Call opens the Connect window;
    // hence the count of one name.
    EXPECT_EQ(count("startCapture"), 0);
}

TEST_F(TalkButton, ReleasingOffTheButtonStillStopsTalking) {
    QTest::mousePress(talk, Qt::LeftButton, {}, inside());
    // The button receives the release although the point lies 40 pixels outside it. If the release
    // were tested against the border as the press is, the microphone would stay on.
    QTest::mouseRelease(talk, Qt::LeftButton, {}, QPoint(-40, -40));
    EXPECT_FALSE(lamps().micOn());
    EXPECT_EQ(calls, (std::vector<std::string>{"startCapture", "stopCapture"}));
}

TEST_F(TalkButton, SitsWhereTheDesignPutsIt) {
    // Designed: x between 2040 and 2415 twips, y between 15 and 375, in the toolbar.
    const QRect r(talk->mapTo(main->toolbar(), QPoint(0, 0)), talk->size());
    // The tolerances leave room for the style's own margins: at 96 dpi a pixel is 15 twips, so 150
    // twips are 10 pixels and 60 are 4. The + 1 turns the last pixel inside into the outer edge.
    EXPECT_NEAR(plx::twips::fromPixelsX(r.left()), 2040, 150);
    EXPECT_NEAR(plx::twips::fromPixelsX(r.right() + 1), 2415, 150);
    EXPECT_NEAR(plx::twips::fromPixelsY(r.top()), 15, 60);
    EXPECT_NEAR(plx::twips::fromPixelsY(r.bottom() + 1), 375, 60);
}

TEST_F(TalkButton, ClickingDoesNotTriggerTheButtonsAction) {
    int triggered = 0;
    QObject::connect(main->toolbar()->action(MainToolbar::Talk), &QAction::triggered, [&] { ++triggered; });
    // Talking follows press and release, so the click that ends here must not also set off the
    // toolbar action behind the button.
    QTest::mouseClick(talk, Qt::LeftButton, {}, inside());
    EXPECT_EQ(triggered, 0);
}

// ---- Self View ---------------------------------------------------------------------

class SelfView : public MainWindowTest {
protected:
    // A separate top-level window owned by the test. The main window gets a plain pointer, which
    // stays valid because TearDown() destroys the main window first.
    std::unique_ptr<QWidget> self;
    void SetUp() override {
        MainWindowTest::SetUp();
        self = std::make_unique<QWidget>(nullptr, Qt::Tool);
        self->resize(182, 143);
        main->setSelfViewWindow(self.get());
    }
    QRect screenArea() const { return main->screen()->geometry(); }
};

TEST_F(SelfView, ToggleFromMenuAndToolbar) {
    showMain();
    QAction* item = main->menu().Menu_ViewSelf;
    QAction* button = main->toolbar()->action(MainToolbar::SelfView);
    // Either control shows or hides the window, and both must then show the same state. Menu and
    // toolbar take turns below to prove it both ways.
    item->trigger();
    EXPECT_TRUE(self->isVisible());
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(button->isChecked());
    item->trigger();
    EXPECT_FALSE(self->isVisible());
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(button->isChecked());
    QTest::mouseClick(main->toolbar()->button(MainToolbar::SelfView), Qt::LeftButton);
    EXPECT_TRUE(self->isVisible());
    EXPECT_TRUE(item->isChecked());
    QTest::mouseClick(main->toolbar()->button(MainToolbar::SelfView), Qt::LeftButton);
    EXPECT_FALSE(self->isVisible());
    EXPECT_FALSE(button->isChecked());
    // Hidden by its own close box: the item and the button follow.
    item->trigger();
    // Hiding the widget directly skips the main window, so setSelfViewShown(false) passes on the
    // news and clears both marks.
    self->hide();
    main->setSelfViewShown(false);
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(button->isChecked());
}

TEST_F(SelfView, FollowsToTheRightAndToTheLeftAtTheScreenEdge) {
    settings.MoveAllWin = true;
    showMain();
    self->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(self.get()));
    const QRect screen = screenArea();

    main->move(screen.x() + 20, screen.y() + 30);
    QTRY_COMPARE(main->frameGeometry().topLeft(), QPoint(screen.x() + 20, screen.y() + 30));
    // The follow step is called by hand, so the test does not depend on a running timer. The wait
    // before it makes sure the window system has carried out the move.
    main->selfViewFollow();
    const QRect me = main->frameGeometry();
    QTRY_COMPARE(self->frameGeometry().topLeft(), QPoint(me.left() + me.width(), me.top()));

    // Leaves room for half of the Self View on the right. On a screen 1920 wide, with windows of
    // 200 and 190, this gives 1920 - 200 - 95 = 1625. On the right the Self View would end at
    // 2015, past the edge, so it goes to the left, at 1625 - 190 = 1435.
    const int nearRight = screen.right() + 1 - me.width() - self->frameGeometry().width() / 2;
    main->move(nearRight, screen.y() + 50);
    QTRY_COMPARE(main->frameGeometry().left(), nearRight);
    main->selfViewFollow();
    QTRY_COMPARE(self->frameGeometry().topLeft(),
                 QPoint(nearRight - self->frameGeometry().width(), main->frameGeometry().top()));
}

TEST_F(SelfView, StaysPutWhenNotAskedOrNotShownOrNotMoved) {
    showMain();
    self->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(self.get()));
    const QRect screen = screenArea();
    // A spot that is next to neither position of the main window, so any following shows up as a
    // change.
    const QPoint parked(screen.x() + 400, screen.y() + 300);

    settings.MoveAllWin = false;
    self->move(parked);
    main->move(screen.x() + 10, screen.y() + 10);
    // The waits let a move take effect before the next step, and give an unwanted one time to
    // show.
    QTest::qWait(20);
    main->selfViewFollow();
    QTest::qWait(20);
    EXPECT_EQ(self->pos(), parked);

    settings.MoveAllWin = true;
    // The main window has not moved since the call above, yet the Self View follows now: a move
    // made while the setting was off is still pending and is not used up by the refused step.
    main->selfViewFollow();  // now it follows
    QTRY_VERIFY(self->pos() != parked);
    // Not moved since: a Self View put elsewhere by the user stays there.
    self->move(parked);
    QTest::qWait(20);
    main->selfViewFollow();
    QTest::qWait(20);
    EXPECT_EQ(self->pos(), parked);

    // A hidden window keeps its place even though the setting is on and the main window has moved.
    self->hide();
    main->move(screen.x() + 60, screen.y() + 60);
    QTest::qWait(20);
    main->selfViewFollow();
    EXPECT_EQ(self->pos(), parked);
}

TEST_F(MainWindowTest, NoCameraDisablesTheVideoControls) {
    main->disableVideoControls();
    // Disabling is not enough: Toggle Video starts pressed, so it must also be released or it
    // would go on showing the video as running.
    for (int position : {int(MainToolbar::SelfView), int(MainToolbar::ToggleVideo)}) {
        EXPECT_FALSE(main->toolbar()->action(position)->isEnabled());
        EXPECT_FALSE(main->toolbar()->action(position)->isChecked());
    }
    EXPECT_FALSE(main->menu().Menu_ViewSelf->isEnabled());
    EXPECT_FALSE(main->menu().Menu_ViewSelf->isChecked());
}

// ---- resize, minimise, zoom --------------------------------------------------------

TEST_F(MainWindowTest, ShrinkingBelowTheMinimumSpringsBack) {
    showMain();
    // The limit is tried in two ways, by a resize in pixels as from the window frame and by a size
    // in twips from code. Both must end at 2835 by 3855 or more, less 15 twips for rounding to
    // whole pixels.
    main->resize(40, 40);
    QTest::qWait(20);
    const QSize t = main->windowTwipsSize();
    EXPECT_GE(t.width(), 2835 - 15);
    EXPECT_GE(t.height(), 3855 - 15);
    main->setWindowTwips(2000, 2500);
    QTest::qWait(20);
    EXPECT_GE(main->windowTwipsSize().width(), 2835 - 15);
    EXPECT_GE(main->windowTwipsSize().height(), 3855 - 15);
}

TEST_F(MainWindowTest, MinimisingUnloadsDataRatesAndAbout) {
    showMain();
    main->showMinimized();
    // The change of state can arrive through the event loop, so the first count is awaited. Both
    // windows must be unloaded exactly once.
    QTRY_COMPARE(count("unloadRates"), 1);
    EXPECT_EQ(count("unloadAbout"), 1);
}

TEST_F(MainWindowTest, ZoomSizes) {
    showMain();
    struct Case {
        QAction* item;
        int windowWidth, windowHeight, picture;
    };
    const plx::MainMenu& m = main->menu();
    // The order matters, since each size starts from the one before: Portrait must narrow the
    // window that Large widened. Portrait keeps the picture at 320 x 240 in a window 2865 twips
    // wide, 191 pixels at 96 dpi, so part of the picture is cut off.
    const Case cases[] = {
        {m.Menu_ViewZoomLarge, 5265, 5670, 320},
        {m.Menu_ViewZoomPortrait, 2865, 5670, 320},  // narrow again after Large
        {m.Menu_ViewZoomNormal, 2865, 3855, 160},
    };
    for (const Case& c : cases) {
        c.item->trigger();
        QTRY_VERIFY(std::abs(main->windowTwipsSize().width() - c.windowWidth) <= 15);
        EXPECT_NEAR(main->windowTwipsSize().height(), c.windowHeight, 15);
        // The height follows from the width at 4:3, so 320 gives 240 and 160 gives 120.
        EXPECT_EQ(main->imgVidIn()->size(), QSize(c.picture, c.picture * 3 / 4));
        // At the doubled size the logo must cover the picture exactly. At normal size it keeps its
        // own size, so just its corner is compared.
        if (c.picture == 320) {
            EXPECT_EQ(main->imgParlixLogo()->geometry(), main->imgVidIn()->geometry());
        } else {
            EXPECT_EQ(main->imgParlixLogo()->pos(),
                      QPoint(plx::twips::toPixelsX(45), plx::twips::toPixelsY(45)));
        }
        // The panel leaves a border of 3 pixels on each side if centred, and in all 6 more than
        // the picture in width and height at every zoom.
        EXPECT_EQ(main->pnlVidIn()->size(), main->imgVidIn()->size() + QSize(6, 6));
    }
}

TEST_F(MainWindowTest, RightClickOnThePictureOpensTheZoomMenu) {
    showMain();
    for (QWidget* target : {static_cast<QWidget*>(main->imgParlixLogo()), static_cast<QWidget*>(main->imgVidIn())}) {
        // The logo is shown just for its own turn, so both the logo and the bare picture must open
        // the menu.
        main->setLogoVisible(target == main->imgParlixLogo());
        QTest::mouseClick(target, Qt::RightButton, {}, QPoint(20, 20));
        // The menu must open without blocking: a menu that ran its own event loop would keep
        // mouseClick() from returning, and this line would not be reached.
        QTRY_VERIFY(main->menu().menuZoom->isVisible());
        // Closed again so that the next turn sees a newly opened menu and not this one.
        main->menu().menuZoom->hide();
    }
}

TEST_F(MainWindowTest, ZoomRedrawsThroughTheEngine) {
    ASSERT_TRUE(engine.loadFile(PLX_RECORDING_ENGINE));
    // Opening the same file again gives the module already loaded by the binding, with the same
    // global data. The functions below therefore read the calls made through engine.
    QLibrary library(PLX_RECORDING_ENGINE);
    auto callsOf = reinterpret_cast<const char* (*)()>(library.resolve("plxTestCalls"));
    auto reset = reinterpret_cast<void (*)()>(library.resolve("plxTestReset"));
    auto surface = reinterpret_cast<PlxSurface* (*)()>(library.resolve("plxTestLastSurface"));
    ASSERT_TRUE(callsOf && reset && surface);
    // Clears the record, so each comparison covers just the calls made since the last reset.
    reset();

    main->menu().Menu_ViewZoomLarge->trigger();  // no drawing context yet: nothing to tell
    EXPECT_STREQ(callsOf(), "");
    main->prepareDrawing();
    // The drawing context starts at 160x120 although Large was chosen before it existed; the
    // earlier choice is not carried over.
    EXPECT_STREQ(callsOf(), "Open;Begin 77 160x120 160x120 24;Realize 77 same;");
    EXPECT_EQ(surface(), main->videoSurface());
    reset();
    main->menu().Menu_ViewZoomLarge->trigger();
    main->menu().Menu_ViewZoomNormal->trigger();
    // With a context open, each zoom tells the engine the new size and then begins and realises
    // the drawing again, in that order. The two strings join into one record for both zooms.
    EXPECT_STREQ(callsOf(),
                 "SetDibSize 320x240;Begin 77 320x240 320x240 24;Realize 77 same;"
                 "SetDibSize 160x120;Begin 77 160x120 160x120 24;Realize 77 same;");
    reset();
    main->closeDrawing();
    // Closing twice must reach the engine once, so closeDrawing() may be called again without harm
    // to a context already given back.
    main->closeDrawing();
    EXPECT_STREQ(callsOf(), "Close 77;");
}

// ---- help, close -------------------------------------------------------------------

// Records what the desktop was asked to open instead of starting a browser.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

TEST_F(MainWindowTest, HelpOpensTheManualOfTheBuildTree) {
    showMain();
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler("file", &recorder, "open");
    QTest::keyClick(main.get(), Qt::Key_F1);
    main->menu().Menu_HelpContents->trigger();
    main->menu().Menu_HelpTopics->trigger();
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_TRUE(prompter.texts.empty()) << prompter.texts.front();
    const QUrl manual = QUrl::fromLocalFile(QStringLiteral(PLX_BUILD_MANUAL));
    EXPECT_EQ(recorder.opened, (QList<QUrl>{manual, manual, manual})) << "F1, Contents, Help Topics";
}

TEST_F(MainWindowTest, RefusedCloseLeavesTheWindowOpen) {
    showMain();
    allowClose = false;
    // close() returns false when closeRequested refuses. File, Quit takes the same path, so it is
    // refused too until the flag changes; of the three attempts just the last one unloads.
    EXPECT_FALSE(main->close());
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(count("unload"), 0);
    main->menu().Menu_FileQuit->trigger();
    EXPECT_TRUE(main->isVisible());
    allowClose = true;
    main->menu().Menu_FileQuit->trigger();
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(count("unload"), 1);
}

TEST_F(MainWindowTest, TimersAreDesignedDisabled) {
    EXPECT_FALSE(main->tmrMain().isActive());
    EXPECT_FALSE(main->tmrSecond().isActive());
    EXPECT_EQ(main->tmrMain().interval(), 10);
    EXPECT_EQ(main->tmrMain().timerType(), Qt::PreciseTimer);
    EXPECT_EQ(main->tmrSecond().interval(), 1000);
    int ticks = 0;
    // Starts from the full set of actions because setActions() replaces what the window was given;
    // a set with mainTick alone would drop the others.
    plx::MainWindowActions a = actions();
    a.mainTick = [&] { ++ticks; };
    main->setActions(a);
    main->startMainTimer();
    // Three ticks show that the timer repeats and is not a single shot.
    QTRY_VERIFY(ticks >= 3);
    // The tick action refers to the local ticks, so the timer has to stop before this test
    // returns.
    main->stopMainTimer();
}

}  // namespace

#include "frm_main_test.moc"

namespace {

// Whether the call is private shows over the picture, in words and in the accessible name.
TEST_F(MainWindowTest, PrivacyCaptionFollowsTheCall) {
    main->show();
    EXPECT_FALSE(main->lblPrivacy()->isVisible()) << "no call, no caption";
    const struct {
        plx::CallPrivacy::State state;
        bool downgraded;
        const char* text;
    } cases[] = {{plx::CallPrivacy::State::Agreeing, false, "Making the call private..."},
                 {plx::CallPrivacy::State::Private, false, "Private call"},
                 {plx::CallPrivacy::State::NotPrivate, false, "Not private"},
                 {plx::CallPrivacy::State::NotPrivate, true, "Not private (was private before)"}};
    for (const auto& c : cases) {
        plx::CallPrivacy p;
        p.state = c.state;
        p.downgraded = c.downgraded;
        main->showPrivacy(p);
        EXPECT_TRUE(main->lblPrivacy()->isVisible()) << c.text;
        EXPECT_EQ(main->lblPrivacy()->text(), c.text);
        EXPECT_EQ(main->lblPrivacy()->accessibleName(), QString("Call privacy: ") + c.text);
    }
    main->showPrivacy(plx::CallPrivacy{});
    EXPECT_FALSE(main->lblPrivacy()->isVisible());
}

}  // namespace
