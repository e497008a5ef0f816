// plx_make_icons OUTDIR: writes the hicolor icons of Parlix, drawn by the program's own code:
// OUTDIR/<n>x<n>/parlix.png for each size and OUTDIR/scalable/parlix.svg.
#include "app/pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: plx_make_icons OUTDIR\n");
        return 2;
    }
    // Qt picks its platform plugin while the application object is built, so this has to come
    // first. A platform the caller has set is kept; otherwise no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);

    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString dir = QStringLiteral("%1/%2x%2").arg(out).arg(size);
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, so it is cleared before the icon is drawn over
        // it.
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is saved.
            QPainter p(&image);
            plx::pictures::paintIcon(p, size);
        }
        if (!QDir().mkpath(dir) || !image.save(dir + "/parlix.png")) {
            std::fprintf(stderr, "plx_make_icons: cannot write %s/parlix.png\n", qPrintable(dir));
            return 1;
        }
    }

    const QString dir = out + "/scalable";
    if (!QDir().mkpath(dir)) return 1;
    QSvgGenerator svg;
    svg.setFileName(dir + "/parlix.svg");
    svg.setSize(QSize(64, 64));
    svg.setViewBox(QRectF(0, 0, 64, 64));
    svg.setTitle(QStringLiteral("Parlix"));
    svg.setDescription(QStringLiteral("The Parlix icon"));
    {
        // The SVG is completed when painting ends, which the painter's destructor does here, while
        // the generator still exists.
        QPainter p;
        if (!p.begin(&svg)) {
            std::fprintf(stderr, "plx_make_icons: cannot write %s/parlix.svg\n", qPrintable(dir));
            return 1;
        }
        plx::pictures::paintIcon(p, 64);
    }
    return 0;
}
