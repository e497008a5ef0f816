/*
 * Shows a caller's name and place for a short while and then hides itself, reusing one window
 * object for later callers. present starts the single-shot timer and its timeout runs unload;
 * loaded_ tells a new showing from a refresh.
 */
#include "call/frm_busy_notify.h"

#include "call/frm_call_in.h"
#include "platform/twips.h"

#include <QGridLayout>
#include <QLabel>

namespace plx {

FrmBusyNotify::FrmBusyNotify(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("frmBusyNotify"));
    setWindowTitle(QString::fromLatin1(kIncomingCaption));
    auto* grid = new QGridLayout(this);
    panels = CallerPanels::addTo(*grid, 0, this);
    grid->addWidget(new QLabel(QString::fromLatin1(kBusyNoticeText), this), 2, 0, 1, 3);
    resize(twips::toPixelsX(5145), twips::toPixelsY(1230));
    tmrCloseMe.setInterval(4000);
    tmrCloseMe.setSingleShot(true);
    connect(&tmrCloseMe, &QTimer::timeout, this, &FrmBusyNotify::unload);
}

void FrmBusyNotify::present(const std::string& name, const std::string& location) {
    // A caller who comes while the notice is up replaces the text but not the timer: arriving
    // after 3 seconds, that name shows for about 1.
    const bool loading = !loaded_;
    if (loading) {
        loaded_ = true;
        placeTopRight(*this);
        tmrCloseMe.start();
    }
    panels.set(name, location);
    show();
    if (loading) placeTopRight(*this);  // again, now that the window frame is known
}

void FrmBusyNotify::unload() {
    tmrCloseMe.stop();
    loaded_ = false;
    hide();
}

}  // namespace plx
