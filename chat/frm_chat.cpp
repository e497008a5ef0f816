#include "chat/frm_chat.h"

#include "chat/chat_layout.h"
#include "chat/chat_lines.h"
#include "platform/escape_key.h"
#include "platform/twips.h"
#include "platform/window_place.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include <algorithm>

namespace plx {

namespace {
// Wire text is bytes; the window shows it as UTF-8. A CR LF pair is one line end here.
QString shown(std::string_view bytes) {
    QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}
constexpr int kInputHeightTw = 285;
constexpr int kCloseWidthTw = 1095;
constexpr int kCloseHeightTw = 375;
constexpr int kPrivacyRowTw = 330;   // the code and "Mark as verified" above the conversation
constexpr int kVerifyWidthTw = 1500;
}  // namespace

FrmChat::FrmChat(ChatQueue& queue, QWidget* parent)
    : QWidget(parent, Qt::Window),
      queue_(queue),
      txtOutput_(new QPlainTextEdit(this)),
      txtInput_(new QLineEdit(this)),
      cmdClose_(new QPushButton(QStringLiteral("Close"), this)),
      label1_(new QLabel(QStringLiteral("Press ENTER to send text"), this)),
      lblPrivacy_(new QLabel(this)),
      cmdVerify_(new QPushButton(QStringLiteral("Mark as verified"), this)) {
    setObjectName(QStringLiteral("frmChat"));
    setWindowTitle(QStringLiteral("Text Chat"));
    txtOutput_->setObjectName(QStringLiteral("txtOutput"));
    txtOutput_->setReadOnly(true);
    // A bounded history: the oldest lines leave the view, the wire never notices.
    txtOutput_->setMaximumBlockCount(chat::kKeptLines);
    txtInput_->setObjectName(QStringLiteral("txtInput"));
    txtOutput_->setAccessibleName(QStringLiteral("Conversation"));
    label1_->setBuddy(txtInput_);  // the hint names the input line
    cmdClose_->setObjectName(QStringLiteral("cmdClose"));
    label1_->setObjectName(QStringLiteral("Label1"));
    label1_->setTextFormat(Qt::PlainText);
    lblPrivacy_->setObjectName(QStringLiteral("lblPrivacy"));
    lblPrivacy_->setTextFormat(Qt::PlainText);
    lblPrivacy_->setAccessibleName(QStringLiteral("Call privacy"));
    lblPrivacy_->hide();
    cmdVerify_->setObjectName(QStringLiteral("cmdVerify"));
    cmdVerify_->setToolTip(QStringLiteral("The other side reads out the same code: its key is the right one"));
    cmdVerify_->hide();
    connect(cmdVerify_, &QPushButton::clicked, this, [this] {
        if (onMarkVerified_) onMarkVerified_();
    });
    txtInput_->installEventFilter(this);
    connect(cmdClose_, &QPushButton::clicked, this, [this] {
        pressToolbar(false);
        hide();
    });
    closeOnEscape(*this, [this] { cmdClose_->click(); });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &FrmChat::prepareForExit);
    setMinimumSize(twips::toPixelsX(chat::kMinWidth), twips::toPixelsY(chat::kMinHeight));
    resize(twips::toPixelsX(chat::kDesignWidth), twips::toPixelsY(chat::kDesignHeight));
    applyLayout();
}

void FrmChat::showChat() {
    show();
    raise();
}

void FrmChat::appendToConversation(const std::string& text) {
    // insertPlainText() writes at the view's own cursor and replaces its selection. The user can
    // change both by clicking, so the cursor goes to the end first.
    QTextCursor cursor = txtOutput_->textCursor();
    cursor.movePosition(QTextCursor::End);
    txtOutput_->setTextCursor(cursor);
    txtOutput_->insertPlainText(shown(chat::cutLongLines(text)));
}

void FrmChat::queueLine(const std::string& line) { chat::queueLine(queue_, line); }

void FrmChat::receive(std::string_view message, std::int32_t expectedLength) {
    showChat();
    appendToConversation(chat::receivedLine(message, expectedLength));
}

