// The lock that keeps a second copy from running.
#include "platform/single_instance.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// The tests look for lock files here and also plant their own here, so this must be the directory
// that SingleInstance uses.
QString lockPath(const char* name) {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + '/' + name;
}

TEST(SingleInstance, SecondHolderIsRefusedUntilTheFirstEnds) {
    auto first = std::make_unique<plx::SingleInstance>("si_test.lock");
    ASSERT_TRUE(first->acquire());
    EXPECT_TRUE(first->acquire()) << "asking again while holding it";
    EXPECT_TRUE(QFile::exists(lockPath("si_test.lock")));
    {
        plx::SingleInstance second("si_test.lock");
        EXPECT_FALSE(second.acquire()) << "this process still runs, so its lock is not stale";
    }
    // Destroying the holder releases the lock and removes its file, which lets the third object
    // succeed.
    first.reset();
    EXPECT_FALSE(QFile::exists(lockPath("si_test.lock")));
    plx::SingleInstance third("si_test.lock");
    EXPECT_TRUE(third.acquire());
}

TEST(SingleInstance, LockOfADeadProcessIsTakenOver) {
    // A real process id that is certain to be gone.
    QProcess child;
    child.start("true", {});
    ASSERT_TRUE(child.waitForStarted(10000));
    // Read before waitForFinished, since QProcess reports 0 once the process has ended. That wait
    // also reaps the child, so the id no longer belongs to a process.
    const qint64 deadPid = child.processId();
    ASSERT_TRUE(child.waitForFinished(10000));

    QFile stale(lockPath("si_stale.lock"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    // One line each for process id, program name and host name. The host must be this one, because
    // a process id means nothing on another machine.
    stale.write(QByteArray::number(deadPid) + "\nparlix20\n" + QHostInfo::localHostName().toUtf8() + "\n");
    stale.close();

    plx::SingleInstance next("si_stale.lock");
    EXPECT_TRUE(next.acquire());
}

TEST(SingleInstance, LockOfALiveProcessIsRespectedWhateverItsAge) {
    // Another running program holds the lock, written long ago.
    QProcess holder;
    holder.start("sleep", {"60"});
    ASSERT_TRUE(holder.waitForStarted(10000));
    QFile held(lockPath("si_live.lock"));
    ASSERT_TRUE(held.open(QIODevice::WriteOnly));
    held.write(QByteArray::number(holder.processId()) + "\nsleep\n" + QHostInfo::localHostName().toUtf8() + "\n");
    // Buffered bytes written after setFileTime would set the modification time back to now, so
    // they have to go out first.
    held.flush();
    ASSERT_TRUE(held.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime))
        << held.errorString().toStdString();
    held.close();
    {
        plx::SingleInstance next("si_live.lock");
        EXPECT_FALSE(next.acquire());
    }
    holder.kill();
    // Until it is reaped, a killed child still occupies its process id.
    ASSERT_TRUE(holder.waitForFinished(10000));
    plx::SingleInstance after("si_live.lock");
    EXPECT_TRUE(after.acquire()) << "taken over once its holder is gone";
}

}  // namespace
