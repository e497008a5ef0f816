// frmAbout: version, title, support address and notices; OK unloads it.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace plx {

class FrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit FrmAbout(QWidget* parent = nullptr);
    QLabel* pnlVersion() const { return pnlVersion_; }
    QLabel* titleLine() const { return title_; }
    QLabel* supportLine() const { return support_; }
    QPushButton* cmdClose() const { return cmdClose_; }

private:
    QLabel* pnlVersion_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* support_ = nullptr;
    QPushButton* cmdClose_ = nullptr;
};

}  // namespace plx
