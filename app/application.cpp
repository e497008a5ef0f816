#include "app/application.h"
#include "platform/log_categories.h"

#include "app/call_events.h"
#include "app/call_notice.h"
#include "app/frm_about.h"
#include "app/frm_log.h"
#include "app/frm_main.h"
#include "app/frm_message.h"
#include "app/frm_splash.h"
#include "app/main_toolbar.h"
#include "app/network_start.h"
#include "app/pictures.h"
#include "app/privacy_shell.h"
#include "app/router_ports.h"
#include "app/sharp_call.h"
#include "app/unix_signals.h"
#include "call/call_control.h"
#include "call/frm_busy_notify.h"
#include "call/frm_call_in.h"
#include "call/frm_con_status.h"
#include "call/outgoing.h"
#include "chat/chat_send.h"
#include "chat/frm_chat.h"
#include "directory/directory_client.h"
#include "directory/frm_connect.h"
#include "media/audio_block_wake.h"
#include "media/audio_stream.h"
#include "media/data_rates.h"
#include "media/video_quality.h"
#include "media/video_send.h"
#include "media/video_toggle.h"
#include "media/wideband_stream.h"
#include "media/capture_start.h"
#include "media/frm_rates.h"
#include "media/frm_self.h"
#include "platform/desktop_notifications.h"
#include "platform/twips.h"
#include "platform/window_place.h"
#include "settings/frm_options.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSessionManager>
#include <QTimer>

#include <chrono>
#include <malloc.h>

#include <utility>

