#include "media/frm_rates.h"

#include "core/window_twips.h"
#include "platform/escape_key.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace plx {

namespace {
struct RowSpec {
    const char* caption;
    const char* panel;
    const char* unit;
};
constexpr RowSpec kRowSpecs[FrmRates::kRows] = {
    {"Input Frame Rate:", "pnlFpsIn", "(fps)"},
    {"Output Frame Rate:", "pnlFpsOut", "(fps)"},
    {"Input Throughput:", "pnlThIn", "(bps)"},
    {"Output Throughput:", "pnlThOut", "(bps)"},
    {"Captured Video:", "pnlFpsCap", "(fps)"},
    {"Speech Delay:", "pnlDelay", "(ms)"},
};
constexpr const char* kZero = "0.0";
}  // namespace

FrmRates::FrmRates(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setObjectName(QStringLiteral("frmRates"));
    setWindowTitle(QStringLiteral("Data Rates"));
    setFixedSize(designPixels(3015, 1665 * kRows / 5, screen()));  // the five rows' height, a row more
    auto* frame = new QGroupBox(this);
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setVerticalSpacing(1);
    QFont small = font();
    if (small.pointSizeF() > 0) small.setPointSizeF(small.pointSizeF() - 1.5);
    for (int r = 0; r < kRows; ++r) {
        const RowSpec& spec = kRowSpecs[r];
        auto* caption = new QLabel(QString::fromLatin1(spec.caption), frame);
        caption->setObjectName(QStringLiteral("Label1_%1").arg(r));
        auto* panel = new QLabel(QString::fromLatin1(r == SpeechDelay ? "0" : kZero), frame);
        panel->setObjectName(QString::fromLatin1(spec.panel));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        panel->setTextFormat(Qt::PlainText);
        auto* unit = new QLabel(QString::fromLatin1(spec.unit), frame);
        unit->setObjectName(QStringLiteral("Label2_%1").arg(r));
        for (QLabel* l : {caption, panel, unit}) l->setFont(small);
        grid->addWidget(caption, r, 0);
        grid->addWidget(panel, r, 1);
        grid->addWidget(unit, r, 2);
        panels_[static_cast<std::size_t>(r)] = panel;
    }
    grid->setColumnStretch(1, 1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(3, 3, 3, 3);
    outer->addWidget(frame);
    closeOnEscape(*this, [this] { close(); });  // as the close box: hidden
}

void FrmRates::setReadout(Row row, const QString& text) { panel(row)->setText(text); }

QString FrmRates::readout(Row row) const { return panel(row)->text(); }

void FrmRates::resetReadouts() {
    for (Row row : {FpsIn, FpsOut, ThIn, ThOut}) setReadout(row, QString::fromLatin1(kZero));
    setReadout(SpeechDelay, QStringLiteral("0"));
}

void FrmRates::unload() {
    // Must be set before close(), which runs closeEvent before it returns; otherwise the window
    // would only hide.
    unloading_ = true;
    close();
}

bool FrmRates::event(QEvent* event) {
    // The event still goes on to QWidget, which needs it for its own handling.
    if (event->type() == QEvent::WindowActivate && onActivated_) onActivated_();
    return QWidget::event(event);
}

void FrmRates::closeEvent(QCloseEvent* event) {
    if (unloading_) {
        event->accept();
        return;
    }
    event->ignore();
    hide();
}

}  // namespace plx
