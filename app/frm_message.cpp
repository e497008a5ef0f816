#include "app/frm_message.h"

#include "core/window_twips.h"
#include "platform/message_box_style.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace plx {

namespace {
// Twips are 1/1440 inch, so at 96 dpi 15 of them make a pixel and 4470 x 1740 comes to 298 x 116.
constexpr int kWidthTwips = 4470;
constexpr int kHeightTwips = 1740;
// Handed to centreOnFirstShow() for the error window; the information window passes 0.
constexpr int kErrorDropTwips = 200;
}  // namespace

MessageWindow::MessageWindow(Kind kind, QWidget* parent) : QDialog(parent), kind_(kind) {
    const bool error = kind == Kind::Error;
    setObjectName(error ? QStringLiteral("frmErrorMsg") : QStringLiteral("frmMessage"));
    setWindowTitle(error ? QStringLiteral("Parlix Error") : QStringLiteral("Parlix Information"));
    setModal(false);
    applyMessageBoxStyle(*this);
    setFixedSize(designPixels(kWidthTwips, kHeightTwips, screen()));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("imgIcon"));
    icon->setAccessibleName(error ? QStringLiteral("Error") : QStringLiteral("Information"));
    // The icons of the question boxes, so all message boxes look alike.
    icon->setPixmap(messageBoxIcon(*this, error ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxInformation));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    pnlMessage_ = new QLabel(this);
    pnlMessage_->setObjectName(QStringLiteral("pnlMessage"));
    pnlMessage_->setTextFormat(Qt::PlainText);  // texts may carry what a peer or server sent
    pnlMessage_->setWordWrap(true);
    pnlMessage_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    cmdOK_ = new QPushButton(QStringLiteral("OK"), this);
    cmdOK_->setObjectName(QStringLiteral("cmdOK"));
    cmdOK_->setDefault(true);
    connect(cmdOK_, &QPushButton::clicked, this, &MessageWindow::okPressed);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(cmdOK_, QDialogButtonBox::AcceptRole);

    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(pnlMessage_, 1);
    auto* column = new QVBoxLayout(this);
    column->addLayout(top, 1);
    column->addWidget(buttons);
}

void MessageWindow::setText(const std::string& text) { pnlMessage_->setText(QString::fromStdString(text)); }

QString MessageWindow::text() const { return pnlMessage_->text(); }

MessageWindows::MessageWindows(bool& formatFollowUp, std::function<void()> openFormatDialog)
    : formatFollowUp_(formatFollowUp), openFormatDialog_(std::move(openFormatDialog)) {}

MessageWindows::~MessageWindows() { unloadAll(); }

void MessageWindows::unloadAll() {
    // The windows have no parent, so nothing else deletes them at shut-down. Each delete also
    // nulls its QPointer, which makes a second call harmless.
    delete frmMessage_.data();
    delete frmErrorMsg_.data();
}

MessageWindow* MessageWindows::load(QPointer<MessageWindow>& slot, MessageWindow::Kind kind) {
    if (slot) return slot;
    auto* window = new MessageWindow(kind);  // top-level; deleted when closed (WA_DeleteOnClose)
    window->setAttribute(Qt::WA_DeleteOnClose);
    const bool error = kind == MessageWindow::Kind::Error;
    centreOnFirstShow(*window, error ? kErrorDropTwips : 0);
    if (error) {
        QObject::connect(window, &MessageWindow::okPressed, window, &QWidget::close);
    } else {
        // The window is the context object, so the connection ends with it. The lambda holds this,
        // which is why the destructor unloads the windows.
        QObject::connect(window, &MessageWindow::okPressed, window, [this] { informationOk(); });
    }
    slot = window;
    return window;
}

void MessageWindows::showInformation(const std::string& text) {
    MessageWindow* w = load(frmMessage_, MessageWindow::Kind::Information);
    w->setText(text);
    w->show();
    // A reused window may lie under others, and show() does nothing for one already visible.
    w->raise();
}

void MessageWindows::showError(const std::string& text) {
    MessageWindow* w = load(frmErrorMsg_, MessageWindow::Kind::Error);
    w->setText(text);
    w->show();
    w->raise();
}

void MessageWindows::informationOk() {
    MessageWindow* w = frmMessage_;
    if (w == nullptr) return;
    // Kept for the comparison at the end. If "A" is answered and the dialog shows "B", the window
    // is visible with another text and stays; if nothing new came, it is still hidden and is
    // closed.
    const QString shown = w->text();
    if (formatFollowUp_) {
        // Hidden, not closed: closing would delete the window, while a message from the dialog can
        // reuse this one.
        w->hide();
        formatFollowUp_ = false;  // before the dialog: it may show another message
        if (openFormatDialog_) openFormatDialog_();
    }
    // A message shown from the dialog stays; the one answered goes.
    if (frmMessage_ && !(frmMessage_->isVisible() && frmMessage_->text() != shown)) frmMessage_->close();
}

}  // namespace plx
