#include "core/qt_surface.h"

#include <QMetaObject>
#include <QPainter>
#include <QThread>

namespace plx {

SurfaceWidget::SurfaceWidget(QWidget* parent) : QWidget(parent), surface_{this, &showThunk, &clearThunk} {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

namespace {

// Pictures are kept in the backing store's own layout: painting one is then a plain copy,
// or Qt's simple scaler, instead of a conversion of every line that Qt spreads over its
// thread pool at each repaint.
constexpr QImage::Format kShownFormat = QImage::Format_RGB32;

}  // namespace

void SurfaceWidget::showImage(const QImage& image) {
    image_ = image.isNull() || image.format() == kShownFormat ? image : image.convertToFormat(kShownFormat);
    // Painted at once: a posted update request would wake the event loop for another pass at
    // every frame. A hidden widget paints nothing either way.
    repaint();
}

void SurfaceWidget::clearImage() {
    image_ = QImage();
    update();
}

void SurfaceWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (image_.isNull()) {
        painter.fillRect(rect(), palette().window());
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(rect(), image_);
}

void SurfaceWidget::showThunk(void* context, const unsigned char* rgb, int width, int height, int bytesPerLine) {
    auto* self = static_cast<SurfaceWidget*>(context);
    if (!self || !rgb || width <= 0 || height <= 0 || bytesPerLine < width * 3) return;
    // The engine's buffer is only lent for the call: keep a copy (Qt's conversion makes one).
    QImage copy = QImage(rgb, width, height, bytesPerLine, QImage::Format_RGB888).convertToFormat(kShownFormat);
    if (QThread::currentThread() == self->thread()) {
        self->showImage(copy);
        return;
    }
    QMetaObject::invokeMethod(self, [self, copy] { self->showImage(copy); }, Qt::QueuedConnection);
}

void SurfaceWidget::clearThunk(void* context) {
    auto* self = static_cast<SurfaceWidget*>(context);
    if (!self) return;
    if (QThread::currentThread() == self->thread())
        self->clearImage();
    else
        QMetaObject::invokeMethod(self, [self] { self->clearImage(); }, Qt::QueuedConnection);
}

}  // namespace plx
