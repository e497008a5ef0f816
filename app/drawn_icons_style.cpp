#include "app/drawn_icons_style.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

namespace plx {

namespace {
// The chevron of a tool bar's or menu bar's overflow button, pointing right or down.
QIcon extensionChevron(bool down, const QColor& colour) {
    QIcon icon;
    for (const int side : {8, 16, 32}) {
        QPixmap picture(side, side);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        if (down) {
            p.rotate(90);
            p.translate(0, -side);
        }
        p.scale(side / 16.0, side / 16.0);
        QPainterPath path;
        for (const qreal x : {3.0, 8.0}) {
            path.moveTo(x, 4);
            path.lineTo(x + 4, 8);
            path.lineTo(x, 12);
        }
        p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
        p.end();
        icon.addPixmap(picture);
    }
    return icon;
}
}  // namespace

DrawnIconsStyle::DrawnIconsStyle() = default;

QIcon DrawnIconsStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const {
    if (icon == SP_ToolBarHorizontalExtensionButton || icon == SP_ToolBarVerticalExtensionButton) {
        const QPalette palette = widget ? widget->palette() : standardPalette();
        return extensionChevron(icon == SP_ToolBarVerticalExtensionButton, palette.color(QPalette::ButtonText));
    }
    return QProxyStyle::standardIcon(icon, option, widget);
}

}  // namespace plx
