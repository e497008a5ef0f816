#include "media/frm_self.h"

#include "core/window_twips.h"
#include "core/qt_surface.h"

#include <QCloseEvent>
#include <QFrame>
#include <QVBoxLayout>

namespace plx {

FrmSelf::FrmSelf(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setObjectName(QStringLiteral("frmSelf"));
    setWindowTitle(QStringLiteral("Self View"));
    setFixedSize(designPixels(2730, 2145, screen()));
    pnlCapture_ = new QFrame(this);
    pnlCapture_->setObjectName(QStringLiteral("pnlCapture"));
    pnlCapture_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlCapture_->setLineWidth(2);
    captureArea_ = new SurfaceWidget(pnlCapture_);
    captureArea_->setObjectName(QStringLiteral("captureArea"));
    captureArea_->setAutoFillBackground(true);
    QPalette pal = captureArea_->palette();
    pal.setColor(QPalette::Window, Qt::black);
    captureArea_->setPalette(pal);
    auto* inner = new QVBoxLayout(pnlCapture_);
    inner->setContentsMargins(2, 2, 2, 2);
    inner->addWidget(captureArea_);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(3, 3, 3, 3);
    outer->addWidget(pnlCapture_);
}

PlxSurface* FrmSelf::captureSurface() { return captureArea_->surface(); }

void FrmSelf::unload() {
    unloading_ = true;
    close();
}

bool FrmSelf::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate && onActivated_) onActivated_();
    return QWidget::event(event);
}

void FrmSelf::closeEvent(QCloseEvent* event) {
    if (unloading_) {
        event->accept();
        return;
    }
    // The camera stays connected while the window is only hidden.
    event->ignore();
    hide();
    if (onUserClose_) onUserClose_();
}

}  // namespace plx
