/*
 * Drives a SurfaceWidget through the plain C callbacks of its PlxSurface, the way the engine does,
 * and checks both the image it stores and the pixels it paints. A test passes raw RGB bytes with a
 * line length to show, then reads them back through image() or grabs the widget. Most pictures are
 * made by hand, so the expected colours are known exactly; the last test runs a coded frame
 * through a private copy of the engine instead. The context stored in the surface must be handed
 * back with each callback.
 */
#include "core/qt_surface.h"
#include "engine_test_support.h"
#include "video_engine/test_pattern.h"

#include <QPainter>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace plx {
namespace {

// Left half red, right half blue, 160 x 120, with padding at the end of each line.
std::vector<unsigned char> halves(int bytesPerLine) {
    // Bytes past the 480 that 160 pixels need keep 0x77. With 490 bytes per line, a reader that
    // took the lines as packed would drift 10 bytes further on each line and miss the expected
    // colours.
    std::vector<unsigned char> rgb(std::size_t(bytesPerLine) * 120, 0x77);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            unsigned char* p = rgb.data() + y * bytesPerLine + x * 3;
            p[0] = x < 80 ? 255 : 0;
            p[1] = 0;
            p[2] = x < 80 ? 0 : 255;
        }
    return rgb;
}

TEST(SurfaceWidget, ShowsTheLastImageScaledToTheWidgetUntilCleared) {
    SurfaceWidget widget;
    widget.resize(320, 240);
    PlxSurface* s = widget.surface();
    const auto rgb = halves(490);
    s->show(s->context, rgb.data(), 160, 120, 490);
    ASSERT_EQ(widget.image().size(), QSize(160, 120));
    EXPECT_EQ(widget.image().pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(widget.image().pixelColor(159, 119), QColor(0, 0, 255));

    QImage shown = widget.grab().toImage();
    ASSERT_EQ(shown.size(), QSize(320, 240));
    EXPECT_EQ(shown.pixelColor(10, 10), QColor(255, 0, 0));
    // At double size the colour edge moves from x = 80 to x = 160, so 150 falls on source column
    // 75 (red) and 170 on column 85 (blue).
    EXPECT_EQ(shown.pixelColor(150, 230), QColor(255, 0, 0));
    EXPECT_EQ(shown.pixelColor(170, 10), QColor(0, 0, 255));
    EXPECT_EQ(shown.pixelColor(319, 239), QColor(0, 0, 255));

    s->clear(s->context);
    EXPECT_TRUE(widget.image().isNull());
    shown = widget.grab().toImage();
    EXPECT_NE(shown.pixelColor(10, 10), QColor(255, 0, 0));
    EXPECT_NE(shown.pixelColor(319, 239), QColor(0, 0, 255));
}

// What the widget paints must be what Qt paints from the engine's RGB888 picture directly,
// whatever form the widget keeps it in: at its own size and scaled to the sizes the windows use.
TEST(SurfaceWidget, PaintsTheSamePixelsAsTheEnginesPictureDrawnDirectly) {
    std::vector<unsigned char> rgb(160 * 120 * 3);
    uint32_t seed = 12345;
    // The fixed seed makes a failure repeatable, and the top byte is used because the low bits of
    // such a generator repeat quickly.
    for (auto& b : rgb) b = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 24);
    // This QImage only borrows the bytes, so rgb has to stay alive and unchanged while it is
    // drawn.
    const QImage lent(rgb.data(), 160, 120, 480, QImage::Format_RGB888);
    for (const QSize size : {QSize(160, 120), QSize(168, 129), QSize(176, 137), QSize(320, 240), QSize(121, 90)}) {
        SurfaceWidget widget;
        widget.resize(size);
        PlxSurface* s = widget.surface();
        s->show(s->context, rgb.data(), 160, 120, 480);
        const QImage shown = widget.grab().toImage();
        // QImage comparison includes the format, so the expected picture takes the grabbed one's.
        QImage expected(size, shown.format());
        expected.fill(Qt::black);
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRect(QPoint(0, 0), size), lent);
        painter.end();
        EXPECT_EQ(shown, expected) << size.width() << "x" << size.height();
    }
}

