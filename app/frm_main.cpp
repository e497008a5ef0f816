#include "app/frm_main.h"

#include "app/lamp_readout.h"
#include "app/main_toolbar.h"
#include "app/pictures.h"
#include "core/window_twips.h"
#include "core/engine_binding.h"
#include "core/qt_surface.h"
#include "platform/help.h"
#include "platform/message_box.h"
#include "platform/twips.h"
#include "platform/window_place.h"
#include "core/settings.h"
#include "core/settings_rules.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

namespace plx {

namespace {
constexpr int kMinWidthTwips = 2835;
constexpr int kMinHeightTwips = 3855;
constexpr int kReadOutFromBottom = 1710;
constexpr int kToolbarFromBottom = 1335;
constexpr int kCentreOffset = 45;     // twips left of true centre
constexpr int kVideoTopTwips = 60;
constexpr int kLogoHomeTwips = 45;    // the logo's place at Normal size
constexpr int kBevel = 3;             // pixels of pnlVidIn's bevel around the picture
constexpr int kPictureBits = 24;
constexpr int kCameraWidth = 160, kCameraHeight = 120;

// Counts UTF-16 units of the decoded text, not bytes: 'Zoë' is 3 here though it takes 4 bytes in
// UTF-8.
int utf8Length(const std::string& text) { return static_cast<int>(QString::fromStdString(text).size()); }
}  // namespace

FrmMain::FrmMain(const Settings& settings, EngineBinding& engine, Messages& messages, Prompter& prompter,
                 MainWindowActions actions, QWidget* parent)
    : QMainWindow(parent), settings_(settings), engine_(engine), messages_(messages), prompter_(prompter),
      actions_(std::move(actions)) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Parlix"));
    // Order matters: connectMenu uses menu_, and connectToolbar, resetCallDuration and setZoom use
    // widgets that buildClient creates.
    menu_ = buildMainMenu(menuBar());
    buildClient();
    connectMenu();
    connectToolbar();

    tmrMain_.setObjectName(QStringLiteral("tmrMain"));
    tmrMain_.setInterval(10);
    tmrMain_.setTimerType(Qt::PreciseTimer);
    connect(&tmrMain_, &QTimer::timeout, this, [this] { run(actions_.mainTick); });
    tmrSecond_.setObjectName(QStringLiteral("tmrSecond"));
    tmrSecond_.setInterval(1000);
    connect(&tmrSecond_, &QTimer::timeout, this, [this] { run(actions_.secondTick); });

    const QSize minClient = clientPixels({kMinWidthTwips, kMinHeightTwips}, kMainWindowFrame);
    // The minimum applies to the whole main window, but the twips limit covers only the client
    // area and frame, so the menu bar's height is added.
    setMinimumSize(minClient.width(), minClient.height() + menuBar()->sizeHint().height());
    resetCallDuration();
    setZoom(kZoomNormal);
}

FrmMain::~FrmMain() = default;

void FrmMain::buildClient() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);
    client->installEventFilter(this);

    lineFrame_ = new QFrame(client);
    lineFrame_->setObjectName(QStringLiteral("LineFrame"));
    lineFrame_->setFrameStyle(QFrame::HLine | QFrame::Sunken);

    pnlVidIn_ = new QFrame(client);
    pnlVidIn_->setObjectName(QStringLiteral("pnlVidIn"));
    pnlVidIn_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlVidIn_->setLineWidth(kBevel);
    imgVidIn_ = new SurfaceWidget(pnlVidIn_);
    imgVidIn_->setObjectName(QStringLiteral("imgVidIn"));
    imgVidIn_->setAccessibleName(QStringLiteral("Incoming video, right-click for the zoom menu"));
    QPalette dark = imgVidIn_->palette();
    dark.setColor(QPalette::Window, Qt::black);  // an empty picture is dark, like a screen
    imgVidIn_->setPalette(dark);
    imgVidIn_->installEventFilter(this);
    imgParlixLogo_ = new QLabel(pnlVidIn_);
    imgParlixLogo_->setObjectName(QStringLiteral("imgParlixLogo"));
    imgParlixLogo_->setAccessibleName(QStringLiteral("Parlix logo"));
    imgParlixLogo_->installEventFilter(this);
    lblPrivacy_ = new QLabel(pnlVidIn_);
    lblPrivacy_->setObjectName(QStringLiteral("lblPrivacy"));
    lblPrivacy_->setTextFormat(Qt::PlainText);
    lblPrivacy_->setAccessibleName(QStringLiteral("Call privacy"));
    lblPrivacy_->setAutoFillBackground(true);  // readable over any picture
    lblPrivacy_->move(kBevel + 2, kBevel + 2);
    lblPrivacy_->hide();

    readout_ = new LampReadout(client);
    connect(readout_, &LampReadout::connectLampClicked, this, &FrmMain::hangUp);

    fraToolbar_ = new QFrame(client);
    fraToolbar_->setObjectName(QStringLiteral("fraToolbar"));
    fraToolbar_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    fraToolbar_->setLineWidth(1);
    toolbar_ = new MainToolbar(fraToolbar_);
    const QSize bar = toolbar_->sizeHint();
    toolbar_->setGeometry(2, 2, bar.width(), bar.height());
    fraToolbar_->resize(bar.width() + 4, bar.height() + 4);

    readout_->setMic(false);
    readout_->setCam(CamLamp::Off);
    readout_->setSpeaker(false);
    readout_->setConnect(false);
}

