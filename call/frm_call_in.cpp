/*
 * Draws the incoming-call prompt and passes clicks, timer ticks and a title-bar close on as
 * signals, deciding nothing about the call itself. load begins a showing, render redraws it from a
 * view kept by the answering logic, and unload ends it and hands back the check box. loaded_
 * guards both load and the close signal.
 */
#include "call/frm_call_in.h"

#include "platform/twips.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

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
    // A repeated load changes nothing, so a check box the user has just altered keeps its state
    // and the timer keeps its beat.
    if (loaded_) return;
    loaded_ = true;
    lblCallMessage->setText(QString::fromLatin1(kCallPrompt));
    cmdCallYes->setEnabled(true);
    cmdCallNo->setEnabled(true);
    chkAutoAccept->setChecked(autoAccept);
    placeTopRight(*this);
    tmrCloseMe.start();
}

bool FrmCallIn::unload() {
    tmrCloseMe.stop();
    loaded_ = false;
    hide();
    // Hiding leaves the check box as it was. The caller has to store this value, because the next
    // load overwrites the box from its argument.
    return chkAutoAccept->isChecked();
}

void FrmCallIn::render(const IncomingCallView& view) {
    lblCallMessage->setText(QString::fromStdString(view.message));
    cmdCallYes->setEnabled(view.answerEnabled);
    cmdCallNo->setEnabled(view.answerEnabled);
    panels.set(view.name, view.location);
}

void FrmCallIn::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // The window is still marked loaded here and its timer still runs; the receiver has to call
    // unload to end both.
    if (loaded_) emit closedByUser();
}

}  // namespace plx