void FrmChat::placeBelow(const QWidget& mainWindow, QList<QRect> taken) {
    const QRect main = place::frameRect(mainWindow);
    const QRect area = place::availableArea(mainWindow);
    const QSize size = place::frameRect(*this).size();
    // No room below (a small screen, twice the scale): a free spot beside, not over the main window.
    taken << main;
    place::moveFrameTo(*this, place::clearOf(size, place::belowAnchor(main, size, area), taken, area));
}

void FrmChat::toolbarButtonChanged(bool pressed) {
    if (pressed)
        showChat();
    else
        hide();
}

void FrmChat::enterPressed() {
    const std::string text = txtInput_->text().toStdString();
    // A full queue keeps the typed text in the input line instead of losing a line.
    if (chat::full(queue_)) return;
    appendToConversation(chat::typedLine(text));
    chat::queueLine(queue_, text);
    txtInput_->clear();
}

std::string FrmChat::conversation() const { return txtOutput_->toPlainText().toStdString(); }

bool FrmChat::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txtInput_ && event->type() == QEvent::KeyPress) {
        const auto key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            enterPressed();
            return true;  // swallowed: the input line never sees it
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FrmChat::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!isMinimized()) applyLayout();
}

void FrmChat::applyLayout() {
    const auto l = chat::layoutFor(twips::fromPixelsX(width()), twips::fromPixelsY(height()), kInputHeightTw,
                                   kCloseWidthTw, kCloseHeightTw);
    const QSize wanted(twips::toPixelsX(l.windowWidth), twips::toPixelsY(l.windowHeight));
    if (!snapping_ && (wanted.width() > width() || wanted.height() > height())) {
        snapping_ = true;
        resize(wanted.expandedTo(size()));
        snapping_ = false;
    }
    auto place = [](QWidget* w, const chat::Box& b) {
        w->setGeometry(twips::toPixelsX(b.left), twips::toPixelsY(b.top), twips::toPixelsX(b.width),
                       twips::toPixelsY(b.height));
    };
    chat::Box output = l.output;
    if (lblPrivacy_->isVisibleTo(this)) {
        // The privacy row takes the top of the conversation's place.
        const int row = std::min(kPrivacyRowTw, output.height / 2);
        chat::Box bar{output.left, output.top, output.width, row};
        const int button = cmdVerify_->isVisibleTo(this) ? std::min(kVerifyWidthTw, output.width / 2) : 0;
        place(lblPrivacy_, chat::Box{bar.left, bar.top, bar.width - button, bar.height});
        if (button > 0) place(cmdVerify_, chat::Box{bar.left + bar.width - button, bar.top, button, bar.height});
        output.top += row;
        output.height -= row;
    }
    place(txtOutput_, output);
    place(txtInput_, l.input);
    place(cmdClose_, l.close);
    place(label1_, l.label);
}

void FrmChat::showPrivacy(const CallPrivacy& privacy) {
    std::string text;
    switch (privacy.state) {
    case CallPrivacy::State::None: break;
    case CallPrivacy::State::Agreeing: text = privacyCaption(privacy); break;
    case CallPrivacy::State::Private:
        text = std::string(privacyCaption(privacy)) + ". Code: " + privacy.code +
               (privacy.verified ? "" : " (compare it with the other side)");
        break;
    case CallPrivacy::State::NotPrivate:
        text = privacy.downgraded ? "This call is not private, although calls with this peer were before."
                                  : "This call is not private.";
        break;
    }
    lblPrivacy_->setText(QString::fromStdString(text));
    lblPrivacy_->setAccessibleDescription(QString::fromStdString(text));
    lblPrivacy_->setVisible(!text.empty());
    cmdVerify_->setVisible(privacy.state == CallPrivacy::State::Private && !privacy.verified);
    applyLayout();
}

void FrmChat::closeEvent(QCloseEvent* event) {
    // The user's close box only hides; closing for program exit goes ahead.
    if (!exiting_) {
        event->ignore();
        hide();
        pressToolbar(false);
        return;
    }
    QWidget::closeEvent(event);
}

void FrmChat::changeEvent(QEvent* event) {
    // Qt sends ActivationChange for losing activation as well, so isActiveWindow() picks out the
    // gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) pressToolbar(true);
    QWidget::changeEvent(event);
}

}  // namespace plx
