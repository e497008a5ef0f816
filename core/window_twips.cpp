/*
 * Converts between designed window sizes in twips and client areas in pixels, and centres windows
 * on their screen. The frame allowance is in twips, so it is added after the conversion from
 * pixels and subtracted before the conversion to pixels. Centring on first show moves the window
 * at once, then again from an event filter when the show event arrives.
 */
#include "core/window_twips.h"

#include "platform/twips.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace plx {

QSize windowTwips(QSize clientPx, FrameAllowance frame, const QScreen* screen) {
    return {twips::fromPixelsX(clientPx.width(), screen) + frame.x,
            twips::fromPixelsY(clientPx.height(), screen) + frame.y};
}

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
    // The screen's own origin is added because a second monitor does not start at 0: at x 1920 and
    // width 1280, an 800 pixel window goes to 1920 + 240 = 2160.
    window.move(area.x() + (area.width() - size.width()) / 2,
                area.y() + (area.height() - size.height()) / 2 + twips::toPixelsY(extraTopTwips, screen));
}

namespace {
class CentreOnShow : public QObject {
public:
    CentreOnShow(QWidget& window, int extraTopTwips) : QObject(&window), window_(window), extra_(extraTopTwips) {
        window.installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Show) {
            centreOnScreen(window_, extra_);
            window_.removeEventFilter(this);
            // Deferred, because this object is still running its own filter.
            deleteLater();
        }
        // The event is passed on, so the window still handles its own show.
        return false;
    }

private:
    QWidget& window_;
    int extra_;
};
}  // namespace

void centreOnFirstShow(QWidget& window, int extraTopTwips) {
    centreOnScreen(window, extraTopTwips);  // a first guess without the frame
    new CentreOnShow(window, extraTopTwips);  // owned by the window
}

}  // namespace plx
