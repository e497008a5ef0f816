// The Text Chat window: the conversation, the input line, and its coupling to the main
// window's toolbar button.
#pragma once

#include "core/call_privacy.h"
#include "core/ports.h"
#include "chat/chat_queue.h"

#include <QList>
#include <QRect>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace plx {

class FrmChat : public QWidget, public ChatPort, public PrivacyDisplay {
    Q_OBJECT
public:
    explicit FrmChat(ChatQueue& queue, QWidget* parent = nullptr);

    // ChatPort
    void showChat() override;
    void appendToConversation(const std::string& text) override;
    void queueLine(const std::string& line) override;

    // PrivacyDisplay: a row above the conversation with the call's code and "Mark as
    // verified"; no row without a call.
    void showPrivacy(const CallPrivacy& privacy) override;
    void setOnMarkVerified(std::function<void()> f) { onMarkVerified_ = std::move(f); }
    QLabel* lblPrivacy() const { return lblPrivacy_; }
    QPushButton* cmdVerify() const { return cmdVerify_; }
    // A complete chat message arrived: bring the window up and show the line.
    void receive(std::string_view message, std::int32_t expectedLength);

    // Directly below the main window's frame, left edges aligned, inside the screen; where
    // that has no room, clear of the main window and of the other windows taken.
    void placeBelow(const QWidget& mainWindow, QList<QRect> taken = {});

    // Sets the main window's Text Chat toolbar button (pressed or released).
    void setToolbarButtonSetter(std::function<void(bool pressed)> setter) { setToolbarButton_ = std::move(setter); }
    // The toolbar button changed by the user: pressed shows, released hides.
    void toolbarButtonChanged(bool pressed);

    // From now on closing really closes (program exit); before, closing only hides.
    void prepareForExit() { exiting_ = true; }

    // The ENTER handling of the input line.
    void enterPressed();

    QPlainTextEdit* txtOutput() const { return txtOutput_; }
    QLineEdit* txtInput() const { return txtInput_; }
    QPushButton* cmdClose() const { return cmdClose_; }
    QLabel* label1() const { return label1_; }
    std::string conversation() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyLayout();
    void pressToolbar(bool pressed) {
        if (setToolbarButton_) setToolbarButton_(pressed);
    }

    ChatQueue& queue_;
    QPlainTextEdit* txtOutput_;
    QLineEdit* txtInput_;
    QPushButton* cmdClose_;
    QLabel* label1_;
    QLabel* lblPrivacy_;
    QPushButton* cmdVerify_;
    std::function<void()> onMarkVerified_;
    std::function<void(bool)> setToolbarButton_;
    bool snapping_ = false;
    bool exiting_ = false;
};

}  // namespace plx
