// Twips to pixels and back with the screen's logical resolution.
#include "platform/twips.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace plx::twips {

namespace {

constexpr double kFallbackDpi = 96.0;  // no screen at all (no display attached)

const QScreen* pick(const QScreen* screen) {
    return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

double dpiX(const QScreen* screen) {
    const QScreen* s = pick(screen);
    return s != nullptr && s->logicalDotsPerInchX() > 0 ? s->logicalDotsPerInchX() : kFallbackDpi;
}

double dpiY(const QScreen* screen) {
    const QScreen* s = pick(screen);
    return s != nullptr && s->logicalDotsPerInchY() > 0 ? s->logicalDotsPerInchY() : kFallbackDpi;
}

int toPixels(int twips, double dpi) { return static_cast<int>(std::lround(twips * dpi / kPerInch)); }
int fromPixels(int pixels, double dpi) { return static_cast<int>(std::lround(pixels * kPerInch / dpi)); }

}  // namespace

int toPixelsX(int twips, const QScreen* screen) { return toPixels(twips, dpiX(screen)); }
int toPixelsY(int twips, const QScreen* screen) { return toPixels(twips, dpiY(screen)); }
int fromPixelsX(int pixels, const QScreen* screen) { return fromPixels(pixels, dpiX(screen)); }
int fromPixelsY(int pixels, const QScreen* screen) { return fromPixels(pixels, dpiY(screen)); }
int perPixelX(const QScreen* screen) { return std::max(1, fromPixels(1, dpiX(screen))); }
int perPixelY(const QScreen* screen) { return std::max(1, fromPixels(1, dpiY(screen))); }

}  // namespace plx::twips
