#include "app/frm_log.h"

#include "core/activity_log.h"
#include "core/window_twips.h"
#include "platform/escape_key.h"
#include "platform/message_box.h"
#include "platform/twips.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>

namespace plx {

namespace {
// Twips, measured on the whole window with its frame. The Less values are what a child's size
// falls short of the window's, so a window 5325 wide gives a group box of 5325 - 390 = 4935.
constexpr int kMinTwips = 2000;
constexpr int kButtonsFromBottom = 790;
constexpr int kCloseFromRight = 1485;
constexpr int kFrameWidthLess = 390, kFrameHeightLess = 1135;
constexpr int kListWidthLess = 630, kListHeightLess = 1660;
constexpr int kClearLeft = 120, kFrameLeft = 120, kFrameTop = 90;
constexpr int kButtonWidth = 1215, kButtonHeight = 375;
}  // namespace

FrmLog::FrmLog(ActivityLog& log, Prompter& prompter, QWidget* parent)
    : QWidget(parent, Qt::Window), log_(log), prompter_(prompter) {
    setObjectName(QStringLiteral("frmLog"));
    setWindowTitle(QStringLiteral("Parlix Log"));

    fraActivity_ = new QGroupBox(QStringLiteral("Activity"), this);
    fraActivity_->setObjectName(QStringLiteral("fraActivity"));
    lstActivity_ = new QListWidget(fraActivity_);
    lstActivity_->setObjectName(QStringLiteral("lstActivity"));
    lstActivity_->setAccessibleName(QStringLiteral("Activity"));
    lstActivity_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lstActivity_->setTextElideMode(Qt::ElideNone);
    // One line height for all: adding an entry must not measure every line again.
    lstActivity_->setUniformItemSizes(true);
    cmdClear_ = new QPushButton(QStringLiteral("Clear Log"), this);
    cmdClear_->setObjectName(QStringLiteral("cmdClear"));
    cmdClose_ = new QPushButton(QStringLiteral("Close"), this);
    cmdClose_->setObjectName(QStringLiteral("cmdClose"));
    const QSize button = designPixels(kButtonWidth, kButtonHeight, screen());
    cmdClear_->resize(button);
    cmdClose_->resize(button);

    connect(cmdClear_, &QPushButton::clicked, this, &FrmLog::clearLog);
    connect(cmdClose_, &QPushButton::clicked, this, &QWidget::hide);
    closeOnEscape(*this, [this] { cmdClose_->click(); });
    connect(&log_, &ActivityLog::changed, this, &FrmLog::refresh);
    connect(&log_, &ActivityLog::added, this, &FrmLog::entryAdded);

    const QSize minimum = clientPixels({kMinTwips, kMinTwips}, kToolWindowFrame, screen());
    setMinimumSize(minimum);
    resize(designPixels(5325, 3315, screen()));
    refresh();
}

void FrmLog::refresh() {
    QStringList items;
    items.reserve(static_cast<qsizetype>(log_.lines().size()));
    for (const std::string& line : log_.lines()) items << QString::fromStdString(line);
    lstActivity_->clear();
    lstActivity_->addItems(items);
    lstActivity_->scrollToBottom();
}

// Expects the new line to be in the log already, as its last entry. If the log dropped its oldest
// line to make room, the list is now one longer and loses its top row.
void FrmLog::entryAdded() {
    const auto& lines = log_.lines();
    if (lines.empty()) return;
    lstActivity_->addItem(QString::fromStdString(lines.back()));
    // The log keeps only its latest entries; the list follows it.
    while (static_cast<std::size_t>(lstActivity_->count()) > lines.size()) delete lstActivity_->takeItem(0);
    lstActivity_->scrollToBottom();
}

void FrmLog::clearLog() {
    const Prompter::Answer answer = prompter_.ask("Are you sure you want to clear the Activity log?",
                                                  Prompter::Buttons::YesNo, Prompter::Icon::Question);
    // The file keeps its lines until the next save.
    if (answer == Prompter::Answer::Yes) log_.clear();
}

void FrmLog::unload(Prompter* reportTo) {
    if (unloaded_) return;
    unloaded_ = true;
    log_.save(reportTo ? *reportTo : prompter_);
    close();
}

void FrmLog::closeEvent(QCloseEvent* event) {
    if (unloaded_) {
        event->accept();
        return;
    }
    // The close box only hides: the list is the log and must stay in memory.
    event->ignore();
    hide();
}

QSize FrmLog::windowTwipsSize() const { return windowTwips(size(), kToolWindowFrame, screen()); }

void FrmLog::setWindowTwips(int widthTwips, int heightTwips) {
    resize(clientPixels({widthTwips, heightTwips}, kToolWindowFrame, screen()));
}

void FrmLog::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (isMinimized()) return;
    const QScreen* s = screen();
    QSize w = windowTwipsSize();
    if (w.width() < kMinTwips || w.height() < kMinTwips) {
        setWindowTwips(std::max(w.width(), kMinTwips), std::max(w.height(), kMinTwips));
        w = windowTwipsSize();
    }
    auto x = [s](int t) { return twips::toPixelsX(t, s); };
    auto y = [s](int t) { return twips::toPixelsY(t, s); };
    const int buttonsTop = y(w.height() - kButtonsFromBottom);
    cmdClear_->move(x(kClearLeft), buttonsTop);
    // In a window 5325 wide the button starts at 3840 and, being 1215 wide, ends 270 twips short
    // of the right edge.
    cmdClose_->move(x(w.width() - kCloseFromRight), buttonsTop);
    fraActivity_->setGeometry(x(kFrameLeft), y(kFrameTop), x(w.width() - kFrameWidthLess),
                              y(w.height() - kFrameHeightLess));
    // The list is 240 twips narrower than the group box, shared by both sides. At 15 twips to a
    // pixel that is an inset of 8; the 525 twips of height difference are 35 pixels, 27 above the
    // list for the box's title and 8 below.
    const int inset = x(kListWidthLess - kFrameWidthLess) / 2;
    lstActivity_->setGeometry(inset, y(kListHeightLess - kFrameHeightLess) - inset, x(w.width() - kListWidthLess),
                              y(w.height() - kListHeightLess));
}

}  // namespace plx
