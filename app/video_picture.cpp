/*
 * Keeps a copy of the newest frame that arrives through the surface's callbacks and paints it
 * scaled to the widget, or black when there is none.
 */
#include "app/video_picture.h"

#include <QPainter>

namespace plx {

VideoPicture::VideoPicture(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("imgVidIn"));
    // Qt skips erasing the background, so paintEvent must cover the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    surface_.context = this;
    surface_.show = &VideoPicture::onShow;
    surface_.clear = &VideoPicture::onClear;
}

void VideoPicture::onShow(void* context, const unsigned char* rgb, int width, int height, int bytesPerLine) {
    auto* self = static_cast<VideoPicture*>(context);
    // RGB888 takes three bytes a pixel, so 160 pixels need at least 480 bytes a line; a refused
    // frame leaves the old picture.
    if (rgb == nullptr || width <= 0 || height <= 0 || bytesPerLine < width * 3) return;
    // The engine's buffer is only valid during the call: keep a copy.
    self->image_ = QImage(rgb, width, height, bytesPerLine, QImage::Format_RGB888).copy();
    self->update();
}

void VideoPicture::onClear(void* context) { static_cast<VideoPicture*>(context)->clearPicture(); }

void VideoPicture::clearPicture() {
    image_ = QImage();
    update();
}

void VideoPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (image_.isNull()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), image_);
}

}  // namespace plx
