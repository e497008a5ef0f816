#include "media/frm_self.h"

#include "core/window_twips.h"
#include "core/qt_surface.h"
#include "platform/escape_key.h"

#include <QCloseEvent>
#include <QFrame>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace plx {

namespace {

// Paints the still picture at its own size and scale each time, so it stays sharp.
class StillPicture : public QWidget {
public:
    // Tells Qt to skip clearing the background, which obliges paintEvent to cover the whole area.
    explicit StillPicture(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
    void setPainter(FrmSelf::StillPainter paint) {
        paint_ = std::move(paint);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Fills every pixel first, so the area is black without a painter function and behind any
        // transparent parts of the picture.
        p.fillRect(rect(), Qt::black);
        if (paint_) p.drawPixmap(rect(), paint_(size(), devicePixelRatioF()));
    }

private:
    FrmSelf::StillPainter paint_;
};

}  // namespace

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
    captureArea_->setAccessibleName(QStringLiteral("Own camera picture"));
    captureArea_->setAutoFillBackground(true);
    QPalette pal = captureArea_->palette();
    pal.setColor(QPalette::Window, Qt::black);
    captureArea_->setPalette(pal);
    still_ = new StillPicture(pnlCapture_);
    still_->setObjectName(QStringLiteral("imgNoCamera"));
    still_->setAccessibleName(QStringLiteral("No camera picture"));
    auto* inner = new QVBoxLayout(pnlCapture_);
    inner->setContentsMargins(2, 2, 2, 2);
    stack_ = new QStackedLayout;
    stack_->addWidget(captureArea_);
    stack_->addWidget(still_);
    inner->addLayout(stack_);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(3, 3, 3, 3);
    outer->addWidget(pnlCapture_);
    closeOnEscape(*this, [this] { close(); });  // as the close box: hidden, the camera kept
}

void FrmSelf::setLarge(bool on) {
    if (large_ == on) return;
    large_ = on;
    const QSize plain = designPixels(2730, 2145, screen());
    // The plain picture is 160 x 120 inside the same borders.
    setFixedSize(on ? plain + QSize(160, 120) : plain);
}

PlxSurface* FrmSelf::captureSurface() { return captureArea_->surface(); }

// The cast holds because the constructor makes still_ a StillPicture; the header knows it only as
// a QWidget, as that class is local to this file.
void FrmSelf::setStillPicture(StillPainter paint) { static_cast<StillPicture*>(still_)->setPainter(std::move(paint)); }

void FrmSelf::showStill(bool still) { stack_->setCurrentWidget(still ? still_ : captureArea_); }

bool FrmSelf::stillShown() const { return stack_->currentWidget() == still_; }

void FrmSelf::unload() {
    // Set before close(), whose closeEvent reads it at once.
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
    // Hidden before the callback runs, so a handler that checks visibility already finds the
    // window gone.
    hide();
    if (onUserClose_) onUserClose_();
}

}  // namespace plx
