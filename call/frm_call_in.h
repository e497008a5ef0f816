// The incoming-call window: who calls, YES / NO, "Auto Accept", and a one-second timer.
#pragma once

#include "call/caller_panels.h"

#include <QTimer>
#include <string>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace plx {

inline constexpr const char* kIncomingCaption = "Parlix Incoming Call...";
inline constexpr const char* kCallPrompt = "Would you like to accept this call?";
// Desktop notices appear in a corner band of about this height (twips); the window keeps
// below it, so a notice that never expires cannot cover YES and NO.
inline constexpr int kNoticeBandTwips = 2880;

// What the window shows; the answering logic keeps it and the window draws it.
struct IncomingCallView {
    std::string message = kCallPrompt;
    bool answerEnabled = true;  // YES and NO
    std::string name, location;
};

class FrmCallIn : public QWidget {
    Q_OBJECT
public:
    explicit FrmCallIn(QWidget* parent = nullptr);

    // Loading places the window, ticks the check box from the setting and starts the timer.
    void load(bool autoAccept);
    // Unloading stops the timer and hides; returns the check box's state for the setting.
    bool unload();
    bool loaded() const { return loaded_; }
    void render(const IncomingCallView& view);
    // Shows the window for a new call, with the keyboard on YES (or nowhere while YES is off).
    void showRinging();
    // Raises the window and asks for the keyboard, so that YES gets the next key.
    void takeKeyboard();
    // The right edge of the screen's available area, below the notice band, inside the area.
    void place();

    CallerPanels panels;
    QLabel* lblCallMessage;
    QPushButton* cmdCallYes;
    QPushButton* cmdCallNo;
    QCheckBox* chkAutoAccept;
    QTimer tmrCloseMe;

signals:
    void yesPressed();
    void noPressed();
    void ticked();
    // The user closed the window from its title bar: handled like an unload.
    void closedByUser();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    bool loaded_ = false;
    bool frameUnknown_ = false;  // shown, but the window manager's frame not yet reported
};

}  // namespace plx
