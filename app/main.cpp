// parlix20: a desktop video phone for TCP/IP networks.
#include "app/application.h"
#include "app/command_line.h"
#include "app/drawn_icons_style.h"
#include "app/pictures.h"
#include "app/ui_driver.h"
#include "app/unix_signals.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>

int main(int argc, char** argv) {
    plx::installEarlySignalHandling();  // first: a signal during start-up ends with status 0

    // --help and --version answer without a display, a window or a socket.
    const plx::CommandLine commandLine = plx::readCommandLine(std::vector<std::string>(argv, argv + argc));
    if (!commandLine.run) {
        std::fputs(commandLine.out.c_str(), stdout);
        std::fputs(commandLine.err.c_str(), stderr);
        return commandLine.exitCode;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("parlix"));
    // No application display name: Qt would append it to every caption the window manager shows.
    // The installed desktop entry is org.parlix.Parlix.desktop; its icon is "parlix".
    QApplication::setDesktopFileName(QStringLiteral("org.parlix.Parlix"));
    QApplication::setStyle(new plx::DrawnIconsStyle);  // the application takes it
    QApplication::setWindowIcon(plx::pictures::windowIcon());
    QApplication::setQuitOnLastWindowClosed(false);

    plx::ProgramState state;
    plx::Application parlix(state, {});
    if (!parlix.load()) return 0;
    plx::UiDriver::startFromEnvironment();  // test hook: only with PLX_UI_DRIVER set
    return QApplication::exec();
}
