// Turns SIGTERM, SIGINT and SIGHUP into a call on the GUI thread, so that they take the same
// orderly path as File, Quit.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace plx {

class UnixSignals : public QObject {
    Q_OBJECT
public:
    explicit UnixSignals(std::function<void(int)> handler, QObject* parent = nullptr);
    ~UnixSignals() override;

private:
    std::function<void(int)> handler_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace plx
