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

// A twip is 1/1440 inch, so at 96 dots per inch 4680 by 1320 twips make 312 by 88 pixels.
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

FrmConStatus::FrmConStatus(QWidget* parent) : QWidget(parent, Qt::Dialog) {
    setObjectName("frmConStatus");
    setWindowTitle("Connecting...");
    pnlConStatus = makePanel(this, "pnlConStatus", "Establishing Connection...");
    pnlConStatus->setAlignment(Qt::AlignCenter);
    pnlSecond = makePanel(this, "pnlSecond", "0 sec");
    pnlSecond->setAlignment(Qt::AlignCenter);
    pnlUserName = makePanel(this, "pnlUserName", "");
    pnlUserLocation = makePanel(this, "pnlUserLocation", "");
    lblPrivacy = makePanel(this, "lblPrivacy", "");
    lblPrivacy->setAccessibleName("Call privacy");
    lblPrivacy->hide();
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
    grid->addWidget(lblPrivacy, 3, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    resize(twips::toPixelsX(kWidthTwips), twips::toPixelsY(kHeightTwips));

    tmrSecond.setInterval(1000);
    connect(&tmrSecond, &QTimer::timeout, this, &FrmConStatus::ticked);
    connect(cmdCancel, &QPushButton::clicked, this, &FrmConStatus::cancelPressed);
}

void FrmConStatus::load() {
    // unload clears loaded_, so each showing after it is centred anew, while a load of a loaded
    // window leaves it where the user moved it.
    if (!loaded_) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->geometry();
            // move sets the top left corner, hence half the size comes off the centre: on a 1920
            // by 1080 screen at the origin, a 312 by 88 window goes from centre 959, 539 to 803,
            // 495.
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
        loaded_ = true;
    }
    // Starting a running timer restarts it, so after a repeated load the next tick is a full
    // second away.
    tmrSecond.start();
}

void FrmConStatus::present() {
    // Laid out first, so the window is mapped at the size it is drawn at.
    if (layout()) layout()->activate();
    show();
    // A window manager may stack a window it does not focus under the focused one (the
    // Log window, centred like this one, then hides it whole): ask for the top and focus.
    raise();
    activateWindow();
}

void FrmConStatus::unload() {
    tmrSecond.stop();
    loaded_ = false;
    hide();
}

void FrmConStatus::render(const ConStatusView& view) {
    pnlConStatus->setText(QString::fromStdString(view.status));
    pnlSecond->setText(QString::fromStdString(view.seconds));
    cmdCancel->setText(QString::fromStdString(view.button));
    pnlUserName->setText(QString::fromStdString(view.name));
    pnlUserLocation->setText(QString::fromStdString(view.location));
    lblPrivacy->setText(QString::fromStdString(view.privacy));
    lblPrivacy->setVisible(!view.privacy.empty());
}

void FrmConStatus::closeEvent(QCloseEvent* event) {
    // The close box cancels like the button; the window itself is only hidden.
    event->ignore();
    // With the event ignored, the window stays loaded and keeps ticking until unload is called.
    emit cancelPressed();
}

}  // namespace plx
