// Window placement by outer frames: kept inside the screen's free area, beside, below or
// clear of the windows already up.
#include "platform/window_place.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace plx::place {
namespace {

const QRect kArea(0, 0, 1024, 768);

TEST(WindowPlace, ClampKeepsTheFrameInside) {
    struct Case {
        QRect frame;
        QPoint expected;
    };
    const Case cases[] = {
        {{100, 100, 300, 200}, {100, 100}},   // already inside
        {{900, 100, 300, 200}, {724, 100}},   // past the right edge
        {{100, 700, 300, 200}, {100, 568}},   // past the bottom (a tall window at 2x)
        {{-50, -20, 300, 200}, {0, 0}},       // above and left of the area
        {{500, 500, 1200, 900}, {0, 0}},      // larger than the area: its corner stays in
        {{724, 568, 300, 200}, {724, 568}},   // touching the bottom right corner exactly
    };
    for (const Case& c : cases) EXPECT_EQ(clampInto(c.frame, kArea), c.expected) << c.frame.x() << "," << c.frame.y();
    // An area that does not start at the origin (a panel at the top).
    EXPECT_EQ(clampInto({10, 0, 100, 100}, QRect(0, 30, 1024, 738)), QPoint(10, 30));
}

TEST(WindowPlace, BesideGoesRightOrLeftOfTheFrame) {
    struct Case {
        QRect anchor;
        QSize frame;
        int top;
        QPoint expected;
    };
    const Case cases[] = {
        {{100, 100, 200, 300}, {150, 120}, 100, {300, 100}},   // room on the right
        {{800, 100, 200, 300}, {150, 120}, 100, {650, 100}},   // none: to the left
        {{874, 100, 150, 300}, {150, 120}, 100, {724, 100}},   // right edge exactly at the area's
        {{100, 600, 200, 300}, {150, 120}, 700, {300, 648}},   // below the screen: lifted in
        {{0, 100, 1000, 300}, {150, 120}, 100, {0, 100}},      // no room either side: inside anyway
    };
    for (const Case& c : cases) EXPECT_EQ(besideAnchor(c.anchor, c.frame, c.top, kArea), c.expected);
}

TEST(WindowPlace, BelowStartsUnderTheFrame) {
    EXPECT_EQ(belowAnchor({100, 50, 300, 400}, {400, 200}, kArea), QPoint(100, 450));
    // At twice the scale the window would run off a small screen: it is lifted in.
    EXPECT_EQ(belowAnchor({100, 50, 600, 700}, {800, 400}, kArea), QPoint(100, 368));
}

TEST(WindowPlace, ClearOfTakenWindows) {
    const QSize log(400, 300);
    const QPoint centred(312, 234);
    // Nothing up: centred.
    EXPECT_EQ(clearOf(log, centred, {}, kArea), centred);
    // The main window in the middle: beside it, not on it.
    const QRect main(200, 150, 300, 400);
    const QPoint p = clearOf(log, centred, {main}, kArea);
    EXPECT_FALSE(QRect(p, log).intersects(main));
    EXPECT_TRUE(kArea.contains(QRect(p, log)));
    // Main and a window to its right: the spot found covers neither.
    const QRect self(500, 150, 200, 150);
    const QPoint q = clearOf(log, centred, {main, self}, kArea);
    EXPECT_FALSE(QRect(q, log).intersects(main));
    EXPECT_FALSE(QRect(q, log).intersects(self));
    // Twice the scale on a 1920 x 1080 panel: main, Self View, Data Rates and Text Chat up;
    // nothing beside them has room for the log, the bottom-left corner has.
    const QRect small(0, 0, 960, 540);
    const QList<QRect> up{{389, 154, 184, 245}, {573, 154, 182, 160}, {77, 154, 312, 140}, {573, 314, 312, 158}};
    const QSize logSize(357, 234);
    const QPoint c = clearOf(logSize, {301, 153}, up, small);
    EXPECT_TRUE(small.contains(QRect(c, logSize)));
    for (const QRect& t : up) EXPECT_FALSE(QRect(c, logSize).intersects(t)) << c.x() << "," << c.y();
    // A screen full of windows: the least covered spot, inside the area.
    const QPoint r = clearOf(log, centred, {kArea}, kArea);
    EXPECT_TRUE(kArea.contains(QRect(r, log)));
}

TEST(WindowPlace, UnframedWindowIsMeasuredWithItsNeighboursFrame) {
    QWidget framed;
    framed.resize(200, 150);
    framed.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&framed));
    const QMargins m = frameMargins(framed);
    QWidget hidden;
    hidden.resize(300, 100);
    hidden.move(40, 60);
    EXPECT_EQ(frameMargins(hidden), m);
    EXPECT_EQ(frameRect(hidden), QRect(QPoint(40, 60), QSize(300, 100).grownBy(m)));
}

TEST(WindowPlace, WhenFramedAndFirstShowRunOnce) {
    QWidget w;
    w.resize(100, 100);
    int placed = 0;
    onFirstShow(w, [&] { ++placed; });
    w.show();
    w.hide();
    w.show();
    EXPECT_EQ(placed, 1);
    int ran = 0;
    whenFramed(w, 500, [&] { ++ran; });
    QTRY_COMPARE_WITH_TIMEOUT(ran, 1, 2000);
    QTest::qWait(50);
    EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace plx::place
