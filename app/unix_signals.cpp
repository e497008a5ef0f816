#include "app/unix_signals.h"

#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plx {

namespace {
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_fds[2] = {-1, -1};
volatile std::sig_atomic_t g_early = 0;     // early handling installed by main
volatile std::sig_atomic_t g_deferred = 0;  // a UnixSignals object takes the signals

// Async-signal-safe: ends the program or writes the signal number to the pipe.
void onSignal(int number) {
    if (!g_deferred) ::_exit(0);
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] ssize_t n = ::write(g_fds[0], &byte, 1);
}

void setHandler(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals) sigaction(s, &action, nullptr);
}

sigset_t handledSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals) sigaddset(&set, s);
    return set;
}
}  // namespace

void blockEarlySignals() {
    const sigset_t set = handledSet();
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
}

void installEarlySignalHandling() {
    g_deferred = 0;
    g_early = 1;
    setHandler(onSignal);
    // One that came while they were blocked is delivered now, to the handler.
    const sigset_t set = handledSet();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

UnixSignals::UnixSignals(std::function<void(int)> handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0) {
        std::perror("socketpair");
        return;
    }
    // A burst of signals must never block the handler.
    ::fcntl(g_fds[0], F_SETFL, ::fcntl(g_fds[0], F_GETFL) | O_NONBLOCK);
    notifier_ = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        if (::read(g_fds[1], &byte, 1) == 1 && handler_) handler_(byte);
    });
    g_deferred = 1;
    setHandler(onSignal);
}

UnixSignals::~UnixSignals() {
    g_deferred = 0;
    setHandler(g_early ? onSignal : SIG_DFL);
    for (int& fd : g_fds) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

}  // namespace plx
