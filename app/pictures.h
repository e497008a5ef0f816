// The main window's own pictures, painted in code so they stay sharp at any scale factor:
// every function renders into a QPixmap of logical size x device pixel ratio.
#pragma once

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSize>

#include <array>

namespace plx::pictures {

// Logical sizes (device-independent pixels).
inline constexpr QSize kDigitSize{13, 22};
inline constexpr QSize kColonSize{7, 22};
inline constexpr QSize kLampSize{20, 20};
inline constexpr QSize kToolbarPictureSize{16, 16};
inline constexpr int kToolbarPictures = 6;  // ImageList1: pictures 1 to 6

enum class Lamp { ConnectOn, ConnectOff, MicOn, MicOff, CamOn, CamOff, CamMissing, SpkOn, SpkOff };

// value 0-9 lights the segments of that digit; -1 is the dark digit (every segment unlit).
QPixmap digit(int value, qreal dpr);
QPixmap colon(bool on, qreal dpr);
QPixmap lamp(Lamp which, qreal dpr);
// The program's logo filling a picture of the given logical size.
QPixmap logo(QSize size, qreal dpr);
// What the Self View shows while the camera is gone: a struck-out camera on the logo's sky
// with "No camera" below it, filling a picture of the given logical size.
QPixmap noCamera(QSize size, qreal dpr);
// The program's icon, the logo's emblem on its sky, filling a square of `side` units of any
// paint device (pictures, SVG).
void paintIcon(QPainter& p, qreal side);
// The symbolic icon: the emblem as one flat grey shape, which desktops recolour to their theme.
void paintSymbolicIcon(QPainter& p, qreal side);
// The windows' icon: paintIcon's picture at the sizes window managers show (16 to 64 pixels).
QIcon windowIcon();
// index 1 Call, 2 HangUp, 3 Text Chat, 4 Self View, 5 Toggle Video, 6 Toggle Audio.
QPixmap toolbarPicture(int index, qreal dpr);

// The invisible picture stores of the main window; lamps and digits copy from them.
struct PictureStores {
    qreal dpr = 0;
    std::array<QPixmap, 10> imgLEDNum;
    QPixmap imgNumOff;
    QPixmap imgColonOn, imgColonOff;
    QPixmap imgConnectOn, imgConnectOff;
    QPixmap imgMicOn, imgMicOff;
    QPixmap imgCamOn, imgCamOff, imgLEDCamNo;
    QPixmap imgSpkOn, imgSpkOff;
};

PictureStores makeStores(qreal dpr);

}  // namespace plx::pictures
