// The connection status window "Connecting...": what the outgoing call is doing.
#pragma once


#include <QTimer>
#include <QWidget>

#include <string>

class QLabel;
class QPushButton;

namespace plx {

// What the window shows; the outgoing-call logic keeps it and the window draws it.
struct ConStatusView {
    std::string status = "Establishing Connection...";
    std::string seconds = "0 sec";
    std::string button = "Cancel";
    std::string name, location;
    std::string privacy;  // once the data connection is up: private (with the code) or not
};

class FrmConStatus : public QWidget {
    Q_OBJECT
public:
    explicit FrmConStatus(QWidget* parent = nullptr);

    // Loading: centred on first use, the one-second timer running.
    void load();
    // Shows the window laid out at its final size, above the program's other windows and
    // with the focus, so its Cancel is seen and taken whatever else is open.
    void present();
    void unload();
    bool isLoaded() const { return loaded_; }
    void render(const ConStatusView& view);

    QLabel* pnlConStatus = nullptr;
    QLabel* pnlSecond = nullptr;
    QLabel* pnlUserName = nullptr;
    QLabel* pnlUserLocation = nullptr;
    QLabel* lblPrivacy = nullptr;
    QPushButton* cmdCancel = nullptr;
    QTimer tmrSecond;

signals:
    void ticked();
    // Cancel/OK or the close box.
    void cancelPressed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool loaded_ = false;
};

}  // namespace plx