void FrmMain::connectMenu() {
    connect(menu_.Menu_FileCall, &QAction::triggered, this, [this] { run(actions_.showConnect); });
    connect(menu_.Menu_FileHangup, &QAction::triggered, this, &FrmMain::hangUp);
    connect(menu_.Menu_FileQuit, &QAction::triggered, this, &QWidget::close);
    connect(menu_.Menu_ViewSelf, &QAction::triggered, this, [this](bool checked) {
        // The check has already flipped: undo it and let the toggle decide from the old state.
        menu_.Menu_ViewSelf->setChecked(!checked);
        selfViewToggle();
    });
    connect(menu_.Menu_ViewTextChat, &QAction::triggered, this, [this] { run(actions_.showChat); });
    connect(menu_.Menu_ViewZoomNormal, &QAction::triggered, this, [this] { setZoom(kZoomNormal); });
    connect(menu_.Menu_ViewZoomPortrait, &QAction::triggered, this, [this] { setZoom(kZoomPortrait); });
    connect(menu_.Menu_ViewZoomLarge, &QAction::triggered, this, [this] { setZoom(kZoomLarge); });
    connect(menu_.Menu_ViewLog, &QAction::triggered, this, [this] { run(actions_.showLog); });
    connect(menu_.Menu_ViewDataRates, &QAction::triggered, this, [this] { run(actions_.showRates); });
    connect(menu_.Menu_ViewOptions, &QAction::triggered, this, [this] { run(actions_.showOptions); });
    connect(menu_.Menu_HelpContents, &QAction::triggered, this, [this] { openHelp(help::kContents); });
    connect(menu_.Menu_HelpTopics, &QAction::triggered, this, [this] { openHelp(help::kFinder); });
    connect(menu_.Menu_HelpAbout, &QAction::triggered, this, [this] { run(actions_.showAbout); });
}

void FrmMain::connectToolbar() {
    connect(toolbar_->action(MainToolbar::Call), &QAction::triggered, this, &FrmMain::callCheck);
    connect(toolbar_->action(MainToolbar::HangUp), &QAction::triggered, this, &FrmMain::hangUp);
    connect(toolbar_->action(MainToolbar::TextChat), &QAction::triggered, this,
            [this](bool pressed) { run(pressed ? actions_.showChat : actions_.hideChat); });
    connect(toolbar_->action(MainToolbar::SelfView), &QAction::triggered, this, [this](bool pressed) {
        // Back to the old state, like the menu entry; selfViewToggle then sets both from the
        // menu's check. setChecked emits toggled but not triggered, so this handler does not call
        // itself.
        toolbar_->action(MainToolbar::SelfView)->setChecked(!pressed);
        selfViewToggle();
    });
    connect(toolbar_->action(MainToolbar::ToggleVideo), &QAction::triggered, this,
            [this](bool pressed) { run(pressed ? actions_.videoOn : actions_.videoOff); });
    connect(toolbar_, &MainToolbar::talkPressed, this, &FrmMain::onTalkPressed);
    connect(toolbar_, &MainToolbar::talkReleased, this, &FrmMain::onTalkReleased);
}

// ---- layout ------------------------------------------------------------------------

QSize FrmMain::windowTwipsSize() const { return windowTwips(centralWidget()->size(), kMainWindowFrame, screen()); }