// A copy of the picture taken earlier keeps the older picture.
TEST(SurfaceWidget, ACopyOfTheLastImageKeepsItsPixelsWhenTheNextArrives) {
    SurfaceWidget widget;
    PlxSurface* s = widget.surface();
    auto rgb = halves(480);
    s->show(s->context, rgb.data(), 160, 120, 480);
    // QImage copies share their pixels, so this fails if the widget writes the next picture into
    // the same memory.
    const QImage before = widget.image();
    std::fill(rgb.begin(), rgb.end(), 0);
    s->show(s->context, rgb.data(), 160, 120, 480);
    EXPECT_EQ(before.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(widget.image().pixelColor(0, 0), QColor(0, 0, 0));
}

TEST(SurfaceWidget, KeepsItsOwnCopyAndIgnoresImpossibleSizes) {
    SurfaceWidget widget;
    PlxSurface* s = widget.surface();
    auto rgb = halves(480);
    s->show(s->context, rgb.data(), 160, 120, 480);
    std::fill(rgb.begin(), rgb.end(), 0);
    EXPECT_EQ(widget.image().pixelColor(0, 0), QColor(255, 0, 0));
    s->show(s->context, rgb.data(), 160, 120, 100);  // lines shorter than the width
    s->show(s->context, rgb.data(), 0, 120, 480);
    s->show(s->context, nullptr, 160, 120, 480);
    // The buffer is black by now, so red here proves that none of the three calls replaced the
    // picture.
    EXPECT_EQ(widget.image().pixelColor(0, 0), QColor(255, 0, 0));
}

TEST(SurfaceWidget, AnImageFromAnotherThreadArrivesOnTheWidgetsThread) {
    SurfaceWidget widget;
    PlxSurface* s = widget.surface();
    const auto rgb = halves(480);
    std::thread other([&] { s->show(s->context, rgb.data(), 160, 120, 480); });
    other.join();
    // Waiting this way runs the event loop, which a picture handed over from another thread may
    // need in order to arrive.
    QTRY_VERIFY_WITH_TIMEOUT(!widget.image().isNull(), 5000);
    EXPECT_EQ(widget.image().pixelColor(159, 0), QColor(0, 0, 255));
}

TEST(SurfaceWidget, ShowsWhatTheEngineDecodesWithColoursInPlace) {
    test::PrivateEngine engine;
    ASSERT_TRUE(engine.ok()) << engine.why();
    SurfaceWidget widget;
    widget.resize(320, 240);
    const intptr_t drawing = engine->PLXDrawDibOpen();
    engine->PLXDrawDibBegin(drawing, widget.surface(), 320, 240, 320, 240, 24);
    std::vector<uint8_t> frame(PLX_FRAME_BYTES), coded(PLX_FRAME_BYTES);
    plx::engine::renderTestPattern(0, frame.data());
    int32_t size = 0;
    ASSERT_GT(engine->PLXEncodeFullFrame(PLX_FRAME_BYTES, frame.data(), &size, coded.data()), 0);
    const std::string message = test::dataMessage("KEN", coded.data(), std::size_t(size));
    int16_t kind = 0;
    std::vector<uint8_t> work(PLX_WORK_AREA);
    // No drawing handle is passed: the picture reaches the widget through the surface given to
    // PLXDrawDibBegin.
    engine->PLXProcessData(message.data(), int32_t(message.size()), work.data(), PLX_WORK_AREA, &kind);
    ASSERT_EQ(kind, PLX_KIND_VIDEO);
    ASSERT_EQ(widget.image().size(), QSize(320, 240));
    for (int y : {0, 50, 119})
        for (int x : {0, 33, 100, 159}) {
            // Each source pixel covers a 2 x 2 block, and the check takes its lower right corner:
            // (33, 50) is looked up at (67, 101).
            const uint8_t* p = frame.data() + (y * 160 + x) * 3;
            EXPECT_EQ(widget.image().pixelColor(2 * x + 1, 2 * y + 1), QColor(p[0], p[1], p[2])) << x << "," << y;
        }
    // Closed while the widget still exists, since the drawing was given its surface.
    engine->PLXDrawDibClose(drawing);
}

}  // namespace
}  // namespace plx
