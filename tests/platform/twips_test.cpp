// Twips and pixels on the screen the test runs on.
#include "platform/twips.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace plx::twips;

TEST(Twips, FollowTheScreensLogicalResolution) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const double dx = screen->logicalDotsPerInchX();
    const double dy = screen->logicalDotsPerInchY();
    struct {
        int twips;
    } cases[] = {{0}, {15}, {1440}, {2730}, {3195}, {-600}};
    // 1440 twips make an inch, so at 96 dots per inch 2730 twips come to 182 pixels and -600 to
    // -40; std::lround takes halves away from zero, for negative lengths too.
    for (const auto& c : cases) {
        EXPECT_EQ(toPixelsX(c.twips), std::lround(c.twips * dx / 1440)) << c.twips;
        EXPECT_EQ(toPixelsY(c.twips), std::lround(c.twips * dy / 1440)) << c.twips;
        EXPECT_EQ(toPixelsX(c.twips, screen), toPixelsX(c.twips));
    }
    EXPECT_EQ(toPixelsX(1440), std::lround(dx)) << "one inch";
    EXPECT_EQ(fromPixelsX(static_cast<int>(std::lround(dx))), 1440);
    EXPECT_EQ(perPixelX(), std::lround(1440 / dx));
    EXPECT_EQ(perPixelY(), std::lround(1440 / dy));
}

TEST(Twips, RoundTripStaysWithinAPixel) {
    for (int px : {1, 7, 160, 120, 999}) {
        // Each direction rounds to a whole number, so one pixel of slack is allowed: at 110 dots
        // per inch 7 pixels are 91.6 twips, kept as 92, which give 7.03 and so 7 again.
        EXPECT_NEAR(toPixelsX(fromPixelsX(px)), px, 1) << px;
        EXPECT_NEAR(toPixelsY(fromPixelsY(px)), px, 1) << px;
    }
}

}  // namespace