void FrmMain::setWindowTwips(int widthTwips, int heightTwips) {
    const QSize c = clientPixels({widthTwips, heightTwips}, kMainWindowFrame, screen());
    resize(c.width(), c.height() + menuBar()->sizeHint().height());
}

// The video hangs from the top, while the readout and toolbar are measured from the bottom, so
// extra height opens between video and readout. At the minimum height of 3855 twips the readout is
// at 2145 and the toolbar at 2520.
void FrmMain::layoutClient() {
    if (isMinimized()) return;
    const QScreen* s = screen();
    QSize w = windowTwipsSize();
    if (w.width() < kMinWidthTwips || w.height() < kMinHeightTwips) {
        // Springs back to the smallest size the layout allows.
        setWindowTwips(std::max(w.width(), kMinWidthTwips), std::max(w.height(), kMinHeightTwips));
        w = windowTwipsSize();
    }
    const int clientWidth = centralWidget()->width();
    lineFrame_->setGeometry(0, 0, clientWidth, 2);
    auto centredLeft = [&](const QWidget* control) {
        // The control's pixels go back to twips so that the sum stays in one unit: a control 2400
        // wide in a window 2835 wide starts at (2835 - 2400) / 2 - 45 = 172.
        const int controlTwips = twips::fromPixelsX(control->width(), s);
        return twips::toPixelsX((w.width() - controlTwips) / 2 - kCentreOffset, s);
    };
    pnlVidIn_->move(centredLeft(pnlVidIn_), twips::toPixelsY(kVideoTopTwips, s));
    readout_->move(centredLeft(readout_), twips::toPixelsY(w.height() - kReadOutFromBottom, s));
    fraToolbar_->move(centredLeft(fraToolbar_), twips::toPixelsY(w.height() - kToolbarFromBottom, s));
}

bool FrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == centralWidget() && event->type() == QEvent::Resize) {
        layoutClient();
    } else if ((watched == imgVidIn_ || watched == imgParlixLogo_) && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            menu_.menuZoom->popup(mouse->globalPosition().toPoint());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void FrmMain::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange && isMinimized()) {
        run(actions_.unloadRates);
        run(actions_.unloadAbout);
    }
    QMainWindow::changeEvent(event);
}

void FrmMain::closeEvent(QCloseEvent* event) {
    if (actions_.closeRequested && !actions_.closeRequested()) {
        event->ignore();
        return;
    }
    event->accept();
    if (!unloaded_) {
        // Set before the action runs, so a further close during or after unload does not run it
        // twice.
        unloaded_ = true;
        run(actions_.unload);
    }
}

void FrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    refreshPictures();
    // The native window may not exist before the first show, so the connection is made here and
    // not in the constructor; the flag keeps later shows from adding it again.
    if (!followsScreens_ && windowHandle() != nullptr) {
        // Pictures are drawn for one scale factor: draw them again on another screen.
        followsScreens_ = true;
        connect(windowHandle(), &QWindow::screenChanged, this, &FrmMain::refreshPictures);
    }
}

void FrmMain::refreshPictures() {
    readout_->refreshStores();
    toolbar_->refreshPictures();
    if (imgParlixLogo_->pixmap().devicePixelRatio() != devicePixelRatioF()) renderLogo();
}

// ---- zoom and drawing --------------------------------------------------------------

void FrmMain::renderLogo() {
    imgParlixLogo_->setPixmap(pictures::logo(imgParlixLogo_->size(), devicePixelRatioF()));
}

// Keeps a pointer to size, so pass one of the kZoom constants and not a temporary. The test for
// Normal below also compares addresses, and an equal copy would be treated as another size.
void FrmMain::setZoom(const ZoomSize& size) {
    zoom_ = &size;
    imgVidIn_->setGeometry(kBevel, kBevel, size.displayWidth, size.displayHeight);
    if (&size == &kZoomNormal) {
        const QScreen* s = screen();
        imgParlixLogo_->setGeometry(twips::toPixelsX(kLogoHomeTwips, s), twips::toPixelsY(kLogoHomeTwips, s),
                                    kZoomNormal.displayWidth, kZoomNormal.displayHeight);
    } else {
        imgParlixLogo_->setGeometry(imgVidIn_->geometry());
    }
    // Must follow setGeometry, because renderLogo draws at the label's current size.
    renderLogo();
    pnlVidIn_->resize(size.displayWidth + 2 * kBevel, size.displayHeight + 2 * kBevel);
    setWindowTwips(size.windowWidth, size.windowHeight);
    // Called directly as well, since the panel's width can change without the client being
    // resized, and then no resize event would centre it again.
    layoutClient();
    // Zero means no drawing is open: before prepareDrawing and after closeDrawing the zoom
    // concerns the widgets alone.
    if (drawing_ != 0) {
        engine_->PLXSetDibSize(static_cast<std::int16_t>(size.displayWidth), static_cast<std::int16_t>(size.displayHeight));
        const auto w = static_cast<std::int16_t>(size.displayWidth), h = static_cast<std::int16_t>(size.displayHeight);
        engine_->PLXDrawDibBegin(drawing_, videoSurface(), w, h, w, h, kPictureBits);
        engine_->PLXDrawDibRealize(drawing_, videoSurface());
    }
}