namespace plx {

namespace {

constexpr const char* kAlreadyRunning = "Parlix is already running.";
constexpr const char* kEngineMissing = "Failed to Load PLXENG20.DLL, could be missing: ";
constexpr const char* kAudioMissing = "Failed to Load PLXAUD20.DLL, could be missing: ";
constexpr const char* kFirstRunPrompt = "Please take a moment to fill in your user information and verify the setup.";
constexpr const char* kExitRefused = "You must cancel the connection that is being established before exiting Parlix.";
constexpr std::int16_t kCompressionType = 6;
constexpr std::int16_t kSecondStageTick = 5;
constexpr std::chrono::milliseconds kHeapTrimDelay{1500};

// What the program hands the libraries as its instance handle; they only pass it on.
std::intptr_t instanceHandle() { return static_cast<std::intptr_t>(QCoreApplication::applicationPid()); }

// The first-run prompt's condition: the user has not filled in the profile yet.
bool profileMissing(const Settings& s) { return s.Name.empty() || s.Location.empty() || s.EMail.empty(); }

// The available geometry leaves out task bars and docks. With no screen at all the fixed 1024 by
// 768 rectangle keeps the placement arithmetic working.
QRect screenRect(const QWidget& w) {
    const QScreen* s = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

// A prompter or sound player given in the options is used but not owned; otherwise one is made
// here. The own* members are declared before the references that may bind to them, and members are
// initialised in order of declaration, so that order in the class must stay. opts_ takes over the
// options first, which is why the later initialisers read opts_.
Application::Application(ProgramState& state, Options options)
    : state_(state),
      opts_(std::move(options)),
      ownPrompter_(opts_.prompter ? nullptr : std::make_unique<DialogPrompter>()),
      ownSound_(opts_.sound ? nullptr : makeSoundPlayer()),
      prompter_(opts_.prompter ? *opts_.prompter : *ownPrompter_),
      sound_(opts_.sound ? *opts_.sound : *ownSound_),
      instance_(opts_.lockName) {
    // FrmMain is handed *messages_, so the message windows come first. The main window starts with
    // an empty set of actions, which wireMainWindow() replaces once the modules behind them exist.
    messages_ = std::make_unique<MessageWindows>(state_.media.video.formatFollowUp, [this] { openFormatDialog(); });
    main_ = std::make_unique<FrmMain>(state_.settings, engine_, *messages_, prompter_, MainWindowActions{});
}

Application::~Application() {
    if (callControl_) {
        // The windows it shows go before it does.
        callControl_->upgrade().setDisplay(nullptr);
        callControl_->upgrade().setOnSettled(nullptr);
    }
    routerPorts_.reset();
    state_.chat.onQueued = nullptr;
    callEvents_.setOnCallUp(nullptr);
    // Windows that refer to the modules go first.
    delete options_.data();
    connect_.reset();
    connectPanel_.reset();
    directory_.reset();
    outgoing_.reset();
    dataRates_.reset();
    sharpCall_.reset();
    videoSend_.reset();
    playbackStart_.stop();
    blockRecorded_.reset();
    frameRecorded_.reset();
    wideband_.reset();
    audioStream_.reset();
    if (callControl_) callControl_->incoming().setNotifier(nullptr);
    callNotice_.reset();
    notices_.reset();
    callControl_.reset();
    services_.reset();
    conStatus_.reset();
    busy_.reset();
    callIn_.reset();
}



// Uses the size with frame where there is one. On a 1920 by 1040 area at 0,0 a 400 by 300 window
// goes to (1920 - 400) / 2 = 760 and (1040 - 300) / 2 = 370.
void Application::centre(QWidget& window) {
    const QRect screen = screenRect(window);
    const QSize size = window.frameGeometry().size().isEmpty() ? window.size() : window.frameGeometry().size();
    window.move(screen.x() + (screen.width() - size.width()) / 2, screen.y() + (screen.height() - size.height()) / 2);
}

bool Application::load() {
    // From here on a signal waits for the ordinary shut-down instead of ending at once.
    if (opts_.handleSignals) {
        signals_ = std::make_unique<UnixSignals>([this](int) { quitFromSignal(); });
        if (qApp) {
            connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { quitFromSignal(); });
        }
    }
    centre(*main_);
    state_.shell.secondInstance = false;
    if (!instance_.acquire()) {
        prompter_.ask(kAlreadyRunning, Prompter::Buttons::Ok, Prompter::Icon::Information);
        state_.shell.secondInstance = true;
        return false;
    }
    state_.shell.helpFile = "plx.hlp";
    main_->startSecondTimer();

    splash_ = new FrmSplash();
    splash_->setAttribute(Qt::WA_DeleteOnClose);
    centre(*splash_);
    splash_->show();

    LoadedSettings loadedSettings = loadSettingsFile(kSettingsFile);
    state_.settings = std::move(loadedSettings.settings);
    keepSettingsFile_ = loadedSettings.fileUnreadable;
    if (state_.settings.SaveWinPos) {
        main_->move(twips::toPixelsX(state_.settings.WinPosLeft), twips::toPixelsY(state_.settings.WinPosTop));
    }

    startEngines();
    loadToolWindows();
    wireMainWindow();

    log_.load(kLogFile);
    log_.addEntry(logtext::kPowerUp);
    // The router is asked only once the user could see the setting: at a first start,
    // when the first-run Options dialog has closed.
    routerAfterFirstRun_ = profileMissing(state_.settings);
    if (!routerAfterFirstRun_) startRouterPorts();

    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (loaded_ && !unloaded_) unload();
    });

    loaded_ = true;
    main_->startMainTimer();
    // A signal that came while the sequence ran ends the program now, the ordinary way.
    if (quitPending_) QMetaObject::invokeMethod(this, &Application::quitFromSignal, Qt::QueuedConnection);
    return true;
}

void Application::startEngines() {
    state_.call = CallControlState{};
    state_.media = MediaState{};
    state_.chat.reset();
    main_->resetCallDuration();
    main_->setMicLamp(false);
    main_->setCamLamp(CallIndicators::CamLamp::Off);

    if (opts_.loadLibraries) {
        int number = 0;
        std::string text;
        if (!engine_.load(&number, &text)) {
            qCWarning(plxVideo, "parlix20: engine library: %s", text.c_str());
            prompter_.ask(kEngineMissing + std::to_string(number), Prompter::Buttons::Ok, Prompter::Icon::Critical);
        }
        if (!audio_.load(&number, &text)) {
            qCWarning(plxAudio, "parlix20: audio library: %s", text.c_str());
            prompter_.ask(kAudioMissing + std::to_string(number), Prompter::Buttons::Ok, Prompter::Icon::Critical);
        }
    }
    engine_->PLXInitialize(instanceHandle());
    audio_->PLXStartGSM();
    engine_->PLXSetCompType(kCompressionType);
    main_->prepareDrawing();

    net_.localAddress = startNetwork(net_, prompter_);
}

