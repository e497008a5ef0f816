// Window sizes designed in twips. A designed "window" size includes the borders, caption
// and menu bar; here the decorations belong to the desktop, so a fixed allowance converts
// between the designed window size and the client area that Qt lays out.
#pragma once

#include <QSize>

class QScreen;
class QWidget;

namespace plx {

struct FrameAllowance {
    int x;  // twips of left and right borders together
    int y;  // twips of caption, menu bar and borders
};
inline constexpr FrameAllowance kMainWindowFrame{105, 660};
inline constexpr FrameAllowance kToolWindowFrame{105, 405};

// Designed window size in twips for a client area of clientPx pixels, and back.
QSize windowTwips(QSize clientPx, FrameAllowance frame, const QScreen* screen = nullptr);
QSize clientPixels(QSize windowTw, FrameAllowance frame, const QScreen* screen = nullptr);
// A client area designed in twips, in pixels.
QSize designPixels(int widthTwips, int heightTwips, const QScreen* screen = nullptr);

// left = (screen width - window width) / 2, top likewise, plus extraTopTwips.
void centreOnScreen(QWidget& window, int extraTopTwips = 0);
// The same, done when the window is first shown, once its frame is known.
void centreOnFirstShow(QWidget& window, int extraTopTwips = 0);

}  // namespace plx
