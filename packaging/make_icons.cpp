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

    const QString dir = out + "/scalable";
    if (!QDir().mkpath(dir)) return 1;
    QSvgGenerator svg;
    svg.setFileName(dir + "/parlix.svg");
    svg.setSize(QSize(64, 64));
    svg.setViewBox(QRectF(0, 0, 64, 64));
    svg.setTitle(QStringLiteral("Parlix"));
    svg.setDescription(QStringLiteral("The Parlix icon"));
    {
        QPainter p;
        if (!p.begin(&svg)) {
            std::fprintf(stderr, "plx_make_icons: cannot write %s/parlix.svg\n", qPrintable(dir));
            return 1;
        }
        plx::pictures::paintIcon(p, 64);
    }

    const QString symbolicDir = out + "/symbolic";
    if (!QDir().mkpath(symbolicDir)) return 1;
    QSvgGenerator symbolic;
    symbolic.setFileName(symbolicDir + "/parlix-symbolic.svg");
    symbolic.setSize(QSize(16, 16));
    symbolic.setViewBox(QRectF(0, 0, 16, 16));
    symbolic.setTitle(QStringLiteral("Parlix"));
    symbolic.setDescription(QStringLiteral("The Parlix symbolic icon"));
    {
        QPainter p;
        if (!p.begin(&symbolic)) {
            std::fprintf(stderr, "plx_make_icons: cannot write %s/parlix-symbolic.svg\n", qPrintable(symbolicDir));
            return 1;
        }
        plx::pictures::paintSymbolicIcon(p, 16);
    }
    return 0;
}
