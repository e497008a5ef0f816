#include "platform/message_box_style.h"

#include <QDialog>
#include <QIcon>

namespace plx {

Qt::WindowFlags messageBoxFlags() {
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
}

void applyMessageBoxStyle(QDialog& box) { box.setWindowFlags(messageBoxFlags()); }

QPixmap messageBoxIcon(const QWidget& box, QStyle::StandardPixmap which) {
    const QStyle* style = box.style();
    const int side = style->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    return style->standardIcon(which, nullptr, &box).pixmap(QSize(side, side), box.devicePixelRatioF());
}

}  // namespace plx
