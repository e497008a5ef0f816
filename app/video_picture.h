// imgVidIn: the picture the engine draws the incoming video into, through the drawing
// surface it is handed (the engine sees only a PlxSurface).
#pragma once

#include "engine/plx_surface.h"

#include <QImage>
#include <QWidget>

namespace plx {

class VideoPicture : public QWidget {
    Q_OBJECT
public:
    explicit VideoPicture(QWidget* parent = nullptr);
    PlxSurface* surface() { return &surface_; }
    const QImage& image() const { return image_; }
    void clearPicture();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static void onShow(void* context, const unsigned char* rgb, int width, int height, int bytesPerLine);
    static void onClear(void* context);
    PlxSurface surface_{};
    QImage image_;
};

}  // namespace plx
