#include "call/frm_con_status.h"

#include "platform/twips.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace plx {

namespace {

constexpr int kWidthTwips = 4680;
constexpr int kHeightTwips = 1320;

QLabel* makePanel(QWidget* parent, const char* name, const QString& text) {
    auto* panel = new QLabel(text, parent);
    panel->setObjectName(name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setTextFormat(Qt::PlainText);  // names and places come from other people
    return panel;
}

}  // namespace

const char* callStateText(int state) {
    switch (state) {
    case kCallEstablishing: return "Establishing Connection...";
    case kCallRequesting: return "Connection Made...Requesting";
    case kCallRefused: return "Connection Response is NO";
    case kCallAccepted: return "Connection Response is YES";
    case kCallBusy: return "Busy";
    case kCallCanceled: return "Connection Canceled";
    case kCallTimedOut: return "Connection Timed Out";
    case kCallFailed: return "Connection Failed";
    case kCallLookingUp: return "Looking up Email Address";
    case kCallEmailNotFound: return "Email address not found";
    default: return nullptr;
    }
}

bool isFinalCallState(int state) {
    return state == kCallRefused || state == kCallBusy || state == kCallTimedOut || state == kCallFailed ||
           state == kCallEmailNotFound;
}

FrmConStatus::FrmConStatus(CallControlState& call, const tcp::TcpClient& ippClient,
                           std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent, Qt::Dialog), call_(call), ippClient_(ippClient), onCancel_(std::move(onCancel)) {
    setObjectName("frmConStatus");
    setWindowTitle("Connecting...");
    pnlConStatus = makePanel(this, "pnlConStatus", "Establishing Connection...");
    pnlConStatus->setAlignment(Qt::AlignCenter);
    pnlSecond = makePanel(this, "pnlSecond", "0 sec");
    pnlSecond->setAlignment(Qt::AlignCenter);
    pnlUserName = makePanel(this, "pnlUserName", "");
    pnlUserLocation = makePanel(this, "pnlUserLocation", "");
    cmdCancel = new QPushButton("Cancel", this);
    cmdCancel->setObjectName("cmdCancel");

    auto* grid = new QGridLayout(this);
    grid->addWidget(pnlConStatus, 0, 0, 1, 3);
    grid->addWidget(pnlSecond, 0, 3);
    grid->addWidget(new QLabel("Name:", this), 1, 0);
    grid->addWidget(pnlUserName, 1, 1, 1, 2);
    grid->addWidget(cmdCancel, 1, 3, 2, 1);
    grid->addWidget(new QLabel("From:", this), 2, 0);
    grid->addWidget(pnlUserLocation, 2, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    resize(twips::toPixelsX(kWidthTwips), twips::toPixelsY(kHeightTwips));

    tmrSecond.setInterval(1000);
    connect(&tmrSecond, &QTimer::timeout, this, &FrmConStatus::tick);
    connect(cmdCancel, &QPushButton::clicked, this, [this] {
        if (onCancel_) onCancel_();
    });
}

void FrmConStatus::load() {
    // A new call starts afresh even if the last one's window was left open at "OK".
    pnlConStatus->setText("Establishing Connection...");
    pnlSecond->setText("0 sec");
    cmdCancel->setText("Cancel");
    pnlUserName->clear();
    pnlUserLocation->clear();
    if (!loaded_) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->geometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
        loaded_ = true;
    }
    call_.statusSeconds = 0;
    tmrSecond.start();
}

void FrmConStatus::unload() {
    tmrSecond.stop();
    loaded_ = false;
    hide();
}

void FrmConStatus::setUser(const std::string& name, const std::string& location) {
    pnlUserName->setText(QString::fromStdString(name));
    pnlUserLocation->setText(QString::fromStdString(location));
}

void FrmConStatus::tick() {
    if (!loaded_) return;
    const int state = call_.callState;
    const bool final = isFinalCallState(state);
    if (const char* text = callStateText(state)) pnlConStatus->setText(text);
    if (final) cmdCancel->setText("OK");
    if (state == kCallCanceled) {
        unload();
        return;
    }
    ++call_.statusSeconds;
    pnlSecond->setText(final ? QString("IDLE") : QString::number(call_.statusSeconds) + " sec");
    if (ippClient_.isConnected()) unload();
}

void FrmConStatus::closeEvent(QCloseEvent* event) {
    // The close box cancels like the button; the window itself is only hidden.
    event->ignore();
    if (onCancel_) onCancel_();
    else unload();
}

}  // namespace plx
