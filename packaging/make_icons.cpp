// plx_make_icons OUTDIR: writes the hicolor icons of Parlix, drawn by the program's own code:
// OUTDIR/<n>x<n>/parlix.png for each size, OUTDIR/scalable/parlix.svg and
// OUTDIR/symbolic/parlix-symbolic.svg.
#include "app/pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <cstdio>

namespace {

// One SVG icon of `side` units, drawn by `paint`, as dir/name.
bool writeSvg(const QString& dir, const char* name, int side, const char* description,
              void (*paint)(QPainter&, qreal)) {
    if (!QDir().mkpath(dir)) return false;
    QSvgGenerator svg;
    svg.setFileName(dir + "/" + name);
    svg.setSize(QSize(side, side));
    svg.setViewBox(QRectF(0, 0, side, side));
    svg.setTitle(QStringLiteral("Parlix"));
    svg.setDescription(QString::fromLatin1(description));
    QPainter p;
    if (!p.begin(&svg)) {
        std::fprintf(stderr, "plx_make_icons: cannot write %s/%s\n", qPrintable(dir), name);
        return false;
    }
    paint(p, side);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: plx_make_icons OUTDIR\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);

    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString dir = QStringLiteral("%1/%2x%2").arg(out).arg(size);
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            plx::pictures::paintIcon(p, size);
        }
        if (!QDir().mkpath(dir) || !image.save(dir + "/parlix.png")) {
            std::fprintf(stderr, "plx_make_icons: cannot write %s/parlix.png\n", qPrintable(dir));
            return 1;
        }
    }

    if (!writeSvg(out + "/scalable", "parlix.svg", 64, "The Parlix icon", plx::pictures::paintIcon)) return 1;
    if (!writeSvg(out + "/symbolic", "parlix-symbolic.svg", 16, "The Parlix symbolic icon",
                  plx::pictures::paintSymbolicIcon))
        return 1;
    return 0;
}
