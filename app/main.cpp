// parlix20: a desktop video phone for TCP/IP networks.
#include "app/application.h"
#include "app/ui_driver.h"
#include "app/unix_signals.h"

#include <QApplication>

int main(int argc, char** argv) {
    plx::installEarlySignalHandling();  // first: a signal during start-up ends with status 0
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("parlix"));
    QApplication::setApplicationDisplayName(QStringLiteral("Parlix"));
    QApplication::setDesktopFileName(QStringLiteral("parlix20"));
    QApplication::setQuitOnLastWindowClosed(false);

    plx::ProgramState state;
    plx::Application parlix(state, {});
    if (!parlix.load()) return 0;
    plx::UiDriver::startFromEnvironment();  // test hook: only with PLX_UI_DRIVER set
    return QApplication::exec();
}
