// frmMain: the main window. It shows the incoming video, the lamp read-out, the toolbar and
// the menus, and forwards what the user does to callbacks the application wires; it knows
// nothing of call control, media or the directory.
#pragma once

#include "app/call_duration.h"
#include "app/main_menu.h"
#include "core/call_privacy.h"
#include "core/engine_binding.h"
#include "core/ports.h"
#include "app/zoom.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>

class QFrame;
class QLabel;
struct PlxSurface;

namespace plx {


class LampReadout;
class MainToolbar;
class Prompter;
class SurfaceWidget;
struct Settings;

struct MainWindowActions {
    std::function<void()> showConnect;          // File, Call; toolbar Call after its check
    // Hang up: the incoming call's data connection (ipdPlx connection 1) is checked first.
    std::function<bool()> incomingCallOpen;
    std::function<bool()> outgoingCallOpen;     // ippClient connected
    std::function<void()> endIncomingCall;      // callee's tear-down
    std::function<void()> endOutgoingCall;      // caller's tear-down
    std::function<void()> startAudioCapture;    // talk button pressed
    std::function<void()> stopAudioCapture;     // talk button released
    std::function<void()> showChat, hideChat;   // View, Text Chat; toolbar Text Chat
    std::function<void()> videoOn, videoOff;    // toolbar Toggle Video
    std::function<void()> showLog, showRates, showOptions, showAbout;
    std::function<void()> unloadRates, unloadAbout;  // when the window is minimised
    std::function<bool()> closeRequested;       // false refuses the close
    std::function<void()> unload;               // after an accepted close, once
    std::function<void()> mainTick;             // tmrMain, every 10 ms
    std::function<void()> secondTick;           // tmrSecond, every 1000 ms
};

class FrmMain : public QMainWindow, public CallIndicators, public PrivacyDisplay {
    Q_OBJECT
public:
    FrmMain(const Settings& settings, EngineBinding& engine, Messages& messages, Prompter& prompter,
            MainWindowActions actions, QWidget* parent = nullptr);
    ~FrmMain() override;

    // The Self View window, which View, Self and toolbar button 5 show and hide and which
    // follows this window when "MoveAllWin" is set.
    void setSelfViewWindow(QWidget* selfView) { selfView_ = selfView; }
    void setActions(MainWindowActions actions) { actions_ = std::move(actions); }

    // Window-level steps of tmrMain.
    void selfViewFollow();
    void speakerLamp(bool playing);
    void callDurationSecond();  // while the call's data connection is open
    void callDurationIdle();    // no call: the next second is one second from now
    // The monotonic clock of the call-duration second (tests drive it).
    void setSecondClock(SecondGate::Clock clock) { second_ = SecondGate(std::move(clock)); }

    // CallIndicators
    void setCallStateLamps(bool connected) override;
    void resetCallDuration() override;
    void setLogoVisible(bool visible) override;
    void clearVideoPicture() override;
    void setMicLamp(bool on) override;
    void setCamLamp(CamLamp state) override;
    // PrivacyDisplay: a caption over the incoming video while a call is up.
    void showPrivacy(const CallPrivacy& privacy) override;
    QLabel* lblPrivacy() const { return lblPrivacy_; }

    // View, Self check and toolbar button 5 follow the Self View window shown or hidden
    // elsewhere (its own close box, the second stage of start-up).
    void setSelfViewShown(bool shown);
    // Toolbar button 4 follows the Text Chat window.
    void setChatButton(bool pressed);
    // No usable camera: buttons 5 and 7 released and disabled, View, Self unchecked and disabled.
    void disableVideoControls();

    // Zoom sizes; the engine is told the new size and drawing restarts.
    void setZoom(const ZoomSize& size);
    const ZoomSize& zoom() const { return *zoom_; }
    // Engine drawing context of imgVidIn: opened at start-up, closed at exit.
    void prepareDrawing();
    void closeDrawing();
    std::intptr_t drawingHandle() const { return drawing_; }
    PlxSurface* videoSurface();

    void startMainTimer() { tmrMain_.start(); }
    void stopMainTimer() { tmrMain_.stop(); }
    void startSecondTimer() { tmrSecond_.start(); }
    void stopSecondTimer() { tmrSecond_.stop(); }
    QTimer& tmrMain() { return tmrMain_; }
    QTimer& tmrSecond() { return tmrSecond_; }

    // Designed window size in twips (client area plus the frame allowance).
    QSize windowTwipsSize() const;
    void setWindowTwips(int widthTwips, int heightTwips);

    // Toolbar button 1: the user's details are checked before the Connect window shows.
    void callCheck();
    void hangUp();
    void selfViewToggle();

    const MainMenu& menu() const { return menu_; }
    MainToolbar* toolbar() const { return toolbar_; }
    LampReadout* readout() const { return readout_; }
    SurfaceWidget* imgVidIn() const { return imgVidIn_; }
    QLabel* imgParlixLogo() const { return imgParlixLogo_; }
    QFrame* pnlVidIn() const { return pnlVidIn_; }
    QFrame* fraToolbar() const { return fraToolbar_; }
    QFrame* lineFrame() const { return lineFrame_; }
    QWidget* client() const { return centralWidget(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildClient();
    void connectMenu();
    void connectToolbar();
    void layoutClient();
    void renderLogo();
    void refreshPictures();
    void onTalkPressed(Qt::MouseButton button);
    void onTalkReleased(Qt::MouseButton button);
    void openHelp(int command);
    static void run(const std::function<void()>& f) {
        if (f) f();
    }

    const Settings& settings_;
    EngineBinding& engine_;
    Messages& messages_;
    Prompter& prompter_;
    MainWindowActions actions_;

    MainMenu menu_;
    QFrame* lineFrame_ = nullptr;
    QFrame* pnlVidIn_ = nullptr;
    SurfaceWidget* imgVidIn_ = nullptr;
    QLabel* imgParlixLogo_ = nullptr;
    QLabel* lblPrivacy_ = nullptr;
    LampReadout* readout_ = nullptr;
    QFrame* fraToolbar_ = nullptr;
    MainToolbar* toolbar_ = nullptr;
    QPointer<QWidget> selfView_;

    QTimer tmrMain_;
    QTimer tmrSecond_;

    const ZoomSize* zoom_ = &kZoomNormal;
    std::intptr_t drawing_ = 0;
    int lastLeft_ = 0, lastTop_ = 0;  // where the Self View window was last placed beside us
    bool speakerShown_ = false;
    CallDuration duration_;
    SecondGate second_;
    bool unloaded_ = false;
    bool followsScreens_ = false;
};

}  // namespace plx
