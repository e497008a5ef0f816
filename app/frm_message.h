// The information and error message windows (frmMessage, frmErrorMsg): modeless, one text
// at a time, and the service that shows them.
#pragma once

#include "core/ports.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QLabel;
class QPushButton;

namespace plx {

class MessageWindow : public QDialog {
    Q_OBJECT
public:
    enum class Kind { Information, Error };
    explicit MessageWindow(Kind kind, QWidget* parent = nullptr);

    void setText(const std::string& text);
    QString text() const;
    Kind kind() const { return kind_; }
    QLabel* pnlMessage() const { return pnlMessage_; }
    QPushButton* cmdOK() const { return cmdOK_; }

signals:
    void okPressed();

private:
    Kind kind_;
    QLabel* pnlMessage_ = nullptr;
    QPushButton* cmdOK_ = nullptr;
};

// Information follow-up: while the flag is set, the information window's OK opens the
// capture driver's format dialog (once) and clears the flag.
class MessageWindows : public Messages {
public:
    MessageWindows(bool& formatFollowUp, std::function<void()> openFormatDialog);
    ~MessageWindows() override;
    MessageWindows(const MessageWindows&) = delete;
    MessageWindows& operator=(const MessageWindows&) = delete;

    void showInformation(const std::string& text) override;
    void showError(const std::string& text) override;

    // The windows while loaded, else nullptr.
    MessageWindow* frmMessage() const { return frmMessage_; }
    MessageWindow* frmErrorMsg() const { return frmErrorMsg_; }
    // Unloads both (shut-down).
    void unloadAll();

private:
    MessageWindow* load(QPointer<MessageWindow>& slot, MessageWindow::Kind kind);
    void informationOk();

    bool& formatFollowUp_;
    std::function<void()> openFormatDialog_;
    QPointer<MessageWindow> frmMessage_;
    QPointer<MessageWindow> frmErrorMsg_;
};

}  // namespace plx
