// The running program: creates the windows and modules, runs the start-up sequence, the
// second stage and the shut-down sequence, and wires what the windows report to the
// modules that decide.
#pragma once

#include "app/call_events.h"
#include "app/program_state.h"
#include "app/stderr_prompter.h"
#include "app/tick_pace.h"
#include "app/tick_pump.h"
#include "call/call_services.h"
#include "core/activity_log.h"
#include "core/audio_binding.h"
#include "core/connections.h"
#include "core/engine_binding.h"
#include "media/video_toggle.h"
#include "platform/message_box.h"
#include "platform/single_instance.h"
#include "platform/sound.h"

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#include <memory>
#include <string>

namespace plx {

class AudioBlockWake;
class AudioStream;
class CallNotice;
class DesktopNotifications;
class CallControl;
class PrivacyShell;
class ConnectPanel;
class DataRates;
class VideoSend;
class SharpCall;
class WidebandStream;
class DirectoryClient;
class FrmAbout;
class FrmBusyNotify;
class FrmCallIn;
class FrmChat;
class FrmConStatus;
class FrmConnect;
class FrmLog;
class FrmMain;
class FrmOptions;
class FrmRates;
class FrmSelf;
class FrmSplash;
class MessageWindows;
class OutgoingCalls;
class RouterPorts;
class UnixSignals;

class Application : public QObject {
    Q_OBJECT
public:
    struct Options {
        Prompter* prompter = nullptr;      // the platform message box when null
        SoundPlayer* sound = nullptr;      // the sound-file player when null
        std::string lockName = "parlix20.lock";
        bool loadLibraries = true;         // false: run without engine and audio library
        bool handleSignals = true;
        bool mapRouterPorts = true;        // false: never ask a router, whatever the setting
    };

    explicit Application(ProgramState& state, Options options);
    ~Application() override;

    // The start-up sequence. False when another copy is running: the program ends.
    bool load();
    // Ends the program the way File, Quit does; a call being set up is cancelled first.
    // What the shut-down then reports goes to standard error, not into a modal box, and a
    // box already open (a shut-down under way) is closed so that the program ends.
    void quitFromSignal();

    bool closeRequested();
    void unload();
    bool unloaded() const { return unloaded_; }

    void secondTick();
    void mainTick();

    // tmrMain's pace; null before the main window is wired.
    const TickPace* tickPace() const { return pace_.get(); }

    // Parts for tests.
    ProgramState& state() { return state_; }
    Connections& net() { return net_; }
    ActivityLog& log() { return log_; }
    FrmMain& frmMain() { return *main_; }
    MessageWindows& messages() { return *messages_; }
    FrmChat* frmChat() const { return chat_.get(); }
    FrmSelf* frmSelf() const { return self_.get(); }
    FrmConnect* frmConnect() const { return connect_.get(); }
    FrmLog* frmLog() const { return logWindow_.get(); }
    FrmOptions* frmOptions() const;
    FrmRates* frmRates() const;
    FrmSplash* frmSplash() const;
    DirectoryClient* directory() const { return directory_.get(); }
    OutgoingCalls* outgoing() const { return outgoing_.get(); }
    CallControl* callControl() const { return callControl_.get(); }

signals:
    void finished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Work appeared between ticks: tmrMain runs fast again at once.
    void wakeTick();
    void startEngines();
    // The tool windows and the modules behind them; each step uses what the ones before made.
    void loadToolWindows();
    void loadSelfView();
    void loadChatWindow();
    void loadCall();
    void wirePrivacy();
    void wireAudioPath();
    void wireWideband();
    void loadVideo();
    void wireChatSink();
    void loadDirectory();
    void loadLogWindow();
    void wireMainWindow();
    TickSteps buildTickSteps();
    void showOptions();
    // Opens the call ports on the router when the setting asks for it (once).
    void startRouterPorts();
    void showAbout();
    void showRates();
    FrmRates& rates();
    void placeRates();
    void placeSelf();
    void placeChat();
    void placeLog();
    void showRememberedToolWindows();
    void openFormatDialog();
    VideoTogglePorts videoPorts();
    void centre(QWidget& window);

    ProgramState& state_;
    Options opts_;
    std::unique_ptr<DialogPrompter> ownPrompter_;
    std::unique_ptr<SoundPlayer> ownSound_;
    Prompter& prompter_;
    SoundPlayer& sound_;
    SingleInstance instance_;
    Connections net_;
    EngineBinding engine_;
    AudioBinding audio_;
    ActivityLog log_;
    std::unique_ptr<MessageWindows> messages_;
    std::unique_ptr<FrmMain> main_;
    QPointer<FrmSplash> splash_;
    std::unique_ptr<FrmSelf> self_;
    std::unique_ptr<FrmChat> chat_;
    std::unique_ptr<FrmLog> logWindow_;
    QPointer<FrmRates> rates_;
    QPointer<FrmOptions> options_;
    QPointer<FrmAbout> about_;
    ProgramCallEvents callEvents_{state_};
    std::unique_ptr<FrmCallIn> callIn_;
    std::unique_ptr<FrmBusyNotify> busy_;
    std::unique_ptr<FrmConStatus> conStatus_;
    std::unique_ptr<CallServices> services_;
    std::unique_ptr<CallControl> callControl_;
    std::unique_ptr<PrivacyShell> privacy_;
    std::unique_ptr<DesktopNotifications> notices_;
    std::unique_ptr<CallNotice> callNotice_;
    std::unique_ptr<AudioStream> audioStream_;
    QTimer playbackStart_;  // low delay: the start of a stretch on time, not at the next tick
    std::unique_ptr<AudioBlockWake> blockRecorded_;  // the audio library's block event
    std::unique_ptr<WidebandStream> wideband_;        // speech with a copy that agreed wideband
    std::unique_ptr<QSocketNotifier> frameRecorded_;  // the library's wideband frame event
    std::unique_ptr<VideoSend> videoSend_;
    std::unique_ptr<SharpCall> sharpCall_;
    std::unique_ptr<DataRates> dataRates_;
    std::unique_ptr<OutgoingCalls> outgoing_;
    std::unique_ptr<DirectoryClient> directory_;
    std::unique_ptr<ConnectPanel> connectPanel_;
    std::unique_ptr<FrmConnect> connect_;
    std::unique_ptr<UnixSignals> signals_;
    std::unique_ptr<RouterPorts> routerPorts_;
    TickSteps steps_;
    std::unique_ptr<TickPace> pace_;
    bool loaded_ = false;
    bool unloaded_ = false;
    bool keepSettingsFile_ = false;  // plx.ini could not be read: it still holds the user's settings
    bool quitPending_ = false;  // a signal came before the start-up sequence was done
    bool routerAfterFirstRun_ = false;  // the router waits for the first-run dialog to close
    bool fromSignal_ = false;   // a signal or the session's end asked to quit: no modal box
    StderrPrompter stderrReport_;
};

}  // namespace plx
