// frmSelf: the Self View window, home of the capture device's preview in pnlCapture.
// Closing it by its close box only hides it; the program unloads it at exit.
#pragma once

#include <QPixmap>
#include <QWidget>

#include <functional>

class QFrame;
class QStackedLayout;
struct PlxSurface;

namespace plx {

class SurfaceWidget;

class FrmSelf : public QWidget {
    Q_OBJECT
public:
    explicit FrmSelf(QWidget* parent = nullptr);

    QFrame* pnlCapture() const { return pnlCapture_; }
    // The widget inside pnlCapture that the engine's capture window draws on, and its surface.
    SurfaceWidget* captureArea() const { return captureArea_; }
    PlxSurface* captureSurface();
    // Called when the user closed the window by its close box (it is hidden by then).
    void setOnUserClose(std::function<void()> f) { onUserClose_ = std::move(f); }
    // In a call with the larger picture the window shows it twice as large (320 x 240
    // more or less, as the plain one shows 160 x 120); off: the plain size again.
    void setLarge(bool on);
    bool large() const { return large_; }
    // Exit-time unload: the close goes ahead.
    void unload();

    // Called each time the window becomes the active window.
    void setOnActivated(std::function<void()> f) { onActivated_ = std::move(f); }

    // What pnlCapture shows while the camera is gone: a picture of a logical size at a
    // device pixel ratio.
    using StillPainter = std::function<QPixmap(QSize size, qreal dpr)>;
    void setStillPicture(StillPainter paint);
    // The still picture in place of the camera's (true), or the camera's again.
    void showStill(bool still);
    bool stillShown() const;
    QWidget* imgNoCamera() const { return still_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    QFrame* pnlCapture_ = nullptr;
    SurfaceWidget* captureArea_ = nullptr;
    QWidget* still_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    std::function<void()> onUserClose_;
    std::function<void()> onActivated_;
    bool unloading_ = false;
    bool large_ = false;
};

}  // namespace plx
