// plx_directory_server [port]: a User Directory for Parlix (default port 2010).
#include "directory_server/directory_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// File-level because a signal handler is given no context of its own; main() fills both ends
// before it installs the handlers, so onSignal() has a real descriptor to write to.
int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("plx_directory_server");

    QCommandLineParser parser;
    parser.setApplicationDescription("User Directory server for Parlix.");
    parser.addHelpOption();
    parser.addPositionalArgument("port", "TCP port to listen on (default 2010).");
    QCommandLineOption notice("notice", "Notice sent in answer to INT.", "text");
    QCommandLineOption peer("server", "Another directory server to list (host:port:description).", "entry");
    QCommandLineOption bind("listen", "Local address to listen on (default: all).", "address");
    parser.addOptions({notice, peer, bind});
    parser.process(app);

    quint16 port = 2010;
    if (!parser.positionalArguments().isEmpty()) {
        bool ok = false;
        const uint value = parser.positionalArguments().front().toUInt(&ok);
        // The range is checked before the narrowing cast below, which would turn 65536 into 0.
        // Text such as "abc" or "-1" clears ok. A bad argument exits with 2, a failure to start
        // with 1.
        if (!ok || value == 0 || value > 65535) {
            std::fprintf(stderr, "plx_directory_server: not a port: %s\n",
                         parser.positionalArguments().front().toLocal8Bit().constData());
            return 2;
        }
        port = static_cast<quint16>(value);
    }

    plx::dirsrv::DirectoryServer server;
    if (parser.isSet(notice)) server.registry().setNotice(parser.value(notice).toStdString());
    // The option may be given more than once. An entry needs exactly three parts, so a description
    // with a colon in it makes four and the entry is skipped, while the server still starts.
    for (const QString& entry : parser.values(peer)) {
        const QStringList parts = entry.split(':');
        if (parts.size() != 3) {
            std::fprintf(stderr, "plx_directory_server: ignored server entry: %s\n", entry.toLocal8Bit().constData());
            continue;
        }
        server.registry().addPeerServer({parts[0].toStdString(), parts[1].toInt(), parts[2].toStdString()});
    }

    // Turns a signal into a readable socket: onSignal() writes to end 1 and the notifier watches
    // end 0, so the stopping itself runs as ordinary code in the event loop.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        std::perror("plx_directory_server: socketpair");
        return 1;
    }
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] const auto n = ::read(signalPipe[0], &byte, 1);
        std::fprintf(stderr, "plx_directory_server: stopping\n");
        QCoreApplication::quit();
    });
    // Installed only once the pipe and its notifier exist. SA_RESTART lets system calls cut short
    // by the signal resume where the system supports that.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    const QHostAddress address = parser.isSet(bind) ? QHostAddress(parser.value(bind)) : QHostAddress(QHostAddress::Any);
    if (!server.listen(address, port)) return 1;
    // A signal that came before this point is not lost: its byte waits in the socket until the
    // loop reads it and quits.
    const int rc = QCoreApplication::exec();
    std::fprintf(stderr, "plx_directory_server: stopped\n");
    return rc;
}
