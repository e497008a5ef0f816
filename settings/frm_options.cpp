#include "settings/frm_options.h"

#include "platform/twips.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QValidator>
#include <QVBoxLayout>

#include <algorithm>

namespace plx {

namespace {

constexpr const char* kNoVideoDevice = "Video device not present, or disfunctional";
constexpr const char* kNoTestInCall = "You cannot test the audio while being connected to another user.";

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QLineEdit* edit) { return edit->text().toStdString(); }

// A typing limit must not cut what the settings already hold (a 49-character name from the
// file, the blank of " 100"): Close would otherwise take back a changed value. The text is
// set past the box's limit, which then only stops typing.
void fill(QLineEdit* edit, const std::string& text) {
    const QValidator* limit = edit->validator();
    edit->setValidator(nullptr);
    edit->setText(qs(text));
    edit->setValidator(limit);
}

void run(const std::function<void()>& fn) {
    if (fn) fn();
}

bool query(const std::function<bool()>& fn) { return fn && fn(); }

}  // namespace

FrmOptions::FrmOptions(Settings& settings, OptionsMedia media, Messages& messages, OptionsActions actions,
                       QWidget* parent)
    : QDialog(parent), settings_(settings), media_(media), messages_(messages),
      actions_(std::move(actions)) {
    build();
}

FrmOptions::~FrmOptions() {
    // Destroyed while still loaded (program exit): the test recording must not outlive it.
    if (!unloaded_ && actions_.audioTest) actions_.audioTest->endTest();
}

void FrmOptions::build() {
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("Parlix Properties"));
    setModal(false);
    resize(twips::toPixelsX(5535), twips::toPixelsY(5175));
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("tabProperties"));
    c_ = buildOptionsPages(*tabs_);
    cmdClose_ = new QPushButton(QStringLiteral("Close"), this);
    cmdClose_->setObjectName(QStringLiteral("cmdClose"));
    cmdClose_->setAutoDefault(false);
    auto* column = new QVBoxLayout(this);
    column->addWidget(tabs_, 1);
    column->addWidget(cmdClose_, 0, Qt::AlignRight);

    connect(cmdClose_, &QPushButton::clicked, this, &FrmOptions::onClose);
    connect(c_.cmdVidFormat, &QPushButton::clicked, this, [this] { run(actions_.videoFormat); });
    connect(c_.cmdVidSource, &QPushButton::clicked, this, [this] { run(actions_.videoSource); });
    for (auto [option, blackAndWhite] : {std::pair{c_.optBW, true}, std::pair{c_.optColor, false}}) {
        connect(option, &QRadioButton::toggled, this, [this, on = blackAndWhite](bool chosen) {
            if (chosen && actions_.setBlackAndWhite) actions_.setBlackAndWhite(on);
        });
    }
    connect(c_.optPhoneQ, &QRadioButton::toggled, this, [this](bool on) { if (on) onQuality(0); });
    connect(c_.optRadioQ, &QRadioButton::toggled, this, [this](bool on) { if (on) onQuality(1); });
    // The audio choices are taken at once, like the quality: a call and the audio test hear them.
    connect(c_.optLowDelay, &QRadioButton::toggled, this, [this](bool on) { settings_.LowDelay = on; });
    connect(c_.sldMicrophone, &QSlider::valueChanged, this,
            [this](int v) { settings_.MicVolume = static_cast<std::int16_t>(v); });
    connect(c_.sldSpeaker, &QSlider::valueChanged, this,
            [this](int v) { settings_.SpeakerVolume = static_cast<std::int16_t>(v); });
    connect(c_.cmdAudioRec, &QPushButton::clicked, this, &FrmOptions::onRecord);
    connect(c_.cmdAudioStop, &QPushButton::clicked, this, &FrmOptions::onStop);
    connect(c_.cmdAudioPlay, &QPushButton::clicked, this, &FrmOptions::onPlay);
    load();
}

