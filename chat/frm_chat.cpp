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
}  // namespace

FrmChat::FrmChat(ChatQueue& queue, QWidget* parent)
    : QWidget(parent, Qt::Window),
      queue_(queue),
      txtOutput_(new QPlainTextEdit(this)),
      txtInput_(new QLineEdit(this)),
      cmdClose_(new QPushButton(QStringLiteral("Close"), this)),
      label1_(new QLabel(QStringLiteral("Press ENTER to send text"), this)) {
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
    place(txtOutput_, l.output);
    place(txtInput_, l.input);
    place(cmdClose_, l.close);
    place(label1_, l.label);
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
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) pressToolbar(true);
    QWidget::changeEvent(event);
}

}  // namespace plx
