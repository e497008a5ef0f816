// Turns SIGTERM, SIGINT and SIGHUP into a call on the GUI thread, so that they take the same
// orderly path as File, Quit.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace plx {

// Blocks the three signals; one that comes meanwhile waits for installEarlySignalHandling.
// The process starts with them blocked (first_stage.c, first_signal_mask.cpp).
void blockEarlySignals();

// The first thing main does: installs the handler, then unblocks. Until a UnixSignals object
// takes over, the three signals end the program at once with exit status 0: nothing has
// been read or written yet that an orderly shut-down would have to finish.
void installEarlySignalHandling();

class UnixSignals : public QObject {
    Q_OBJECT
public:
    explicit UnixSignals(std::function<void(int)> handler, QObject* parent = nullptr);
    // Hands the signals back to the early handling when main installed it, else to the default.
    ~UnixSignals() override;

private:
    std::function<void(int)> handler_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace plx
