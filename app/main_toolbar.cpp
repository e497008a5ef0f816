/*
 * Builds the toolbar from one table and turns its talk button into a hold-to-talk control.
 * Positions count from 1 and include the separators; they index actions_ and form the keys "i1" to
 * "i8". Other buttons work through their QActions, but the talk button's mouse events are taken by
 * an event filter that emits talkPressed and talkReleased. Its pressed look is set from outside
 * through setTalkShown(). Pictures are drawn for the current scale factor and checked again on
 * each show.
 */
#include "app/main_toolbar.h"

#include "app/pictures.h"
#include "platform/twips.h"

#include <QAction>
#include <QIcon>
#include <QLayout>
#include <QMouseEvent>
#include <QToolButton>

namespace plx {

namespace {
struct ButtonSpec {
    // Counts from 1 and is used directly as the index into actions_, so slot 0 stays unused.
    int position;
    const char* tip;
    int picture;  // in ImageList1, 0 for a separator
    bool twoState;
    bool enabled;
    bool pressed;
};
// At 96 dpi, with 15 twips to the pixel, a button is 25 x 24 pixels.
constexpr int kButtonWidthTwips = 375;
constexpr int kButtonHeightTwips = 360;
// Actions are appended in this order, so the rows must stay in step with their positions. HangUp
// starts disabled, and Toggle Video is the one button that starts pressed.
constexpr ButtonSpec kButtons[] = {
    {1, "Call", 1, false, true, false},
    {2, "HangUp", 2, false, false, false},
    {3, "", 0, false, true, false},
    {4, "Text Chat", 3, true, true, false},
    {5, "Self View", 4, true, true, false},
    {6, "", 0, false, true, false},
    {7, "Toggle Video", 5, true, true, true},
    {8, "Toggle Audio", 6, false, true, false},
};
}  // namespace

MainToolbar::MainToolbar(QWidget* parent) : QToolBar(parent) {
    setObjectName(QStringLiteral("Toolbar1"));
    setMovable(false);
    setFloatable(false);
    setIconSize(pictures::kToolbarPictureSize);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    for (const ButtonSpec& spec : kButtons) {
        QAction* a = spec.picture == 0 ? addSeparator() : addAction(QString());
        const QString key = QStringLiteral("i%1").arg(spec.position);
        a->setObjectName(key);
        // key() reads this back. Separators get it too, so key(3) gives "i3".
        a->setData(key);
        if (spec.picture != 0) {
            a->setToolTip(QString::fromLatin1(spec.tip));
            a->setText(QString::fromLatin1(spec.tip));
            // Set before setChecked(), because an action counts as checked only when it is
            // checkable.
            a->setCheckable(spec.twoState);
            a->setChecked(spec.pressed);
            a->setEnabled(spec.enabled);
        }
        actions_[static_cast<std::size_t>(spec.position)] = a;
    }
    // Buttons of the designed size, packed without margins, so that the talk button sits
    // where the design put it (375 x 360 twips, from 2040 twips across).
    setContentsMargins(0, 0, 0, 0);
    if (layout() != nullptr) {
        layout()->setContentsMargins(0, 0, 0, 0);
        layout()->setSpacing(0);
    }
    const QSize buttonSize(twips::toPixelsX(kButtonWidthTwips), twips::toPixelsY(kButtonHeightTwips));
    for (const ButtonSpec& spec : kButtons) {
        // button() gives null for the separators, which keep their own width.
        if (QToolButton* b = button(spec.position)) {
            b->setFixedSize(buttonSize);
            b->setObjectName(key(spec.position) + QStringLiteral("Button"));
        }
    }
    talk_ = button(Talk);
    if (talk_ != nullptr) talk_->installEventFilter(this);
    refreshPictures();
}

void MainToolbar::refreshPictures() {
    const qreal dpr = devicePixelRatioF();
    // The pictures depend on nothing but the scale factor, so an unchanged one needs no drawing.
    if (dpr == pictureDpr_) return;
    pictureDpr_ = dpr;
    for (const ButtonSpec& spec : kButtons) {
        if (spec.picture == 0) continue;
        action(spec.position)->setIcon(QIcon(pictures::toolbarPicture(spec.picture, dpr)));
    }
}

void MainToolbar::showEvent(QShowEvent* event) {
    refreshPictures();
    QToolBar::showEvent(event);
}

QAction* MainToolbar::action(int position) const {
    // Callers must be ready for null: out-of-range positions end here, and button() and key() pass
    // that on as null and an empty string.
    if (position < 1 || position > kPositions) return nullptr;
    return actions_[static_cast<std::size_t>(position)];
}

QToolButton* MainToolbar::button(int position) const {
    QAction* a = action(position);
    // A separator has a widget in the bar as well, but it is not a button to hand out.
    if (a == nullptr || a->isSeparator()) return nullptr;
    return qobject_cast<QToolButton*>(widgetForAction(a));
}

QString MainToolbar::key(int position) const {
    QAction* a = action(position);
    return a ? a->data().toString() : QString();
}

void MainToolbar::setTalkShown(bool pressed) {
    // setDown() changes the look without emitting pressed or clicked, so showing the state cannot
    // itself start or stop talking.
    if (talk_ != nullptr) talk_->setDown(pressed);
}

bool MainToolbar::talkShown() const { return talk_ != nullptr && talk_->isDown(); }

bool MainToolbar::eventFilter(QObject* watched, QEvent* event) {
    QToolButton* talk = talk_;
    if (talk == nullptr || watched != talk) return QToolBar::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        // Qt reports the second press of two quick ones as a double click; without this case that
        // press would go unnoticed.
        case QEvent::MouseButtonDblClick: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // Only presses strictly inside the button's own rectangle count.
            if (talk->isEnabled() && talk->rect().contains(mouse->position().toPoint(), true)) {
                // A mask, one bit for each mouse button held. With left and right both down,
                // letting go of right clears and reports right alone. A press that was not
                // accepted sets no bit, so its release is swallowed without a signal.
                pressedInside_ |= mouse->button();
                emit talkPressed(mouse->button());
            }
            return true;  // the button's own click handling must not change its look
        }
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // A release ends the press wherever the pointer is now, so a drag off the
            // button cannot leave the microphone open.
            if (pressedInside_ & mouse->button()) {
                pressedInside_ &= ~mouse->button();
                emit talkReleased(mouse->button());
            }
            return true;
        }
        // Painting, hover and the rest go on as usual, so the button still draws itself.
        default: return QToolBar::eventFilter(watched, event);
    }
}

}  // namespace plx
