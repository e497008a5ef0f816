#include "settings/frm_options.h"

#include "platform/twips.h"

#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace plx {

FrmOptions::FrmOptions(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("Parlix Properties"));
    setModal(false);
    resize(twips::toPixelsX(5535), twips::toPixelsY(5175));
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("tabProperties"));
    for (const char* name : {"Personal", "General", "Video", "Audio"}) {
        auto* page = new QWidget(tabs_);
        page->setObjectName(QString::fromLatin1(name));
        tabs_->addTab(page, QString::fromLatin1(name));
    }
    cmdClose_ = new QPushButton(QStringLiteral("Close"), this);
    cmdClose_->setObjectName(QStringLiteral("cmdClose"));
    connect(cmdClose_, &QPushButton::clicked, this, &QDialog::accept);
    auto* column = new QVBoxLayout(this);
    column->addWidget(tabs_, 1);
    column->addWidget(cmdClose_, 0, Qt::AlignRight);
}

}  // namespace plx
