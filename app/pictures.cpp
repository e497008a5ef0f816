#include "app/pictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>

#include <functional>

namespace plx::pictures {

namespace {

// Read-out colours: red segments, lamps in their own hue; unlit parts keep a faint trace
// of the hue, as real lamps behind a smoked window do.
const QColor kSegmentLit(255, 52, 36);
const QColor kSegmentDark(62, 16, 12);
const QColor kGreen(70, 240, 106);
const QColor kRed(255, 74, 58);
const QColor kAmber(255, 181, 46);

// darker(420) divides the HSV brightness by 4.2 and keeps the hue: green's 240 drops to about 57.
QColor dim(const QColor& c) { return c.darker(420); }

// A ratio of zero or less counts as 1. Physical sizes are rounded: a 13 x 22 digit at 1.25 gets 16
// x 28 pixels.
QPixmap render(QSize size, qreal dpr, const std::function<void(QPainter&)>& paint) {
    if (dpr <= 0) dpr = 1;
    QPixmap pm(QSize(qRound(size.width() * dpr), qRound(size.height() * dpr)));
    // Must come before the painter is opened: the painter takes its scale from this ratio, which
    // lets paint functions work in logical units.
    pm.setDevicePixelRatio(dpr);
    // A new pixmap's pixels are undefined, so without this fill garbage would show around the
    // shapes.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    paint(p);
    return pm;
}

// Paints a shape with a soft halo when lit.
void glow(QPainter& p, const QPainterPath& path, const QColor& colour, bool lit, qreal halo = 1.8) {
    // The pen is centred on the outline, so half its width shows outside: a halo of 1.8 reaches
    // 0.9 beyond the shape. The opaque fill drawn next covers the inner half.
    if (lit) {
        QColor h = colour;
        h.setAlpha(80);
        p.setPen(QPen(h, halo, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    // Clearing the pen keeps the fill at the path's exact size, whatever pen was set before.
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(path);
}

// ---- seven segments --------------------------------------------------------------

QPainterPath horizontal(qreal x0, qreal x1, qreal y, qreal t) {
    // A flat hexagon with its points at x0 and x1, centred on y and t thick. The length must
    // exceed t or the slanted ends cross: from 3.3 to 9.7 with t 2.6, the straight edges run from
    // 4.6 to 8.4.
    QPainterPath s;
    s.moveTo(x0, y);
    s.lineTo(x0 + t / 2, y - t / 2);
    s.lineTo(x1 - t / 2, y - t / 2);
    s.lineTo(x1, y);
    s.lineTo(x1 - t / 2, y + t / 2);
    s.lineTo(x0 + t / 2, y + t / 2);
    s.closeSubpath();
    return s;
}

// The same hexagon turned upright, with points at y0 and y1 and centred on x.
QPainterPath vertical(qreal x, qreal y0, qreal y1, qreal t) {
    QPainterPath s;
    s.moveTo(x, y0);
    s.lineTo(x + t / 2, y0 + t / 2);
    s.lineTo(x + t / 2, y1 - t / 2);
    s.lineTo(x, y1);
    s.lineTo(x - t / 2, y1 - t / 2);
    s.lineTo(x - t / 2, y0 + t / 2);
    s.closeSubpath();
    return s;
}

// Segments a b c d e f g of each digit, bit 0 = a.
constexpr unsigned char kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// ---- glyphs, drawn in a 20 x 20 design box --------------------------------------

QPainterPath handset() {
    // Qt counts angles counter-clockwise from three o'clock, so the sweep of -130 runs clockwise
    // from 155 over the top to 25. The stroker turns this open arc into an outline that can be
    // filled.
    QPainterPath handle;
    handle.arcMoveTo(QRectF(3, 5, 14, 13), 155);
    handle.arcTo(QRectF(3, 5, 14, 13), 155, -130);
    QPainterPathStroker stroker;
    stroker.setWidth(3.2);
    stroker.setCapStyle(Qt::RoundCap);
    QPainterPath shape = stroker.createStroke(handle);
    // Ear and mouth pieces.
    shape.addRoundedRect(QRectF(1.5, 9.5, 5.5, 4.5), 1.6, 1.6);
    shape.addRoundedRect(QRectF(13, 9.5, 5.5, 4.5), 1.6, 1.6);
    // Merges the overlapping pieces into one outline. Without it the pens of glow() and
    // toolbarPicture() would trace the seams inside the glyph.
    return shape.simplified();
}

// The cradle arc runs from nine o'clock through the bottom, y 14.5, where the stem starts. Each
// moveTo opens a separate subpath, so one stroker pass outlines arc, stem and foot together.
QPainterPath microphone() {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(7, 1.5, 6, 10.5), 3, 3);
    QPainterPath cradle;
    cradle.arcMoveTo(QRectF(4.5, 4, 11, 10.5), 180);
    cradle.arcTo(QRectF(4.5, 4, 11, 10.5), 180, 180);
    cradle.moveTo(10, 14.5);
    cradle.lineTo(10, 17.5);
    cradle.moveTo(6.5, 18);
    cradle.lineTo(13.5, 18);
    QPainterPathStroker stroker;
    stroker.setWidth(1.6);
    stroker.setCapStyle(Qt::RoundCap);
    shape.addPath(stroker.createStroke(cradle));
    return shape.simplified();
}

// The body ends at x 13 and the lens starts at 13.5. The gap keeps them two separate pieces after
// simplified().
QPainterPath camera() {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(1.5, 5.5, 11.5, 9), 1.8, 1.8);
    QPainterPath lens;
    lens.moveTo(13.5, 10);
    lens.lineTo(18.5, 6.5);
    lens.lineTo(18.5, 13.5);
    lens.closeSubpath();
    shape.addPath(lens);
    return shape.simplified();
}

// The arcs are centred on three o'clock, from -45 to 45 and from -50 to 50 degrees. arcMoveTo
// before each is needed, as arcTo alone would join it to the previous point with a straight line.
QPainterPath speaker() {
    QPainterPath shape;
    shape.addRect(QRectF(2, 7.5, 3.5, 5));
    QPainterPath cone;
    cone.moveTo(5.5, 7.5);
    cone.lineTo(10, 3.5);
    cone.lineTo(10, 16.5);
    cone.lineTo(5.5, 12.5);
    cone.closeSubpath();
    shape.addPath(cone);
    QPainterPath waves;
    waves.arcMoveTo(QRectF(8, 6, 8, 8), -45);
    waves.arcTo(QRectF(8, 6, 8, 8), -45, 90);
    waves.arcMoveTo(QRectF(6, 3, 14, 14), -50);
    waves.arcTo(QRectF(6, 3, 14, 14), -50, 100);
    QPainterPathStroker stroker;
    stroker.setWidth(1.5);
    stroker.setCapStyle(Qt::RoundCap);
    shape.addPath(stroker.createStroke(waves));
    return shape.simplified();
}

// The shoulders are a cubic with both control points at y 11. It rises three quarters of the way
// from 17 towards them, to 12.5, and so stays clear of the head, which ends at 9.5.
QPainterPath person() {
    QPainterPath shape;
    shape.addEllipse(QRectF(7, 3.5, 6, 6));
    QPainterPath body;
    body.moveTo(3.5, 17);
    body.cubicTo(3.5, 11, 16.5, 11, 16.5, 17);
    body.closeSubpath();
    shape.addPath(body);
    return shape.simplified();
}

// Scales so that 20 units span the box: 1.0 for a lamp, 0.8 for a 16 pixel toolbar picture.
// Restoring also drops any pen, brush or clip that draw() leaves behind.
void inBox(QPainter& p, QSizeF box, const std::function<void()>& draw) {
    p.save();
    p.scale(box.width() / 20.0, box.height() / 20.0);
    draw();
    p.restore();
}

// The states of one device share a glyph; colour and the strike tell them apart. There is no
// default label, so compilers can warn about a Lamp without a case.
QPainterPath lampGlyph(Lamp which) {
    switch (which) {
        case Lamp::ConnectOn:
        case Lamp::ConnectOff: return handset();
        case Lamp::MicOn:
        case Lamp::MicOff: return microphone();
        case Lamp::CamOn:
        case Lamp::CamOff:
        case Lamp::CamMissing: return camera();
        case Lamp::SpkOn:
        case Lamp::SpkOff: return speaker();
    }
    // Reached just for a value outside the enumerators; the empty path paints nothing.
    return {};
}

// Gives the full hue for dark lamps too; lamp() does the dimming.
QColor lampHue(Lamp which) {
    switch (which) {
        case Lamp::ConnectOn:
        case Lamp::ConnectOff:
        case Lamp::CamOn:
        case Lamp::CamOff:
        case Lamp::CamMissing: return kGreen;
        case Lamp::MicOn:
        case Lamp::MicOff: return kRed;
        case Lamp::SpkOn:
        case Lamp::SpkOff: return kAmber;
    }
    return kGreen;
}

// A lamp not named here counts as dark, CamMissing included.
bool lampLit(Lamp which) {
    return which == Lamp::ConnectOn || which == Lamp::MicOn || which == Lamp::CamOn || which == Lamp::SpkOn;
}

}  // namespace

QPixmap digit(int value, qreal dpr) {
    // The range check guards the table index. Other values, such as the -1 from makeStores(), give
    // mask 0, and the dark segments are still painted.
    const unsigned mask = (value >= 0 && value <= 9) ? kSegments[value] : 0;
    return render(kDigitSize, dpr, [mask](QPainter& p) {
        // t is the thickness and g the gap at the segment tips. The top bar runs from x 3.3 to
        // 9.7, the upper right one from y 2.9 to 10.3. Above the top bar 2.2 units hold half the
        // thickness, 1.3, and the halo's 0.7.
        const qreal t = 2.6, g = 0.7;
        const qreal l = 2.6, r = 10.4, top = 2.2, mid = 11, bottom = 19.8;
        // The order must match the bits of kSegments, since entry i is lit by bit i: top, upper
        // right, lower right, bottom, lower left, upper left, middle.
        const QPainterPath seg[7] = {
            horizontal(l + g, r - g, top, t),     vertical(r, top + g, mid - g, t),
            vertical(r, mid + g, bottom - g, t),  horizontal(l + g, r - g, bottom, t),
            vertical(l, mid + g, bottom - g, t),  vertical(l, top + g, mid - g, t),
            horizontal(l + g, r - g, mid, t),
        };
        // A slight slant, as segment displays have.
        p.translate(1.0, 0);
        // Moves x by -0.08 y. Together with the shift of 1.0 the top bar at y 2.2 goes 0.82 to the
        // right and the bottom bar at 19.8 goes 0.58 to the left, so the digit stays roughly
        // centred.
        p.shear(-0.08, 0);
        for (int i = 0; i < 7; ++i) {
            const bool lit = (mask >> i) & 1U;
            glow(p, seg[i], lit ? kSegmentLit : kSegmentDark, lit, 1.4);
        }
    });
}

// The lower dot sits 0.5 further left over 7 units of height, close to the lean of the digits.
// Both states paint the same dots, so blinking does not move them.
QPixmap colon(bool on, qreal dpr) {
    return render(kColonSize, dpr, [on](QPainter& p) {
        QPainterPath dots;
        dots.addEllipse(QPointF(3.5, 7.5), 1.5, 1.5);
        dots.addEllipse(QPointF(3.0, 14.5), 1.5, 1.5);
        glow(p, dots, on ? kSegmentLit : kSegmentDark, on, 1.4);
    });
}

QPixmap lamp(Lamp which, qreal dpr) {
    return render(kLampSize, dpr, [which](QPainter& p) {
        const bool lit = lampLit(which);
        const QColor hue = lampHue(which);
        inBox(p, QSizeF(kLampSize), [&] {
            glow(p, lampGlyph(which), lit ? hue : dim(hue), lit);
            // Drawn after the glyph so the bright strike lies on top of the dimmed camera. The pen
            // must be set here because glow() leaves none.
            if (which == Lamp::CamMissing) {
                p.setPen(QPen(kRed, 2.2, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(QPointF(3, 17), QPointF(17, 3));
            }
        });
    });
}

namespace {

// The logo's emblem, a lens ring with a handset crossing it, in the logo's 160 x 120 box.
void emblem(QPainter& p) {
    // The gradient's centre lies up and left of the ring's centre at (80, 44), which makes the
    // lens look lit from there. logo() and paintIcon() share this drawing, so a change shows in
    // both.
    QRadialGradient lens(QPointF(74, 40), 26);
    lens.setColorAt(0, QColor(120, 200, 255));
    lens.setColorAt(0.55, QColor(30, 110, 190));
    lens.setColorAt(1, QColor(8, 40, 80));
    p.setPen(QPen(QColor(200, 230, 255), 2.5));
    p.setBrush(lens);
    p.drawEllipse(QPointF(80, 44), 24, 24);
    p.setBrush(QColor(255, 255, 255, 60));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(72, 35), 7, 5);
    p.save();
    // Transforms apply to points in reverse order: the handset is enlarged, its middle at about
    // (20, 12) is moved to the origin, turned 25 degrees counter-clockwise and placed at (80, 46).
    // Shifting before turning makes it turn about its own middle.
    p.translate(80, 46);
    p.rotate(-25);
    p.translate(-20, -12);
    p.scale(2.0, 1.4);
    p.setBrush(kGreen);
    p.drawPath(handset());
    p.restore();
}

}  // namespace

QPixmap logo(QSize size, qreal dpr) {
    return render(size, dpr, [size](QPainter& p) {
        // The axes scale separately, so a size that is not 4:3 stretches the logo: 176 x 144 gives
        // 1.1 across and 1.2 down.
        p.scale(size.width() / 160.0, size.height() / 120.0);
        QRadialGradient sky(QPointF(80, 40), 120);
        sky.setColorAt(0, QColor(22, 74, 122));
        sky.setColorAt(1, QColor(5, 18, 36));
        p.fillRect(QRectF(0, 0, 160, 120), sky);
        emblem(p);

        QFont font(QStringLiteral("Sans Serif"));
        // Pixel sizes count in the painter's units, so the text grows with the 160 x 120 box.
        // Point sizes would depend on the device's resolution.
        font.setPixelSize(22);
        font.setBold(true);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
        p.setFont(font);
        // The translucent shadow goes first, one unit right and down, so the bright text covers
        // most of it.
        p.setPen(QColor(0, 0, 0, 120));
        p.drawText(QRectF(1, 78, 160, 26), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("Parlix"));
        p.setPen(QColor(240, 248, 255));
        p.drawText(QRectF(0, 77, 160, 26), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("Parlix"));
        QFont small = font;
        small.setPixelSize(9);
        small.setBold(false);
        small.setLetterSpacing(QFont::AbsoluteSpacing, 2.0);
        p.setFont(small);
        p.setPen(QColor(150, 190, 230));
        p.drawText(QRectF(0, 102, 160, 12), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("VIDEO PHONE"));
    });
}

QPixmap noCamera(QSize size, qreal dpr) {
    return render(size, dpr, [size](QPainter& p) {
        p.scale(size.width() / 160.0, size.height() / 120.0);
        QRadialGradient sky(QPointF(80, 40), 120);
        sky.setColorAt(0, QColor(40, 46, 56));
        sky.setColorAt(1, QColor(12, 14, 18));
        p.fillRect(QRectF(0, 0, 160, 120), sky);
        p.save();
        // Puts the 20 unit glyph box at x 50 to 110 and y 14 to 74, centred across the picture and
        // clear of the text that starts at y 80.
        p.translate(50, 14);
        p.scale(3.0, 3.0);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(150, 158, 170));
        p.drawPath(camera());
        p.setPen(QPen(kRed, 2.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(2.5, 17.5), QPointF(17.5, 2.5));
        p.restore();
        QFont font(QStringLiteral("Sans Serif"));
        font.setPixelSize(15);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(230, 234, 240));
        p.drawText(QRectF(0, 80, 160, 24), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("No camera"));
    });
}

// Works in a 64 x 64 box. It sets antialiasing itself because it does not go through render();
// save and restore give the caller its painter back unchanged.
void paintIcon(QPainter& p, qreal side) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(side / 64.0, side / 64.0);
    // The logo's sky on a rounded tile, its emblem filling the tile.
    QRadialGradient sky(QPointF(32, 24), 52);
    sky.setColorAt(0, QColor(22, 74, 122));
    sky.setColorAt(1, QColor(5, 18, 36));
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawRoundedRect(QRectF(1, 1, 62, 62), 12, 12);
    // Read from the last call up: the emblem's point (80, 45) goes to the origin, is scaled and
    // lands on the tile's centre. The ring's radius of 24 becomes 25.2, within the tile's half
    // width of 31.
    p.translate(32, 32);
    p.scale(1.05, 1.05);
    p.translate(-80, -45);
    emblem(p);
    p.restore();
}

void paintSymbolicIcon(QPainter& p, qreal side) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(side / 16.0, side / 16.0);
    // The lens ring, and the handset across it with a gap, so both read at 16 pixels.
    QPainterPath ring;
    ring.addEllipse(QPointF(8, 8), 6.8, 6.8);
    QPainterPath inside;
    inside.addEllipse(QPointF(8, 8), 5.0, 5.0);
    ring = ring.subtracted(inside);
    QTransform across;
    across.translate(8, 8.4);
    across.rotate(-25);
    across.scale(0.8, 0.62);
    across.translate(-10, -9.75);
    const QPainterPath phone = across.map(handset());
    QPainterPathStroker gap;
    gap.setWidth(2.0);
    const QPainterPath shape = ring.subtracted(phone.united(gap.createStroke(phone))).united(phone);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xbe, 0xbe, 0xbe));
    p.drawPath(shape.simplified());
    p.restore();
}

