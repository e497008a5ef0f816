// A Qt widget that the engine draws on through a PlxSurface: it shows the last image it
// was given, scaled to the widget, until it is cleared.
#pragma once

#include "video_engine/plx_surface.h"

#include <QImage>
#include <QWidget>

namespace plx {

class SurfaceWidget : public QWidget {
    Q_OBJECT
public:
    explicit SurfaceWidget(QWidget* parent = nullptr);

    // The surface to hand to the engine; valid as long as the widget lives.
    PlxSurface* surface() { return &surface_; }
    // The last image shown, at the size the engine gave it, as RGB32; null after clear.
    const QImage& image() const { return image_; }

    void showImage(const QImage& image);
    void clearImage();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static void showThunk(void* context, const unsigned char* rgb, int width, int height, int bytesPerLine);
    static void clearThunk(void* context);

    PlxSurface surface_;
    QImage image_;
};

}  // namespace plx