PlxSurface* FrmMain::videoSurface() { return imgVidIn_->surface(); }

void FrmMain::prepareDrawing() {
    // Runs while drawing_ is still zero, so setZoom leaves the engine alone; the drawing is then
    // opened and begun here with the 160 by 120 camera size. Close an open drawing before calling
    // this again, because the handle is overwritten.
    setZoom(kZoomNormal);
    drawing_ = engine_->PLXDrawDibOpen();
    engine_->PLXDrawDibBegin(drawing_, videoSurface(), static_cast<std::int16_t>(kZoomNormal.displayWidth),
                             static_cast<std::int16_t>(kZoomNormal.displayHeight), kCameraWidth, kCameraHeight,
                             kPictureBits);
    engine_->PLXDrawDibRealize(drawing_, videoSurface());
}

void FrmMain::closeDrawing() {
    if (drawing_ == 0) return;
    engine_->PLXDrawDibClose(drawing_);
    // Zeroing the handle makes a second call do nothing and stops setZoom from using a closed
    // drawing.
    drawing_ = 0;
}

// ---- user actions ------------------------------------------------------------------

void FrmMain::callCheck() {
    if (utf8Length(settings_.Name) < options::kMinNameLength) {
        messages_.showInformation("You must enter a name of at least 3 Characters in length.  ");
        return;
    }
    if (utf8Length(settings_.EMail) < options::kMinEmailLength) {
        messages_.showInformation("You must enter an Email Address of at least 8 Characters in length.");
        return;
    }
    run(actions_.showConnect);
}

void FrmMain::hangUp() {
    // The incoming call is asked about first, so with both open it is the one ended. With neither
    // open, or with no callback to ask, nothing happens.
    if (actions_.incomingCallOpen && actions_.incomingCallOpen()) {
        run(actions_.endIncomingCall);
    } else if (actions_.outgoingCallOpen && actions_.outgoingCallOpen()) {
        run(actions_.endOutgoingCall);
    }
}

void FrmMain::selfViewToggle() {
    // Decides from the menu's check, which must therefore still show the old state; this is why
    // both handlers undo the flip first. Without a self view only the checks change.
    const bool show = !menu_.Menu_ViewSelf->isChecked();
    setSelfViewShown(show);
    if (selfView_) {
        if (show) {
            selfView_->show();
            selfView_->raise();
        } else {
            selfView_->hide();
        }
    }
}

void FrmMain::setSelfViewShown(bool shown) {
    menu_.Menu_ViewSelf->setChecked(shown);
    toolbar_->action(MainToolbar::SelfView)->setChecked(shown);
}

void FrmMain::setChatButton(bool pressed) { toolbar_->action(MainToolbar::TextChat)->setChecked(pressed); }

void FrmMain::disableVideoControls() {
    for (int position : {int(MainToolbar::SelfView), int(MainToolbar::ToggleVideo)}) {
        // Unchecking does not emit triggered, so videoOff is not run and an open self view stays
        // open; this changes the controls alone.
        toolbar_->action(position)->setChecked(false);
        toolbar_->action(position)->setEnabled(false);
    }
    menu_.Menu_ViewSelf->setChecked(false);
    menu_.Menu_ViewSelf->setEnabled(false);
}

