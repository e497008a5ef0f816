// One running copy per user: a lock file in the user's runtime directory.
#include "platform/single_instance.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>

namespace plx {

namespace {

QString lockDirectory() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    return dir;
}

bool processGone(qint64 pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

}  // namespace

SingleInstance::SingleInstance(const std::string& lockName)
    : lock_(std::make_unique<QLockFile>(lockDirectory() + '/' + QString::fromStdString(lockName))) {
    // Never by age: a copy may run for days. Locks of dead processes are still taken over.
    lock_->setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::acquire() {
    if (lock_->isLocked()) return true;
    if (lock_->tryLock(0)) return true;
    if (lock_->error() != QLockFile::LockFailedError) return false;
    qint64 pid = 0;
    QString host, app;
    if (lock_->getLockInfo(&pid, &host, &app) && processGone(pid) && lock_->removeStaleLockFile())
        return lock_->tryLock(0);
    return false;
}

}  // namespace plx
