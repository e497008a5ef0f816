// Where a top-level window goes. Positions are those of the outer frame (title bar and
// borders included), since that is what the user sees; a window that is not framed yet
// is measured with the frame its framed neighbours have.
#pragma once

#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

namespace plx::place {

// The top-left that keeps a frame inside the area; a frame larger than the area keeps
// its top-left corner (title bar and close box) inside it.
QPoint clampInto(const QRect& frame, const QRect& area);

// Right of the anchor's frame at the given top, or left of it when the right side would
// run past the area's right edge; then kept inside the area.
QPoint besideAnchor(const QRect& anchor, const QSize& frame, int top, const QRect& area);

// Directly below the anchor's frame, left edges aligned, kept inside the area.
QPoint belowAnchor(const QRect& anchor, const QSize& frame, const QRect& area);

// The preferred spot if a frame there covers none of the taken rectangles; else the first
// free spot beside, below or above one of them, or in a corner of the area; else the spot
// that covers the least.
QPoint clearOf(const QSize& frame, const QPoint& preferred, const QList<QRect>& taken, const QRect& area);

// ---- on real windows -------------------------------------------------------------

// The decoration around a window: its own once the desktop framed it, else that of a
// visible framed top-level window, else none.
QMargins frameMargins(const QWidget& window);
// The window's outer rectangle, estimated with frameMargins() until it is framed.
QRect frameRect(const QWidget& window);
// The screen's area without panels, for the screen the window is on.
QRect availableArea(const QWidget& window);
// Puts the frame's top-left corner at the point, also for a window that is being shown and
// not framed yet (a plain move would then place its inner area there).
void moveFrameTo(QWidget& window, const QPoint& topLeft);
// Runs then() once the desktop has framed the shown window (at once when it has), or
// after waitMs when it gives no frame (a desktop without decorations).
void whenFramed(QWidget& window, int waitMs, std::function<void()> then);
// Runs place() when the window is shown the first time, before it is drawn.
void onFirstShow(QWidget& window, std::function<void()> place);

}  // namespace plx::place
