/*
 * Converts between window sizes in twips, which include a frame allowance, and client sizes in
 * pixels, which do not, and centres windows on their screen.
 */
#include "app/window_twips.h"

#include "platform/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace plx {

QSize windowTwips(QSize clientPx, FrameAllowance frame, const QScreen* screen) {
    return {twips::fromPixelsX(clientPx.width(), screen) + frame.x,
            twips::fromPixelsY(clientPx.height(), screen) + frame.y};
}

// The allowance is in twips, so it comes off before the conversion, the reverse of windowTwips.
QSize clientPixels(QSize windowTw, FrameAllowance frame, const QScreen* screen) {
    return {twips::toPixelsX(windowTw.width() - frame.x, screen),
            twips::toPixelsY(windowTw.height() - frame.y, screen)};
}

QSize designPixels(int widthTwips, int heightTwips, const QScreen* screen) {
    return {twips::toPixelsX(widthTwips, screen), twips::toPixelsY(heightTwips, screen)};
}

void centreOnScreen(QWidget& window, int extraTopTwips) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->geometry();
    const QSize size = window.frameGeometry().size();
    // The screen's own origin counts: on a screen at x 1920 and 1920 wide, a 400-pixel window goes
    // to 1920 + 760 = 2680.
    window.move(area.x() + (area.width() - size.width()) / 2,
                area.y() + (area.height() - size.height()) / 2 + twips::toPixelsY(extraTopTwips, screen));
}

}  // namespace plx
