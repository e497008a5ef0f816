// Two real copies of parlix20 logged in to two instances of the directory server that
// share one directory through a real redis-server: each finds the other by e-mail address
// on its own instance and calls it.
#include "net_rig.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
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

class TwoDirectories : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString nsA, nsB;
    bool namespacesMade = false;
    int hostNetns = -1;
    Service redis, one, two;
    Copy a, b;

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
        if (::access("/usr/bin/redis-server", X_OK) != 0) GTEST_SKIP() << "redis-server is not installed";
        const QString tag = QString::number(getpid());
        nsA = "plxDA" + tag;
        nsB = "plxDB" + tag;
        const QString vethA = "da" + tag, vethB = "db" + tag;
        if (!run({"ip", "netns", "add", nsA})) GTEST_SKIP() << "ip netns is not available";
        namespacesMade = true;
        ASSERT_TRUE(run({"ip", "netns", "add", nsB}));
        ASSERT_TRUE(run({"ip", "link", "add", vethA, "type", "veth", "peer", "name", vethB}));
        ASSERT_TRUE(run({"ip", "link", "set", vethA, "netns", nsA}));
        ASSERT_TRUE(run({"ip", "link", "set", vethB, "netns", nsB}));
        for (const auto& [ns, dev, address] : {std::tuple{nsA, vethA, kAddressA}, std::tuple{nsB, vethB, kAddressB}}) {
            ASSERT_TRUE(run({"ip", "-n", ns, "addr", "add", address + "/24", "dev", dev}));
            ASSERT_TRUE(run({"ip", "-n", ns, "link", "set", dev, "up"}));
            ASSERT_TRUE(run({"ip", "-n", ns, "link", "set", "lo", "up"}));
        }
        // Redis and both directory instances live in A, beside Ann.
        hostNetns = open("/proc/self/ns/net", O_RDONLY);
        const int fd = open(("/var/run/netns/" + nsA).toLocal8Bit().constData(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(setns(fd, CLONE_NEWNET), 0);
        close(fd);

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

        startCopy(a, "a", nsA, "Ann", "ann@example.org", "Boston", 2010);
        startCopy(b, "b", nsB, "Bob", "bob@example.org", "Paris", 2011);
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
        if (hostNetns >= 0) {
            setns(hostNetns, CLONE_NEWNET);
            close(hostNetns);
        }
        if (namespacesMade) {
            run({"ip", "netns", "del", nsA});
            run({"ip", "netns", "del", nsB});
        }
    }

    void startCopy(Copy& c, const QString& name, const QString& ns, const QString& user, const QString& email,
                   const QString& location, int directoryPort) {
        c.name = name;
        c.ns = ns;
        c.dir = root.path() + "/" + name;
        c.driver = c.dir + "/driver.sock";
        QDir().mkpath(c.dir + "/config/parlix");
        QDir().mkpath(c.dir + "/run");
        QDir().mkpath(c.dir + "/work");
        QFile::setPermissions(c.dir + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile conf(c.dir + "/asound.conf");  // no sound card: every device is the null one
        if (conf.open(QIODevice::WriteOnly)) conf.write("pcm.!default { type null }\n");
        QFile ini(c.dir + "/config/parlix/plx.ini");
        if (ini.open(QIODevice::WriteOnly)) {
            ini.write(("[Personal]\r\nName=" + user + "\r\nEMail=" + email + "\r\nLocation=" + location +
                       "\r\nComment=e2e\r\nShowOnList=True\r\nDirAddress=" + kAddressA +
                       "\r\nDirPort=" + QString::number(directoryPort) +
                       "\r\n[Calling]\r\nAutoAccept=True\r\nSendWelcome=False\r\nAutoDecTime= 20\r\n")
                          .toUtf8());
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", c.dir);
        env.insert("XDG_CONFIG_HOME", c.dir + "/config");
        env.insert("XDG_RUNTIME_DIR", c.dir + "/run");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("PLX_UI_DRIVER", c.driver);
        env.insert("PLXENG_SOURCE", "none");
        env.insert("ALSA_CONFIG_PATH", c.dir + "/asound.conf");
        c.process = std::make_unique<QProcess>();
        c.process->setProcessEnvironment(env);
        c.process->setWorkingDirectory(c.dir + "/work");
        c.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        c.process->start("ip", {"netns", "exec", ns, qEnvironmentVariable("PLX_PARLIX20")});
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
