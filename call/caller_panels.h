// The "Name:" and "From:" rows of the incoming-call windows; peer text shown as plain text.
#pragma once

#include <QString>

#include <string>

class QGridLayout;
class QLabel;
class QWidget;

namespace plx {

struct CallerPanels {
    QLabel* pnlUserName = nullptr;
    QLabel* pnlUserLocation = nullptr;
    // Adds the two rows to the grid from the given row on.
    static CallerPanels addTo(QGridLayout& grid, int row, QWidget* parent);
    void set(const std::string& name, const std::string& location) const;
};

// Top right corner of the screen the window is on.
void placeTopRight(QWidget& window);

}  // namespace plx
