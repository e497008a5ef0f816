// The platform's style, with the few standard icons every main window asks for drawn in code:
// loading Qt's picture files for them makes the image reader try, and map, every image-format
// plugin (with their libraries) although the program shows no picture file at all.
#pragma once

#include <QProxyStyle>

namespace plx {

class DrawnIconsStyle : public QProxyStyle {
    Q_OBJECT
public:
    DrawnIconsStyle();
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

}  // namespace plx