void FrmOptions::load() {
    unloaded_ = false;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    const OptionsEdits e = editsFromSettings(settings_);
    fill(c_.txtName, e.name);
    fill(c_.txtEmail, e.email);
    fill(c_.txtLocation, e.location);
    fill(c_.txtComment, e.comment);
    c_.txtDirAddress->setText(qs(e.dirAddress));
    c_.chkShowOnList->setChecked(e.showOnList);
    c_.chkAutoAccept->setChecked(e.autoAccept);
    c_.chkSendWelcome->setChecked(e.sendWelcome);
    c_.txtWelcomeMsg->setText(qs(e.welcomeMsg));
    fill(c_.txtAutoDecTime, e.autoDecTime);
    c_.chkSaveWinPos->setChecked(e.saveWinPos);
    c_.chkMoveAllWin->setChecked(e.moveAllWin);
    c_.chkRememberWin->setChecked(e.rememberWin);
    c_.chkOpenRouterPorts->setChecked(e.openRouterPorts);
    c_.chkOnlyPrivate->setChecked(e.onlyPrivate);

    const bool device = media_.captureDevice;
    c_.pnlVidDevName->setText(device ? qs(media_.deviceName) : QString::fromLatin1(kNoVideoDevice));
    c_.cmdVidFormat->setEnabled(device);
    c_.cmdVidSource->setEnabled(true);  // the test pattern or no source can be chosen without a camera
    {
        // Showing the stored choice is not choosing it again.
        const QSignalBlocker bw(c_.optBW), color(c_.optColor);
        (query(actions_.blackAndWhite) ? c_.optBW : c_.optColor)->setChecked(true);
    }

    // Selecting the option for the quality in force sets that same quality again.
    (media_.quality == 0 ? c_.optPhoneQ : c_.optRadioQ)->setChecked(true);
    (settings_.LowDelay ? c_.optLowDelay : c_.optClassic)->setChecked(true);
    // A position from the file beyond the ends shows at the nearer end and sounds as that end.
    c_.sldMicrophone->setValue(std::clamp<int>(settings_.MicVolume, kVolumeLow, kVolumeHigh));
    c_.sldSpeaker->setValue(std::clamp<int>(settings_.SpeakerVolume, kVolumeLow, kVolumeHigh));
    c_.pbrAudioTest->setValue(0);
    // Typing goes into the name at once, not into the tab bar that comes first.
    tabs_->setCurrentIndex(0);
    c_.txtName->setFocus(Qt::OtherFocusReason);
}

void FrmOptions::showTestProgress(int writePos) {
    c_.pbrAudioTest->setValue(std::clamp(writePos, 0, kTestProgressMax));
}

bool FrmOptions::event(QEvent* event) {
    // Also after a driver dialog opened from here closes: the driver may have changed the format.
    if (event->type() == QEvent::WindowActivate && media_.captureDevice) run(actions_.checkCaptureFormat);
    return QDialog::event(event);
}

void FrmOptions::showEvent(QShowEvent* event) {
    if (unloaded_) load();  // shown again after an unload: start from the settings anew
    QDialog::showEvent(event);
}

OptionsEdits FrmOptions::edits() const {
    OptionsEdits e;
    e.name = ss(c_.txtName);
    e.email = ss(c_.txtEmail);
    e.location = ss(c_.txtLocation);
    e.comment = ss(c_.txtComment);
    e.dirAddress = ss(c_.txtDirAddress);
    e.showOnList = c_.chkShowOnList->isChecked();
    e.autoAccept = c_.chkAutoAccept->isChecked();
    e.sendWelcome = c_.chkSendWelcome->isChecked();
    e.welcomeMsg = ss(c_.txtWelcomeMsg);
    e.autoDecTime = ss(c_.txtAutoDecTime);
    e.saveWinPos = c_.chkSaveWinPos->isChecked();
    e.moveAllWin = c_.chkMoveAllWin->isChecked();
    e.rememberWin = c_.chkRememberWin->isChecked();
    e.openRouterPorts = c_.chkOpenRouterPorts->isChecked();
    e.onlyPrivate = c_.chkOnlyPrivate->isChecked();
    return e;
}

void FrmOptions::onClose() {
    if (!takeBackOptions(edits(), settings_, messages_, actions_)) return;
    accept();  // unloading empties the test buffer
}

void FrmOptions::keyPressEvent(QKeyEvent* event) {
    // Escape is Close, checks and all: the edits must not be lost silently.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        onClose();
        return;
    }
    QDialog::keyPressEvent(event);
}

void FrmOptions::closeEvent(QCloseEvent* event) {
    // The close box is Close too: what was typed is checked and kept, never dropped unseen.
    if (!exiting_ && isVisible() && !takeBackOptions(edits(), settings_, messages_, actions_)) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void FrmOptions::onQuality(std::int16_t quality) { media_.quality = quality; }

void FrmOptions::resetTestBuffer() {
    if (actions_.audioTest) actions_.audioTest->resetTestRecording();
}

bool FrmOptions::refuseTest() {
    if (!(actions_.inCall && actions_.inCall())) return false;
    messages_.showError(kNoTestInCall);
    return true;
}

void FrmOptions::onRecord() {
    // The buffer is emptied even when a call refuses the test.
    resetTestBuffer();
    if (refuseTest() || !actions_.audioTest) return;
    actions_.audioTest->recordTest();
}

void FrmOptions::onStop() {
    if (refuseTest() || !actions_.audioTest) return;
    actions_.audioTest->stopTest();
}

void FrmOptions::onPlay() {
    if (refuseTest() || !actions_.audioTest) return;
    actions_.audioTest->playTest();  // nothing recorded, or sound already playing: nothing done
}

void FrmOptions::done(int result) {
    unload();
    QDialog::done(result);
}

void FrmOptions::unload() {
    // Close and the close box alike: a test recording left in the buffer would hold back
    // the video grab, which waits for the send queue to be empty.
    resetTestBuffer();
    if (actions_.audioTest) actions_.audioTest->endTest();
    unloaded_ = true;
}

}  // namespace plx
