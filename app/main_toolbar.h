// Toolbar1 of the main window: eight positions (two of them separators) with keys
// "i1".."i8", tool tips and pictures 1 to 6; button 8 is the talk button, driven by the
// mouse rather than by clicks.
#pragma once

#include <QToolBar>

#include <array>

class QAction;
class QToolButton;

namespace plx {

class MainToolbar : public QToolBar {
    Q_OBJECT
public:
    static constexpr int kPositions = 8;
    enum Position { Call = 1, HangUp = 2, TextChat = 4, SelfView = 5, ToggleVideo = 7, Talk = 8 };

    explicit MainToolbar(QWidget* parent = nullptr);

    QAction* action(int position) const;      // 1..8; separators included
    QToolButton* button(int position) const;  // nullptr for a separator
    QString key(int position) const;

    // Shows the talk button pressed or released.
    void setTalkShown(bool pressed);
    bool talkShown() const;
    // Redraws the pictures when the scale factor changed (another screen).
    void refreshPictures();

signals:
    // A press of the talk button inside its own rectangle, and the release that follows.
    void talkPressed(Qt::MouseButton button);
    void talkReleased(Qt::MouseButton button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::array<QAction*, kPositions + 1> actions_{};
    QToolButton* talk_ = nullptr;
    qreal pictureDpr_ = 0;
    Qt::MouseButtons pressedInside_;
};

}  // namespace plx