void Application::loadToolWindows() {
    loadSelfView();
    loadChatWindow();
    loadCall();
    wireAudioPath();
    loadVideo();
    wireChatSink();
    loadDirectory();
    rates();  // loaded hidden
    loadLogWindow();
}

void Application::loadSelfView() {
    // Self View: beside the main window, and the home of the capture device.
    self_ = std::make_unique<FrmSelf>();
    placeSelf();
    place::onFirstShow(*self_, [this] { placeSelf(); });
    self_->setOnUserClose([this] { main_->setSelfViewShown(false); });
    self_->setStillPicture(&pictures::noCamera);
    self_->setOnActivated([this] {
        engine_->PLXPreview(state_.media.video.captureWindow, 0);
        if (state_.media.video.captureDevice) {
            main_->setSelfViewShown(true);
        } else {
            self_->hide();
            main_->setSelfViewShown(false);
        }
    });
    main_->setSelfViewWindow(self_.get());
    startCapture(state_.media.video, self_->captureSurface(), instanceHandle(),
                 CaptureStartPorts{engine_.fn(), *main_, *messages_, [this] { main_->disableVideoControls(); }});
}

void Application::loadChatWindow() {
    chat_ = std::make_unique<FrmChat>(state_.chat);
    placeChat();
    // Placed again when first shown: by then the main window has its frame.
    place::onFirstShow(*chat_, [this] { placeChat(); });
    chat_->setToolbarButtonSetter([this](bool pressed) { main_->setChatButton(pressed); });
}

void Application::loadCall() {
    services_ = std::make_unique<CallServices>(CallServices{
        net_, state_.call, state_.settings, state_.media.counters, log_, *messages_, *main_, sound_, engine_, *chat_,
        callEvents_,
        [this] {
            if (connect_) connect_->hide();
        },
        [this] {
            if (rates_) rates_->resetReadouts();
        },
        listedUsers(state_.directory)});
    callIn_ = std::make_unique<FrmCallIn>();
    busy_ = std::make_unique<FrmBusyNotify>();
    conStatus_ = std::make_unique<FrmConStatus>();
    callControl_ = std::make_unique<CallControl>(*services_, *callIn_, *busy_);
    notices_ = std::make_unique<DesktopNotifications>();
    callNotice_ = std::make_unique<CallNotice>(
        *notices_, CallNotice::Choices{[this] { return main_->isActiveWindow(); },
                                       [this] { callControl_->incoming().yes(); },
                                       [this] { callControl_->incoming().no(); }});
    callControl_->incoming().setNotifier(callNotice_.get());
    wirePrivacy();
}

// The handshake of each call: this profile's keys, and the windows that show the outcome.
void Application::wirePrivacy() {
    privacy_ = std::make_unique<PrivacyShell>();
    CallUpgrade& upgrade = callControl_->upgrade();
    // PLX_OFFER=none: offer nothing, every call plain as before the handshake (comparisons).
    const bool offer = qEnvironmentVariable("PLX_OFFER") != QLatin1String("none");
    upgrade.setIdentity(offer ? privacy_->identity() : nullptr);
    upgrade.setPins(privacy_->pins());
    upgrade.setDisplay(privacy_.get());
    privacy_->addDisplay(main_.get());
    privacy_->addDisplay(chat_.get());
    chat_->setOnMarkVerified([this] { callControl_->upgrade().markVerified(); });
    upgrade.setOnSettled([this] {
        // Nothing went out while the handshake ran: the first picture is a whole one, and
        // what waited goes now rather than a tick later.
        state_.media.video.fullFrameRequest = true;
        wakeTick();
        QTimer::singleShot(0, this, [this] {
            if (loaded_ && !unloaded_) mainTick();
        });
    });
}

