// One look for every message box of the program: the modal question boxes and the
// modeless information and error windows alike.
#pragma once

#include <QPixmap>
#include <QStyle>

class QDialog;
class QWidget;

namespace plx {

// A dialog frame with a title and a close box only: no minimise or maximise.
Qt::WindowFlags messageBoxFlags();
void applyMessageBoxStyle(QDialog& box);
// The icon a question box of the style shows, at the box's scale.
QPixmap messageBoxIcon(const QWidget& box, QStyle::StandardPixmap which);

}  // namespace plx
