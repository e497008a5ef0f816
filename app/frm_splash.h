// frmSplash: shown while start-up runs, until its second stage.
#pragma once

#include <QWidget>

class QLabel;

namespace plx {

class FrmSplash : public QWidget {
    Q_OBJECT
public:
    explicit FrmSplash(QWidget* parent = nullptr);
    QLabel* pnlVersion() const { return pnlVersion_; }

private:
    QLabel* pnlVersion_ = nullptr;
};

}  // namespace plx