QIcon windowIcon() {
    // The installed theme icons are drawn by paintIcon too (packaging/make_icons.cpp); drawn
    // here at the small sizes alone: on X every window shown converts each size of its icon
    // to a property, and a 256-pixel picture, loaded or drawn, costs a quarter of a megabyte
    // each time, kept by the heap.
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64}) {
        QPixmap drawn(side, side);
        drawn.fill(Qt::transparent);
        QPainter p(&drawn);
        paintIcon(p, side);
        p.end();
        icon.addPixmap(drawn);
    }
    return icon;
}

// An index outside 1 to 6 gives a fully transparent picture.
QPixmap toolbarPicture(int index, qreal dpr) {
    return render(kToolbarPictureSize, dpr, [index](QPainter& p) {
        inBox(p, QSizeF(kToolbarPictureSize), [&] {
            const QPen outline(QColor(30, 30, 30, 170), 1.0);
            auto fill = [&](const QPainterPath& path, const QColor& colour) {
                p.setPen(outline);
                p.setBrush(colour);
                p.drawPath(path);
            };
            switch (index) {
                case 1: fill(handset(), QColor(40, 170, 60)); break;
                case 2: {
                    p.save();
                    // Turns the handset upside down: (x, y) becomes (20 - x, 21 - y), so the ear
                    // pieces move from y 9.5 to 14 up to y 7 to 11.5.
                    p.translate(10, 10);
                    p.rotate(180);
                    p.translate(-10, -11);
                    fill(handset(), QColor(210, 40, 35));
                    p.restore();
                    break;
                }
                case 3: {
                    QPainterPath bubble;
                    bubble.addRoundedRect(QRectF(1.5, 2.5, 17, 11.5), 3, 3);
                    QPainterPath tail;
                    tail.moveTo(5, 13);
                    tail.lineTo(4, 18.5);
                    tail.lineTo(10, 13);
                    tail.closeSubpath();
                    // united() merges the tail, which starts inside the bubble at y 13, so no
                    // outline crosses the join.
                    fill(bubble.united(tail), QColor(250, 250, 255));
                    p.setPen(Qt::NoPen);
                    p.setBrush(QColor(40, 90, 190));
                    for (int i = 0; i < 3; ++i) p.drawEllipse(QPointF(6 + 4 * i, 8.2), 1.4, 1.4);
                    break;
                }
                case 4: {
                    QPainterPath screen;
                    screen.addRoundedRect(QRectF(1, 1.5, 18, 17), 2, 2);
                    fill(screen, QColor(40, 90, 160));
                    // Keeps the figure within the screen's frame. The clip lasts until inBox()
                    // restores the painter.
                    p.setClipRect(QRectF(2, 2.5, 16, 15));
                    fill(person(), QColor(250, 215, 170));
                    break;
                }
                case 5: fill(camera(), QColor(50, 110, 200)); break;
                case 6: fill(microphone(), QColor(80, 80, 90)); break;
                default: break;
            }
        });
    });
}

// Renders the whole set for one ratio and records that ratio as given, so the holder can tell when
// the set no longer suits its screen.
PictureStores makeStores(qreal dpr) {
    PictureStores s;
    s.dpr = dpr;
    for (int d = 0; d < 10; ++d) s.imgLEDNum[static_cast<std::size_t>(d)] = digit(d, dpr);
    s.imgNumOff = digit(-1, dpr);
    s.imgColonOn = colon(true, dpr);
    s.imgColonOff = colon(false, dpr);
    s.imgConnectOn = lamp(Lamp::ConnectOn, dpr);
    s.imgConnectOff = lamp(Lamp::ConnectOff, dpr);
    s.imgMicOn = lamp(Lamp::MicOn, dpr);
    s.imgMicOff = lamp(Lamp::MicOff, dpr);
    s.imgCamOn = lamp(Lamp::CamOn, dpr);
    s.imgCamOff = lamp(Lamp::CamOff, dpr);
    s.imgLEDCamNo = lamp(Lamp::CamMissing, dpr);
    s.imgSpkOn = lamp(Lamp::SpkOn, dpr);
    s.imgSpkOff = lamp(Lamp::SpkOff, dpr);
    return s;
}

}  // namespace plx::pictures