// Left talks while held, right toggles. A left press during a latched talk runs startAudioCapture
// again, and its release ends the latch.
void FrmMain::onTalkPressed(Qt::MouseButton button) {
    if (button == Qt::LeftButton) {
        toolbar_->setTalkShown(true);
        run(actions_.startAudioCapture);
    } else if (button == Qt::RightButton) {
        // The right button latches talking on and off.
        const bool wasDown = toolbar_->talkShown();
        toolbar_->setTalkShown(!wasDown);
        run(wasDown ? actions_.stopAudioCapture : actions_.startAudioCapture);
    }
}

void FrmMain::onTalkReleased(Qt::MouseButton button) {
    // Releasing the right button must not stop capture, or the latch would last only as long as
    // the press.
    if (button != Qt::LeftButton) return;
    toolbar_->setTalkShown(false);
    run(actions_.stopAudioCapture);
}

void FrmMain::openHelp(int command) { help::open(help::manualFile(), command, prompter_); }

// ---- timer steps and lamps ---------------------------------------------------------

void FrmMain::selfViewFollow() {
    if (!settings_.MoveAllWin || !selfView_ || !selfView_->isVisible()) return;
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    const QRect me = place::frameRect(*this);
    if (me.left() == lastLeft_ && me.top() == lastTop_) return;
    place::moveFrameTo(*selfView_, place::besideAnchor(me, place::frameRect(*selfView_).size(), me.top(), place::availableArea(*this)));
    lastLeft_ = me.left();
    lastTop_ = me.top();
}

void FrmMain::speakerLamp(bool playing) {
    if (playing == speakerShown_) return;
    speakerShown_ = playing;
    readout_->setSpeaker(playing);
}

void FrmMain::callDurationSecond() {
    if (!second_.due()) return;
    const CallDuration::Draw draw = duration_.tick();
    // Zeros come first, so that minutes or seconds in the same step overwrite them.
    if (draw.zeroAll) {
        for (int i = 0; i < 4; ++i) readout_->showDigit(i, 0);
        readout_->setColon(true);
    }
    // Tests whether a value is present, not whether it is nonzero: 7 minutes draw as 0 and 7, and
    // 0 minutes still draw 0 and 0.
    if (draw.minutes) {
        readout_->showDigit(0, *draw.minutes / 10);
        readout_->showDigit(1, *draw.minutes % 10);
    }
    if (draw.seconds) {
        readout_->showDigit(2, *draw.seconds / 10);
        readout_->showDigit(3, *draw.seconds % 10);
    }
}

void FrmMain::callDurationIdle() { second_.pushForward(); }

void FrmMain::resetCallDuration() {
    duration_.reset();
    second_.pushForward();
    // Passing -1 instead of 0 keeps the reset readout distinct from a call that starts at zero,
    // which also turns the colon on.
    for (int i = 0; i < 4; ++i) readout_->showDigit(i, -1);
    readout_->setColon(false);
}

// Call and hang-up are enabled as opposites, in menu and toolbar alike, so a connected program
// cannot start another call from these controls.
void FrmMain::setCallStateLamps(bool connected) {
    readout_->setConnect(connected);
    menu_.Menu_FileCall->setEnabled(!connected);
    toolbar_->action(MainToolbar::Call)->setEnabled(!connected);
    menu_.Menu_FileHangup->setEnabled(connected);
    toolbar_->action(MainToolbar::HangUp)->setEnabled(connected);
}

void FrmMain::setLogoVisible(bool visible) { imgParlixLogo_->setVisible(visible); }

void FrmMain::clearVideoPicture() { imgVidIn_->clearImage(); }

void FrmMain::setMicLamp(bool on) { readout_->setMic(on); }

void FrmMain::setCamLamp(CamLamp state) { readout_->setCam(state); }

void FrmMain::showPrivacy(const CallPrivacy& privacy) {
    const QString caption = QString::fromLatin1(privacyCaption(privacy));
    lblPrivacy_->setText(caption);
    // The name says it all for a screen reader: it does not read a label's colour.
    lblPrivacy_->setAccessibleName(QStringLiteral("Call privacy: ") + caption);
    QPalette p = lblPrivacy_->palette();
    const bool good = privacy.state == CallPrivacy::State::Private;
    p.setColor(QPalette::Window, good ? QColor(0, 96, 0) : QColor(128, 64, 0));
    p.setColor(QPalette::WindowText, Qt::white);
    lblPrivacy_->setPalette(p);
    lblPrivacy_->adjustSize();
    lblPrivacy_->setVisible(privacy.state != CallPrivacy::State::None);
    lblPrivacy_->raise();
}

}  // namespace plx
