// Window dimensions are designed in twips (1440 per inch).
#pragma once

class QWidget;
class QScreen;

namespace plx::twips {

inline constexpr int kPerInch = 1440;

// Pixels for a twips figure on the given screen (primary screen when null).
int toPixelsX(int twips, const QScreen* screen = nullptr);
int toPixelsY(int twips, const QScreen* screen = nullptr);
int fromPixelsX(int pixels, const QScreen* screen = nullptr);
int fromPixelsY(int pixels, const QScreen* screen = nullptr);
// Twips per pixel, as used where a size is given in pixels.
int perPixelX(const QScreen* screen = nullptr);
int perPixelY(const QScreen* screen = nullptr);

}  // namespace plx::twips
