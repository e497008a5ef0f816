#include "core/qt_surface.h"

#include <QMetaObject>
#include <QPainter>
#include <QThread>

namespace plx {

SurfaceWidget::SurfaceWidget(QWidget* parent) : QWidget(parent), surface_{this, &showThunk, &clearThunk} {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SurfaceWidget::showImage(const QImage& image) {
    image_ = image;
    update();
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
    // The engine's buffer is only lent for the call: keep a copy.
    QImage copy = QImage(rgb, width, height, bytesPerLine, QImage::Format_RGB888).copy();
    if (QThread::currentThread() == self->thread())
        self->showImage(copy);
    else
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
