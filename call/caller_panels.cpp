#include "call/caller_panels.h"

#include <QGridLayout>
#include <QLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWidget>

#include <string>

namespace plx {

CallerPanels CallerPanels::addTo(QGridLayout& grid, int row, QWidget* parent) {
    auto panel = [&](const char* caption, const char* name, int r) {
        auto* label = new QLabel(QString::fromLatin1(caption), parent);
        auto* value = new QLabel(parent);
        value->setObjectName(QString::fromLatin1(name));
        value->setTextFormat(Qt::PlainText);  // a stranger's text, never markup
        value->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // A long name is cut, never widens the window away from its corner.
        value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        grid.addWidget(label, r, 0);
        grid.addWidget(value, r, 1, 1, 2);
        return value;
    };
    CallerPanels p;
    p.pnlUserName = panel("Name:", "pnlUserName", row);
    p.pnlUserLocation = panel("From:", "pnlUserLocation", row + 1);
    return p;
}

void CallerPanels::set(const std::string& name, const std::string& location) const {
    pnlUserName->setText(QString::fromStdString(name));
    pnlUserLocation->setText(QString::fromStdString(location));
}

void placeTopRight(QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    // Settle the layout first so that the width used is the one shown.
    if (window.layout()) window.layout()->activate();
    const QRect area = screen->geometry();
    const int frameWidth = window.isVisible() ? window.frameGeometry().width() : window.width();
    window.move(area.left() + area.width() - frameWidth, area.top());
}

}  // namespace plx
