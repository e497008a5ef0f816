// frmOptions: the "Parlix Properties" dialog with its four tabs and Close.
#pragma once

#include <QDialog>

class QPushButton;
class QTabWidget;

namespace plx {

class FrmOptions : public QDialog {
    Q_OBJECT
public:
    explicit FrmOptions(QWidget* parent = nullptr);
    QTabWidget* tabProperties() const { return tabs_; }
    QPushButton* cmdClose() const { return cmdClose_; }

private:
    QTabWidget* tabs_ = nullptr;
    QPushButton* cmdClose_ = nullptr;
};

}  // namespace plx
