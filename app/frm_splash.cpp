/*
 * Builds the start-up window entirely in its constructor: a logo with title, version and trade
 * mark beside it, and the ownership and credit lines across the full width below. The text labels
 * come from one helper, which sizes them relative to the default font.
 */
#include "app/frm_splash.h"

#include "app/about_texts.h"
#include "app/pictures.h"
#include "core/version.h"
#include "core/window_twips.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace plx {

namespace {
QLabel* line(QWidget* parent, const char* name, const QString& text, int pointDelta = 0, bool bold = false) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont f = label->font();
    // pointSizeF() is -1 for a font set in pixels; adding to that would give a meaningless size,
    // so such a font keeps its own. A 9 point default with a delta of 6 becomes 15.
    if (pointDelta != 0 && f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() + pointDelta);
    f.setBold(bold);
    label->setFont(f);
    return label;
}
}  // namespace

// Qt::Window keeps this a top-level window even when a parent is given.
FrmSplash::FrmSplash(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("frmSplash"));
    setWindowTitle(QStringLiteral("Initializing...Please Wait"));
    setFixedSize(designPixels(5310, 3015, screen()));

    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("imgLogo"));
    logo->setPixmap(pictures::logo(QSize(160, 120), devicePixelRatioF()));
    logo->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    auto* text = new QVBoxLayout;
    text->addWidget(line(this, "lblTitle", QStringLiteral("Parlix\u2122"), 6, true));
    pnlVersion_ = line(this, "pnlVersion", QStringLiteral("Version ") + QString::fromLatin1(kVersionLabel), 1);
    pnlVersion_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    text->addWidget(pnlVersion_);
    // Takes up the spare height, so the trade mark line sits at the bottom of its column.
    text->addStretch(1);
    text->addWidget(line(this, "lblTradeMark", QString::fromUtf8(about::kTradeMark), -1));

    auto* row = new QHBoxLayout;
    row->addWidget(logo, 0, Qt::AlignTop);
    row->addLayout(text, 1);
    auto* column = new QVBoxLayout(this);
    column->addLayout(row, 1);
    column->addWidget(line(this, "lblOwnership", QString::fromUtf8(about::kOwnershipLine), -1));
    column->addWidget(line(this, "lblGsmCredit", QString::fromUtf8(about::kGsmCredit), -1));
    centreOnFirstShow(*this);
}

}  // namespace plx