// Where both audio routes of media/audio_stream.h leave the call and the library: the data
// link's audio sink and the block event are set here.
void Application::wireAudioPath() {
    audioStream_ = std::make_unique<AudioStream>(state_.media.audio, audio_, callControl_->dataSender(),
                                                 state_.call.dataConnState, state_.settings);
    audioStream_->setTestProgress([this](std::int16_t position) {
        if (options_) options_->showTestProgress(position);
    });
    audioStream_->setMicLamp([this](bool on) { main_->setMicLamp(on); });
    audioStream_->setOnStart([this] { wakeTick(); });
    // A recorded block goes out the moment it is complete instead of at the next tick; the
    // tick still takes what a library without the event, or a missed wake, leaves. A queued
    // chat line goes first, as on the tick, so then the tick sends the block after it.
    if (const int fd = audio_->PLXAudioInEvent(); fd >= 0) {
        blockRecorded_ = std::make_unique<AudioBlockWake>(
            fd, *audioStream_, [this] { return state_.call.dataConnState == kDataOpen && state_.chat.empty(); });
    }
    playbackStart_.setSingleShot(true);
    playbackStart_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&playbackStart_, &QTimer::timeout, this, [this] { audioStream_->playbackStep(); });
    callControl_->dataLink().setAudioSink([this](const std::uint8_t* data, std::int32_t length) {
        audioStream_->receiveAudio(data, length);
        if (const std::int64_t ms = audioStream_->msUntilPlaybackStart(); ms >= 0)
            playbackStart_.start(std::chrono::milliseconds(ms));
    });
    wireWideband();
}

// Wideband speech is offered only when the loaded library has its functions (and the user
// has not turned it off); a call that agreed it sends and plays "OPU" frames, any other
// call keeps to GSM blocks.
void Application::wireWideband() {
    DataLink& link = callControl_->dataLink();
    wideband_ = std::make_unique<WidebandStream>(state_.media.audio, audio_, callControl_->dataSender(), link,
                                                 state_.call.dataConnState, state_.settings, pitchKeepingFit(),
                                                 &AudioStream::steadyMs);
    wideband_->setMicLamp([this](bool on) { main_->setMicLamp(on); });
    if (!widebandAvailable(audio_.fn()) || !state_.settings.Wideband) return;
    link.extensionState().offered |= PLX_CAP_WIDEBAND;
    link.setExtensionSink(PLX_CODE_WIDEBAND, PLX_CAP_WIDEBAND, [this](std::string_view payload) {
        wideband_->receive(payload);
    });
    if (const int fd = audio_->PLXAudioIn16Event(); fd >= 0) {
        frameRecorded_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(frameRecorded_.get(), &QSocketNotifier::activated, this, [this] { wideband_->captureStep(); });
    }
}

void Application::loadVideo() {
    videoSend_ = std::make_unique<VideoSend>(
        state_.media.video, state_.media.counters, state_.media.audio,
        VideoSendPorts{engine_.fn(), callControl_->dataSender(), *messages_, *main_,
                       [this] { videoOff(state_.media.video, videoPorts()); },
                       [this](bool still) { self_->showStill(still); }});
    dataRates_ = std::make_unique<DataRates>(state_.media.counters, engine_.fn(), [this] { return rates_.data(); });
    DataLink& link = callControl_->dataLink();
    sharpCall_ = std::make_unique<SharpCall>(link, engine_.fn(), state_.media, state_.settings, *main_,
                                             SharpCallWindows{[this](bool on) { main_->setSharpPicture(on); },
                                                              [this](bool on) { self_->setLarge(on); }});
    if (SharpCall::offered(engine_.fn())) link.extensionState().offered |= PLX_CAP_SHARP_VIDEO;
}

