// A test hook that lets a test drive a running copy from outside, the way a user would:
// trigger menu items, click buttons, type into boxes and read what windows show. It is
// started only when the environment variable PLX_UI_DRIVER names a local socket path.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace plx {

class UiDriver : public QObject {
    Q_OBJECT
public:
    // One command per line, answered with "OK <text>" or "ERR <reason>" (newlines in the
    // text written as "\n"). Widgets are named "window/objectName":
    //   trigger W/action   click W/button   settext W/box text   key W/widget Return
    //   text W/widget      visible W/widget    rightclick W/widget
    //   where W/widget (screen x y width height)   onscreen W/widget (% of it the screen shows)
    //   picture W/surface (width height of the picture it was given)   savepicture W/surface path.png
    //   grab W/widget path.png (what it draws)
    //   describe W/widget (its accessible description: a lamp's "on" or "off")
    // Actions that may open modal windows answer first and run right after.
    static QString answer(const QString& command);
    // Starts the hook once per process if PLX_UI_DRIVER is set; does nothing otherwise.
    static void startFromEnvironment();

private:
    explicit UiDriver(const QString& path);
    QLocalServer* server_ = nullptr;
};

}  // namespace plx
