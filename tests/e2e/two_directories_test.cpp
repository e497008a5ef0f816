// Two real copies of parlix20 logged in to two instances of the directory server that
// share one directory through a real redis-server: each finds the other by e-mail address
// on its own instance and calls it.
#include "net_rig.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <memory>

namespace {

using plx::e2e::Copy;
using plx::e2e::run;
using plx::e2e::waitUntil;

const QString kAddressA = "10.78.0.1";
const QString kAddressB = "10.78.0.2";
constexpr int kRedisPort = 6391;

// A program of the test's own, its standard error kept.
struct Service {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QByteArray log;
    void start(const QString& program, const QStringList& args) {
        QObject::connect(process.get(), &QProcess::readyReadStandardError, [this] { log += process->readAllStandardError(); });
        QObject::connect(process.get(), &QProcess::readyReadStandardOutput, [this] { log += process->readAllStandardOutput(); });
        process->start(program, args);
    }
    void stop() {
        if (process->state() == QProcess::NotRunning) return;
        ::kill(static_cast<pid_t>(process->processId()), SIGTERM);
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
};

// Calls an e-mail address from the copy's Connect dialog.
void callEmail(const Copy& c, const QString& email) {
    ASSERT_TRUE(waitUntil([&] { return c.drive("trigger frmMain/Menu_FileCall") == ""; }, 5000));
    ASSERT_EQ(c.drive("settext frmConnect/txtConnectID " + email), "");
    ASSERT_EQ(c.drive("click frmConnect/cmdConnect"), "");
}

class TwoDirectories : public plx::e2e::NetRig {
protected:
    Service redis, one, two;

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
        if (::access("/usr/bin/redis-server", X_OK) != 0) GTEST_SKIP() << "redis-server is not installed";
        makeNetwork(kAddressA, kAddressB, 24);
        if (IsSkipped() || HasFatalFailure()) return;
        // Redis and both directory instances live in A, beside Ann.
        ASSERT_TRUE(inside.enter(nsA));
        redis.start("/usr/bin/redis-server", {"--port", QString::number(kRedisPort), "--bind", "127.0.0.1", "--save",
                                              "", "--appendonly", "no", "--dir", root.path()});
        ASSERT_TRUE(waitUntil([] {
            QTcpSocket s;
            s.connectToHost("127.0.0.1", kRedisPort);
            return s.waitForConnected(200);
        }, 10000)) << redis.log.constData();
        const QString registry = "redis://127.0.0.1:" + QString::number(kRedisPort);
        const QString server = qEnvironmentVariable("PLX_DIRECTORY_SERVER");
        one.start(server, {"--listen", kAddressA + ":2010", "--registry", registry, "--registry-ttl", "3"});
        two.start(server, {"--listen", kAddressA + ":2011", "--registry", registry, "--registry-ttl", "3"});
        for (Service* s : {&one, &two})
            ASSERT_TRUE(waitUntil([&] { return s->log.contains("joined the shared registry"); }, 10000))
                << s->log.constData();

        a = launch("a", nsA, "Ann", "Boston", kAddressA, 2010);
        b = launch("b", nsB, "Bob", "Paris", kAddressB, 2011);
    }

    void TearDown() override {
        for (Copy* c : {&a, &b}) {
            if (c->process && c->process->state() != QProcess::NotRunning) {
                ::kill(static_cast<pid_t>(c->process->processId()), SIGTERM);
                if (!c->process->waitForFinished(5000)) c->process->kill();
                c->process->waitForFinished(5000);
            }
        }
        for (Service* s : {&one, &two, &redis}) s->stop();
        NetRig::TearDown();
    }

    Copy launch(const QString& name, const QString& ns, const QString& user, const QString& location,
                const QString& address, int directoryPort) {
        // No camera and no sound card: every device is the null one.
        return plx::e2e::startCopy(root.path(), {.name = name, .ns = ns, .user = user, .location = location,
                                                 .address = address, .directory = kAddressA,
                                                 .directoryPort = directoryPort, .comment = "e2e",
                                                 .autoAccept = true, .source = "none",
                                                 .sound = plx::e2e::CopySpec::Sound::None});
    }
};

}  // namespace

TEST_F(TwoDirectories, EachFindsTheOtherByEmailOnItsOwnInstanceAndCalls) {
    ASSERT_TRUE(a.process->waitForStarted(5000));
    ASSERT_TRUE(b.process->waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return one.log.contains("log-in of Ann at " + kAddressA.toUtf8()); }, 20000))
        << one.log.constData();
    ASSERT_TRUE(waitUntil([&] { return two.log.contains("log-in of Bob at " + kAddressB.toUtf8()); }, 20000))
        << two.log.constData();

    // Ann's instance lists Bob, who logged in on the other one.
    ASSERT_EQ(a.drive("trigger frmMain/Menu_FileCall"), "");
    ASSERT_TRUE(waitUntil([&] {
        a.drive("click frmConnect/cmdRefresh");
        return a.drive("text frmConnect/ListView1").contains("Bob|Paris|e2e");
    }, 10000)) << a.drive("text frmConnect/ListView1").toStdString();

    // Ann calls Bob by e-mail: her instance finds his address through the shared directory.
    callEmail(a, "bob@example.org");
    ASSERT_TRUE(a.logHas("Placed call to " + kAddressB)) << a.log().toStdString();
    ASSERT_TRUE(b.logHas("Received Call from Ann, Boston " + kAddressA)) << b.log().toStdString();
    ASSERT_EQ(a.drive("trigger frmMain/Menu_FileHangup"), "");
    ASSERT_TRUE(a.logHas("Disconnected from " + kAddressB)) << a.log().toStdString();
    ASSERT_TRUE(b.logHas("Disconnected from " + kAddressA)) << b.log().toStdString();

    // And Bob calls Ann by e-mail through his instance.
    callEmail(b, "ann@example.org");
    ASSERT_TRUE(b.logHas("Placed call to " + kAddressA)) << b.log().toStdString();
    ASSERT_TRUE(a.logHas("Received Call from Bob, Paris " + kAddressB)) << a.log().toStdString();
}
