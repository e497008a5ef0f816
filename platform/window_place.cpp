#include "platform/window_place.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace plx::place {

QPoint clampInto(const QRect& frame, const QRect& area) {
    int x = std::min(frame.x(), area.x() + area.width() - frame.width());
    int y = std::min(frame.y(), area.y() + area.height() - frame.height());
    x = std::max(x, area.x());
    y = std::max(y, area.y());
    return {x, y};
}

QPoint besideAnchor(const QRect& anchor, const QSize& frame, int top, const QRect& area) {
    const bool rightFits = anchor.x() + anchor.width() + frame.width() <= area.x() + area.width();
    const int left = rightFits ? anchor.x() + anchor.width() : anchor.x() - frame.width();
    return clampInto(QRect(QPoint(left, top), frame), area);
}

QPoint belowAnchor(const QRect& anchor, const QSize& frame, const QRect& area) {
    return clampInto(QRect(QPoint(anchor.x(), anchor.y() + anchor.height()), frame), area);
}

namespace {
int covered(const QRect& r, const QList<QRect>& taken) {
    int sum = 0;
    for (const QRect& t : taken) {
        const QRect i = r.intersected(t);
        if (!i.isEmpty()) sum += i.width() * i.height();
    }
    return sum;
}
}  // namespace

QPoint clearOf(const QSize& frame, const QPoint& preferred, const QList<QRect>& taken, const QRect& area) {
    QList<QPoint> spots{clampInto(QRect(preferred, frame), area)};
    for (const QRect& t : taken) {
        spots << QPoint(t.x() + t.width(), t.y()) << QPoint(t.x() - frame.width(), t.y())
              << QPoint(t.x(), t.y() + t.height()) << QPoint(t.x(), t.y() - frame.height());
    }
    // Then the corners of the screen (clamped in below).
    spots << area.topLeft() << QPoint(area.right(), area.top()) << QPoint(area.left(), area.bottom())
          << area.bottomRight();
    QPoint best = spots.front();
    int bestCovered = covered(QRect(best, frame), taken);
    for (QPoint s : spots) {
        s = clampInto(QRect(s, frame), area);
        const QRect r(s, frame);
        const int c = covered(r, taken);
        if (c == 0) return s;
        if (c < bestCovered) {
            best = s;
            bestCovered = c;
        }
    }
    return best;
}

QMargins frameMargins(const QWidget& window) {
    const QRect f = window.frameGeometry(), g = window.geometry();
    if (f != g) return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        if (w == &window || !w->isVisible() || (w->windowFlags() & Qt::FramelessWindowHint)) continue;
        const QRect wf = w->frameGeometry(), wg = w->geometry();
        if (wf != wg)
            return {wg.left() - wf.left(), wg.top() - wf.top(), wf.right() - wg.right(), wf.bottom() - wg.bottom()};
    }
    return {};
}

QRect frameRect(const QWidget& window) {
    const QRect f = window.frameGeometry();
    if (f != window.geometry()) return f;
    const QMargins m = frameMargins(window);
    // Unframed, pos() is where the frame's corner will be.
    return QRect(window.pos(), window.size().grownBy(m));
}

QRect availableArea(const QWidget& window) {
    const QScreen* s = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

void moveFrameTo(QWidget& window, const QPoint& topLeft) {
    // Not created yet, or framed: move() places the frame. Created but not framed (being
    // shown): move() places the inner area, so the frame it will get is added.
    if (!window.testAttribute(Qt::WA_WState_Created) || window.frameGeometry() != window.geometry()) {
        window.move(topLeft);
        return;
    }
    const QMargins m = frameMargins(window);
    window.move(topLeft + QPoint(m.left(), m.top()));
}

namespace {
bool framed(const QWidget& w) { return w.frameGeometry() != w.geometry(); }

class FirstShow : public QObject {
public:
    FirstShow(QWidget& window, std::function<void()> place)
        : QObject(&window), window_(window), place_(std::move(place)) {
        window.installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Show) {
            window_.removeEventFilter(this);
            place_();
            deleteLater();
        }
        return false;
    }

private:
    QWidget& window_;
    std::function<void()> place_;
};
}  // namespace

void whenFramed(QWidget& window, int waitMs, std::function<void()> then) {
    if (framed(window) || waitMs <= 0) {
        then();
        return;
    }
    constexpr int kLookMs = 10;
    auto* timer = new QTimer(&window);
    QElapsedTimer waited;
    waited.start();
    QObject::connect(timer, &QTimer::timeout, &window, [timer, waited, waitMs, &window, then = std::move(then)] {
        if (!framed(window) && waited.elapsed() < waitMs) return;
        timer->stop();
        timer->deleteLater();
        then();
    });
    timer->start(kLookMs);
}

void onFirstShow(QWidget& window, std::function<void()> place) { new FirstShow(window, std::move(place)); }

}  // namespace plx::place