void Application::wireChatSink() {
    callControl_->dataLink().setChatSink(
        [this](std::string_view message, std::int32_t expected) { chat_->receive(message, expected); });
}

void Application::loadDirectory() {
    outgoing_ = std::make_unique<OutgoingCalls>(*services_, callControl_->teardown(), *conStatus_);
    privacy_->addDisplay(outgoing_.get());
    directory_ = std::make_unique<DirectoryClient>(net_, state_.settings, state_.directory, *messages_);
    directory_->setEmailAnswers(outgoing_.get());
    outgoing_->setEmailDirectory(directory_.get());
    connectPanel_ = std::make_unique<ConnectPanel>(net_.localAddress, state_.directory, *directory_, *outgoing_);
    connect_ = std::make_unique<FrmConnect>(state_.settings, state_.directory, *connectPanel_);
}

void Application::loadLogWindow() {
    logWindow_ = std::make_unique<FrmLog>(log_, prompter_);
    place::onFirstShow(*logWindow_, [this] { placeLog(); });
}

void Application::placeChat() {
    QList<QRect> taken;
    for (QWidget* w : std::initializer_list<QWidget*>{self_.get(), rates_.data(), logWindow_.get()})
        if (w && w->isVisible()) taken << place::frameRect(*w);
    chat_->placeBelow(*main_, taken);
}

void Application::placeSelf() {
    const QRect m = place::frameRect(*main_);
    place::moveFrameTo(*self_, place::besideAnchor(m, place::frameRect(*self_).size(), m.top(), place::availableArea(*main_)));
}

