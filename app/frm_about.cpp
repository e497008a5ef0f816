#include "app/frm_about.h"

#include "app/about_texts.h"
#include "app/pictures.h"
#include "core/version.h"
#include "core/window_twips.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace plx {

namespace {
QLabel* line(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    // Without this a QLabel guesses the format, and text that looks like markup would be rendered
    // as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}
}  // namespace

FrmAbout::FrmAbout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About Parlix"));
    setModal(false);

    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("imgLogo"));
    logo->setAccessibleName(QStringLiteral("Parlix logo"));
    logo->setPixmap(pictures::logo(QSize(96, 72), devicePixelRatioF()));
    logo->setAlignment(Qt::AlignHCenter);
    logo->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);  // the picture is never squeezed

    title_ = line(this, "lblTitle", QString::fromLatin1(about::kTitleLine));
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    pnlVersion_ = line(this, "pnlVersion", QStringLiteral("Version ") + QString::fromLatin1(kVersionLabel));
    pnlVersion_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    support_ = line(this, "lblSupport",
                    QString::fromLatin1(about::kSupportLine) + QString::fromLatin1(about::kSupportAddress));
    cmdClose_ = new QPushButton(QStringLiteral("OK"), this);
    cmdClose_->setObjectName(QStringLiteral("cmdClose"));
    cmdClose_->setDefault(true);
    connect(cmdClose_, &QPushButton::clicked, this, &QWidget::close);

    auto* column = new QVBoxLayout(this);
    column->setSpacing(4);
    column->addWidget(logo);
    column->addWidget(title_);
    column->addWidget(pnlVersion_);
    column->addWidget(support_);
    column->addWidget(line(this, "lblOwnership", QString::fromUtf8(about::kOwnershipLine)));
    column->addWidget(line(this, "lblWeb", QString::fromLatin1(about::kWebLine)));
    column->addStretch(1);
    column->addWidget(cmdClose_, 0, Qt::AlignHCenter);
    // The designed size, taller when the lines need it (larger fonts, wrapped lines).
    const QSize design = designPixels(3270, 3570, screen());
    setFixedSize(design.width(), std::max(design.height(), column->totalHeightForWidth(design.width())));
    centreOnFirstShow(*this);
}

}  // namespace plx
