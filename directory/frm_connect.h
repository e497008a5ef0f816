// The Connect dialog "Parlix Connection": the users online, the address to call, and the
// directory server in use.
#pragma once

#include "core/settings.h"
#include "directory/connect_panel.h"
#include "directory/directory_state.h"

#include <QTimer>
#include <QWidget>

#include <string>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTreeWidget;

namespace plx {


class FrmConnect : public QWidget {
    Q_OBJECT
public:
    FrmConnect(const Settings& settings, const DirectoryState& listing, ConnectPanel& panel,
               QWidget* parent = nullptr);

    // Each time the dialog becomes the active window: connect, or ask for the user list.
    void onActivated();
    // A line picked from the directory box, or ENTER typed in it.
    void chooseDirectory();
    void refresh();
    void callSelectedOrTyped();
    void callSelf();
    // 1 and up for the selected row, 0 when none is selected.
    int selectedIndex() const;
    // Program exit: the next close really closes.
    void unloadForExit();

    QGroupBox* SSFrame1 = nullptr;
    QComboBox* cboDirectory = nullptr;
    QGroupBox* Frame3D1 = nullptr;
    QTreeWidget* ListView1 = nullptr;
    QLabel* pnlOnline = nullptr;
    QLabel* pnlListed = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* txtConnectID = nullptr;
    QPushButton* cmdConnect = nullptr;
    QPushButton* cmdSelfConnect = nullptr;
    QPushButton* cmdRefresh = nullptr;
    QPushButton* cmdClose = nullptr;
    QStatusBar* barStatus = nullptr;
    QLabel* panelAddress = nullptr;  // barStatus panel 1
    QLabel* panelStatus = nullptr;   // panel 2
    QLabel* panelTime = nullptr;     // panel 3

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void render();
    void showUsers();
    void showDirectories();
    void rowClicked();
    void callRow();

    const Settings& settings_;
    const DirectoryState& listing_;
    ConnectPanel& panel_;
    QTimer clock_;
    bool exiting_ = false;
};

}  // namespace plx