void Application::placeLog() {
    // Centred, unless that covers a window already up: then beside or below one of them.
    const QRect area = place::availableArea(*main_);
    const QSize size = place::frameRect(*logWindow_).size();
    const QPoint centred(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
    QList<QRect> taken;
    for (QWidget* w : std::initializer_list<QWidget*>{main_.get(), self_.get(), chat_.get(), rates_.data()})
        if (w && w->isVisible()) taken << place::frameRect(*w);
    place::moveFrameTo(*logWindow_, place::clearOf(size, centred, taken, area));
}

void Application::wireMainWindow() {
    MainWindowActions a;
    a.showConnect = [this] {
        connect_->show();
        connect_->raise();
        connect_->activateWindow();
    };
    a.incomingCallOpen = [this] { return net_.ipdPlx.isConnected(1); };
    a.outgoingCallOpen = [this] { return net_.ippClient.isConnected(); };
    a.endIncomingCall = [this] { callControl_->teardown().answererClose(1); };
    a.endOutgoingCall = [this] { callControl_->teardown().callerClose(); };
    // In a hands-free call the button only mutes the open microphone, wideband or GSM.
    a.startAudioCapture = [this] {
        if (wideband_->handsFreeCall())
            wideband_->talkDown();
        else if (!audioStream_->handsFreeCall() && wideband_->startCapture())
            wakeTick();
        else
            audioStream_->talkDown();
    };
    a.stopAudioCapture = [this] {
        if (wideband_->handsFreeCall())
            wideband_->talkUp();
        else if (wideband_->capturing())
            wideband_->stopCapture();
        else
            audioStream_->talkUp();
    };
    a.showChat = [this] { chat_->showChat(); };
    a.hideChat = [this] { chat_->hide(); };
    a.videoOn = [this] {
        videoOn(state_.media.video, *videoSend_, videoPorts());
        wakeTick();
    };
    a.videoOff = [this] { videoOff(state_.media.video, videoPorts()); };
    a.showLog = [this] {
        logWindow_->show();
        logWindow_->raise();
    };
    a.showRates = [this] { showRates(); };
    a.showOptions = [this] { showOptions(); };
    a.showAbout = [this] { showAbout(); };
    a.unloadRates = [this] {
        if (rates_) rates_->unload();
    };
    a.unloadAbout = [this] {
        if (about_) about_->close();
    };
    a.closeRequested = [this] { return closeRequested(); };
    a.unload = [this] { unload(); };
    a.mainTick = [this] { mainTick(); };
    a.secondTick = [this] { secondTick(); };
    main_->setActions(std::move(a));
    steps_ = buildTickSteps();
    pace_ = std::make_unique<TickPace>(main_->tmrMain());
    state_.chat.onQueued = [this] { wakeTick(); };
    callEvents_.setOnCallUp([this] { wakeTick(); });
    main_->installEventFilter(this);  // a move: Self View follows on the next fast tick
}

// Does nothing until pace_ exists. The deadlines move only when wake() returns true: dragging the
// main window sends many Move events a second, and pushing the deadlines on each of them would
// keep the next second of a call from falling due.
void Application::wakeTick() {
    // While slower, the idle deadlines were last pushed up to a slow tick ago: a call's
    // first second and first rates count from now, as after a fast tick.
    if (pace_ && pace_->wake() && steps_.idleDeadlines) steps_.idleDeadlines();
}

// The filter just watches: the event is passed on to the base class and still reaches the main
// window.
bool Application::eventFilter(QObject* watched, QEvent* event) {
    if (watched == main_.get() && event->type() == QEvent::Move) wakeTick();
    return QObject::eventFilter(watched, event);
}

TickSteps Application::buildTickSteps() {
    TickSteps s;
    s.selfViewFollow = [this] { main_->selfViewFollow(); };
    s.playbackState = [this] {
        const bool gsm = audioStream_->playbackState() == kPlaybackOpen;
        main_->speakerLamp(gsm || wideband_->playing());
    };
    s.audioCapture = [this] {
        // A hands-free call that speaks wideband moves from the GSM microphone it opened
        // with the data connection to the wideband one.
        if (wideband_->followHandsFree()) audioStream_->leaveHandsFree();
        // Talk latched into a call that does not speak wideband: its microphone is GSM's.
        if (wideband_->capturing() && !wideband_->handsFreeCall() && !wideband_->active()) {
            wideband_->stopCapture();
            audioStream_->startCapture();
        }
        audioStream_->captureStep();
        if (blockRecorded_) blockRecorded_->rearm();
        wideband_->captureStep();
    };
    s.playback = [this] {
        audioStream_->playbackStep();
        wideband_->playbackStep();
    };
    s.audioSend = [this] { audioStream_->sendStep(); };
    s.capturedRate = [this] { dataRates_->capturedRateStep(); };
    s.videoGrab = [this] { videoSend_->grabStep(); };
    s.idleDeadlines = [this] {
        main_->callDurationIdle();
        dataRates_->idle();
    };
    s.callDuration = [this] { main_->callDurationSecond(); };
    s.rates = [this] {
        dataRates_->ratesStep();
        dataRates_->speechDelayStep(wideband_->delayMs());
    };
    s.videoSend = [this] {
        if (!sharpCall_->sendStep()) videoSend_->sendStep();
    };
    s.chatSend = [this] { return sendChatStep(state_.chat, callControl_->dataSender()); };
    return s;
}

void Application::mainTick() {
    sharpCall_->follow(state_.call.dataConnState == kDataOpen);
    runTick(steps_, state_.call.dataConnState == kDataOpen);
    if (pace_) pace_->settle(tickNeed(state_));
}

void Application::secondTick() {
    ShellState& shell = state_.shell;
    if (shell.startupTicks < kSecondStageTick) ++shell.startupTicks;
    if (shell.startupTicks != kSecondStageTick) return;

    if (splash_) splash_->close();
    shell.startupTicks = kSecondStageTick + 1;
    main_->stopSecondTimer();

    const Settings& st = state_.settings;
    main_->show();
    // The tool windows sit around the main window's frame, which the desktop adds a moment later.
    constexpr int kFrameWaitMs = 500;
    const bool firstRun = profileMissing(st);
    place::whenFramed(*main_, kFrameWaitMs, [this, firstRun] {
        showRememberedToolWindows();
        // After the tool windows, so that they do not come up over the prompt.
        if (firstRun && !unloaded_) {
            showOptions();
            if (routerAfterFirstRun_) {
                connect(options_.data(), &QObject::destroyed, this, [this] {
                    routerAfterFirstRun_ = false;
                    startRouterPorts();
                });
            }
            messages_->showInformation(kFirstRunPrompt);
        }
    });
    if (!firstRun) directory_->connectAndGreet();
}

void Application::showRememberedToolWindows() {
    if (unloaded_) return;
    const Settings& st = state_.settings;
    if (st.RememberWin) {
        if (st.SelfViewOn) self_->show();
        if (st.ChatToolOn) chat_->showChat();
        if (st.DataRatesOn) showRates();
    } else {
        self_->show();
    }
    // Without a camera the window hides itself when activated; the toggle must not stay on.
    main_->setSelfViewShown(self_->isVisible() && state_.media.video.captureDevice);
    // Start-up's temporaries (the splash, pictures drawn, fonts read) are freed by now but
    // their pages stay with the heap: hand them back once the windows have painted.
    QTimer::singleShot(kHeapTrimDelay, this, [] { ::malloc_trim(0); });
}

// Returning false refuses the close. That happens only while a call is being established; an open
// call does not hold the program back.
bool Application::closeRequested() {
    if (state_.call.callState == kCallEstablishing) {
        messages_->showInformation(kExitRefused);
        return false;
    }
    return true;
}

void Application::quitFromSignal() {
    fromSignal_ = true;
    if (unloaded_) {
        // The shut-down waits on a box of File, Quit: the signal must still end the program.
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        return;
    }
    if (!loaded_) {
        // Inside the start-up sequence (a message box of it is open): finish it first.
        quitPending_ = true;
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        return;
    }
    // A signal or a logout must end the program: a call being set up is cancelled first.
    if (state_.call.callState == kCallEstablishing && outgoing_) outgoing_->cancel();
    if (!main_->close() && !unloaded_) {
        state_.call.callState = kCallCanceled;
        main_->close();
    }
}

void Application::unload() {
    if (unloaded_ || state_.shell.secondInstance) return;
    unloaded_ = true;
    main_->stopMainTimer();
    main_->stopSecondTimer();

    stopNetwork(net_);
    routerPorts_.reset();  // the router forgets the ports before we go
    log_.addEntry(logtext::kPowerDown);
    if (state_.settings.SaveWinPos) {
        state_.settings.WinPosLeft = static_cast<std::int16_t>(twips::fromPixelsX(main_->x()));
        state_.settings.WinPosTop = static_cast<std::int16_t>(twips::fromPixelsY(main_->y()));
    }
    // Defaults read in place of an unreadable file must not replace it, even once it can be read.
    if (!keepSettingsFile_) {
        saveSettings(state_.settings,
                     ToolWindowsVisible{self_ && self_->isVisible(), chat_ && chat_->isVisible(), rates_ && rates_->isVisible()},
                     kSettingsFile);
    }

    engine_->PLXTerminate();
    if (wideband_ && wideband_->capturing()) wideband_->stopCapture();
    if (audioStream_ && state_.media.audio.captureState != kCaptureClosed) audioStream_->stopCapture();
    audio_->PLXStopGSM();
    main_->closeDrawing();

    if (self_) {
        closeCapture(state_.media.video, engine_);
        self_->unload();
    }
    if (chat_) chat_->hide();
    if (connect_) {
        connect_->unloadForExit();
        connect_->close();
    }
    if (options_) {
        options_->unloadForExit();
        options_->close();
    }
    if (rates_) rates_->unload();
    if (about_) about_->close();
    if (logWindow_) logWindow_->unload(fromSignal_ ? &stderrReport_ : nullptr);
    if (callControl_) {
        callControl_->unloadIncomingCallWindow();
        callControl_->incoming().busyWindow().close();
    }
    if (splash_) splash_->close();
    if (outgoing_) outgoing_->statusWindow().unload();
    messages_->unloadAll();

    emit finished();
    QCoreApplication::exit(0);
}

void Application::startRouterPorts() {
    // Not while the program goes: the dialog also closes then.
    if (!opts_.mapRouterPorts || !state_.settings.OpenRouterPorts || routerPorts_ || unloaded_) return;
    routerPorts_ = std::make_unique<RouterPorts>(log_, [this](const std::string& outside) {
        if (connectPanel_) connectPanel_->setOutsideAddress(outside);
    });
}

void Application::showOptions() {
    if (!options_) {
        OptionsActions a;
        a.directoryOpen = [this] { return directory_->isConnected(); };
        a.closeDirectory = [this] { net_.ippServer.close(); };
        a.sendLogin = [this] { directory_->sendLogin(); };
        a.connectAndGreet = [this](const std::string& host, int port) {
            directory_->connectToDirectory(host, port, [this](bool connected) {
                if (connected) directory_->requestNotice();
            });
        };
        a.videoFormat = [this] { engine_->PLXDlgVideoFormat(state_.media.video.captureWindow); };
        a.videoSource = [this] { engine_->PLXDlgVideoSource(state_.media.video.captureWindow); };
        a.checkCaptureFormat = [this] { videoSend_->frameCheck(); };
        a.blackAndWhite = [this] { return blackAndWhite(engine_.fn()); };
        a.setBlackAndWhite = [this](bool on) { setBlackAndWhite(engine_.fn(), on); };
        a.inCall = [this] { return state_.call.dataConnState == kDataOpen; };
        a.audioTest = audioStream_.get();
        const VideoState& video = state_.media.video;
        const OptionsMedia media{state_.media.audio.quality, video.captureDevice, video.deviceName};
        options_ = new FrmOptions(state_.settings, media, *messages_, std::move(a));
        options_->setAttribute(Qt::WA_DeleteOnClose);
        centre(*options_);
    }
    options_->show();
    options_->raise();
}

void Application::showAbout() {
    if (!about_) {
        about_ = new FrmAbout();
        about_->setAttribute(Qt::WA_DeleteOnClose);
        centre(*about_);
    }
    about_->show();
    about_->raise();
}

// Makes the window, still hidden, when there is none, so callers get a valid reference even after
// the user has closed the last one.
FrmRates& Application::rates() {
    if (!rates_) {
        rates_ = new FrmRates();
        rates_->setAttribute(Qt::WA_DeleteOnClose);
        rates_->setOnActivated([this] { placeRates(); });
    }
    return *rates_;
}

void Application::placeRates() {
    FrmRates& r = rates();
    const QRect m = place::frameRect(*main_);
    const int selfHeight = self_ ? place::frameRect(*self_).height() : 0;
    const QRect area = place::availableArea(*main_);
    const QSize size = place::frameRect(r).size();
    // Beside the main window under Self View; moved on when that covers another window up.
    QList<QRect> taken{m};
    for (QWidget* w : std::initializer_list<QWidget*>{self_.get(), chat_.get(), logWindow_.get()})
        if (w && w->isVisible()) taken << place::frameRect(*w);
    place::moveFrameTo(r, place::clearOf(size, place::besideAnchor(m, size, m.y() + selfHeight, area), taken, area));
}

void Application::showRates() {
    // Goes through rates(), so rates_ is set for the two lines that follow.
    placeRates();
    rates_->show();
    rates_->raise();
}

FrmOptions* Application::frmOptions() const { return options_.data(); }
FrmSplash* Application::frmSplash() const { return splash_.data(); }
FrmRates* Application::frmRates() const { return rates_.data(); }

VideoTogglePorts Application::videoPorts() {
    return VideoTogglePorts{engine_.fn(), *main_, [this](bool pressed) {
                                // setChecked() changes the button without emitting triggered(), so
                                // it does not act like a click.
                                main_->toolbar()->action(MainToolbar::ToggleVideo)->setChecked(pressed);
                            }};
}

void Application::openFormatDialog() { engine_->PLXDlgVideoFormat(state_.media.video.captureWindow); }

}  // namespace plx
