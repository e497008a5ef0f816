#include "call/frm_call_in.h"

#include "platform/twips.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMoveEvent>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace plx {

FrmCallIn::FrmCallIn(QWidget* parent)
    : QWidget(parent, Qt::Window),
      lblCallMessage(new QLabel(QString::fromLatin1(kCallPrompt), this)),
      cmdCallYes(new QPushButton(QStringLiteral("YES"), this)),
      cmdCallNo(new QPushButton(QStringLiteral("NO"), this)),
      chkAutoAccept(new QCheckBox(QStringLiteral("Auto Accept"), this)) {
    setObjectName(QStringLiteral("frmCallIn"));
    setWindowTitle(QString::fromLatin1(kIncomingCaption));
    auto* grid = new QGridLayout(this);
    panels = CallerPanels::addTo(*grid, 0, this);
    lblCallMessage->setObjectName(QStringLiteral("lblCallMessage"));
    lblCallMessage->setTextFormat(Qt::PlainText);
    cmdCallYes->setObjectName(QStringLiteral("cmdCallYes"));
    cmdCallNo->setObjectName(QStringLiteral("cmdCallNo"));
    chkAutoAccept->setObjectName(QStringLiteral("chkAutoAccept"));
    // Enter on a focused button presses it; anywhere else it answers (keyPressEvent).
    cmdCallYes->setAutoDefault(true);
    cmdCallNo->setAutoDefault(true);
    setTabOrder(cmdCallYes, cmdCallNo);
    setTabOrder(cmdCallNo, chkAutoAccept);
    grid->addWidget(lblCallMessage, 2, 0, 1, 3);
    grid->addWidget(chkAutoAccept, 3, 0);
    grid->addWidget(cmdCallYes, 3, 1);
    grid->addWidget(cmdCallNo, 3, 2);
    resize(twips::toPixelsX(5145), twips::toPixelsY(1545));
    tmrCloseMe.setInterval(1000);
    connect(&tmrCloseMe, &QTimer::timeout, this, &FrmCallIn::ticked);
    connect(cmdCallYes, &QPushButton::clicked, this, &FrmCallIn::yesPressed);
    connect(cmdCallNo, &QPushButton::clicked, this, &FrmCallIn::noPressed);
}

void FrmCallIn::load(bool autoAccept) {
    if (loaded_) return;
    loaded_ = true;
    lblCallMessage->setText(QString::fromLatin1(kCallPrompt));
    cmdCallYes->setEnabled(true);
    cmdCallNo->setEnabled(true);
    chkAutoAccept->setChecked(autoAccept);
    place();
    tmrCloseMe.start();
}

bool FrmCallIn::unload() {
    tmrCloseMe.stop();
    frameUnknown_ = false;
    loaded_ = false;
    hide();
    return chkAutoAccept->isChecked();
}

void FrmCallIn::render(const IncomingCallView& view) {
    lblCallMessage->setText(QString::fromStdString(view.message));
    cmdCallYes->setEnabled(view.answerEnabled);
    cmdCallNo->setEnabled(view.answerEnabled);
    panels.set(view.name, view.location);
}

void FrmCallIn::showRinging() {
    const bool placed = isVisible();
    show();
    if (!placed) {
        frameUnknown_ = true;
        place();
    }
    // The window is reused: without this the keyboard stays where the last call left it,
    // and a Space meant to answer ticks "Auto Accept".
    if (cmdCallYes->isEnabled()) {
        cmdCallYes->setFocus(Qt::OtherFocusReason);
    } else if (QWidget* f = focusWidget()) {
        f->clearFocus();
    }
}

void FrmCallIn::takeKeyboard() {
    raise();
    activateWindow();
}

void FrmCallIn::place() {
    const QScreen* area = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!area) return;
    // Settle the layout first so that the size used is the one shown.
    if (layout()) layout()->activate();
    const QRect free = area->availableGeometry();
    const QSize frame = isVisible() ? frameGeometry().size() : size();
    const int band = twips::toPixelsY(kNoticeBandTwips, area);
    const int left = std::max(free.left(), free.left() + free.width() - frame.width());
    const int top = std::max(free.top(), std::min(free.top() + band, free.top() + free.height() - frame.height()));
    move(left, top);
}

void FrmCallIn::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (!frameUnknown_ || frameGeometry() == geometry()) return;
    // The frame arrives after the window is shown; placed without it, its border would stand
    // off the screen's edge.
    frameUnknown_ = false;
    place();
}

void FrmCallIn::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (cmdCallYes->isEnabled()) cmdCallYes->click();
        return;
    case Qt::Key_Escape:
        if (cmdCallNo->isEnabled()) cmdCallNo->click();
        return;
    default: QWidget::keyPressEvent(event);
    }
}

void FrmCallIn::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // The window is still marked loaded here and its timer still runs; the receiver has to call
    // unload to end both.
    if (loaded_) emit closedByUser();
}

}  // namespace plx
