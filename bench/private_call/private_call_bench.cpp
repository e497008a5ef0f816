// What private calls cost, against plain calls of the same program in the same run:
//   - the time from the data connection opening until the first media or chat message
//     leaves each side (a relay of its own in a middle namespace timestamps every message);
//   - the CPU time of each copy in a call with video both ways and talk latched on both.
// Plain is the same program told to offer nothing (PLX_OFFER=none), so the only difference
// is the handshake and the sealing. Needs root (network namespaces); run by run.sh.
#include "e2e/relay.h"
#include "support/program_hook.h"
#include "support/pulse_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <type_traits>
#include <vector>

namespace {

using plx::e2e::Relay;
using plx::e2e::RelayMode;

const QString kA = "10.79.1.1", kRelay = "10.79.1.2", kB = "10.79.2.1", kRelayOut = "10.79.2.2";
const QString kTag = QString::number(getpid());
const QString nsA = "plxbA" + kTag, nsB = "plxbB" + kTag, nsM = "plxbM" + kTag;

bool run(const QStringList& args) {
    QProcess p;
    p.start(args.front(), args.mid(1));
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool waitUntil(const std::function<bool()>& f, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!f()) {
        if (clock.elapsed() > ms) return false;
        QTest::qWait(10);
    }
    return true;
}

// The relay works in a thread of its own: the driver's blocking commands and the waits of
// this thread must not hold up a message on its way.
class RelayThread {
public:
    RelayThread() {
        context_.moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(&context_, [this] {
            relay_ = new Relay(QHostAddress(kRelay), QHostAddress(kRelayOut), QHostAddress(kB));
        }, Qt::BlockingQueuedConnection);
    }
    ~RelayThread() {
        QMetaObject::invokeMethod(&context_, [this] { delete relay_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    template <class F>
    decltype(auto) in(F f) {
        if constexpr (std::is_void_v<decltype(f())>) {
            QMetaObject::invokeMethod(&context_, f, Qt::BlockingQueuedConnection);
        } else {
            std::decay_t<decltype(f())> result{};
            QMetaObject::invokeMethod(&context_, [&] { result = f(); }, Qt::BlockingQueuedConnection);
            return result;
        }
    }
    Relay& operator*() { return *relay_; }

private:
    QThread thread_;
    QObject context_;
    Relay* relay_ = nullptr;
};

struct Copy {
    QString dir, driver;
    std::unique_ptr<QProcess> process;
    QString drive(const QString& command) const {
        const QString line = plx::test::hookCommand(driver, command, 2000, 5000);
        return line.startsWith("OK") ? line.mid(3) : "ERR " + line;
    }
    QString log() const { return drive("text frmLog/lstActivity"); }
    double cpuSeconds() const {
        QFile f(QString("/proc/%1/stat").arg(process->processId()));
        if (!f.open(QIODevice::ReadOnly)) return -1;
        const QList<QByteArray> fields = f.readAll().split(')').last().trimmed().split(' ');
        return (fields[11].toDouble() + fields[12].toDouble()) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
};

// Each copy on a sound server of its own, paced by the clock as a desktop's is: a file
// device would let the talk button's capture spin.
Copy start(const QString& root, const QString& name, const QString& ns, bool autoAccept, bool offer,
           const plx::test::PulseFixture& pulse) {
    Copy c;
    c.dir = root + "/" + name;
    c.driver = c.dir + "/driver.sock";
    QDir().mkpath(c.dir + "/config/parlix");
    QDir().mkpath(c.dir + "/work");
    plx::test::prepareHome(c.dir);
    QFile ini(c.dir + "/config/parlix/plx.ini");
    if (ini.open(QIODevice::WriteOnly))
        ini.write(("[Personal]\r\nName=" + name + "user\r\nEMail=" + name + "@example.org\r\nLocation=Here\r\n"
                   "DirAddress=\r\n[Calling]\r\nAutoAccept=" + QString(autoAccept ? "True" : "False") +
                   "\r\nSendWelcome=True\r\nWelcomeMsg=hello\r\n[Network]\r\nOpenRouterPorts=False\r\n")
                      .toUtf8());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    plx::test::addProgramEnvironment(env, c.dir, c.driver, "pattern");
    env.insert("XDG_CONFIG_HOME", c.dir + "/config");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("ALSA_CONFIG_PATH");
    env.insert("HOME", QString::fromStdString(pulse.clientHome()));
    env.insert("PULSE_SERVER", QString::fromStdString(pulse.server()));
    if (!offer) env.insert("PLX_OFFER", "none");
    c.process = std::make_unique<QProcess>();
    c.process->setProcessEnvironment(env);
    c.process->setWorkingDirectory(c.dir + "/work");
    c.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    c.process->start("ip", {"netns", "exec", ns, qEnvironmentVariable("PLX_PARLIX20")});
    return c;
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures {
    std::vector<double> callerMs, calleeMs;
    double cpuA = -1, cpuB = -1;  // % of one core
};

// Enters the middle namespace for the relay's sockets; the copies are started by `ip`.
bool enter(const QString& ns) {
    const int fd = ::open(("/var/run/netns/" + ns).toLocal8Bit().constData(), O_RDONLY);
    if (fd < 0) return false;
    const bool ok = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return ok;
}

bool measure(bool offer, int calls, int cpuSeconds, RelayThread& relay, Figures& out) {
    QTemporaryDir root;
    plx::test::PulseFixture pulseA, pulseB;
    if (!pulseA.start() || !pulseB.start()) {
        std::fprintf(stderr, "no sound server: %s%s\n", pulseA.why().c_str(), pulseB.why().c_str());
        return false;
    }
    Copy a = start(root.path(), "a", nsA, false, offer, pulseA), b = start(root.path(), "b", nsB, true, offer, pulseB);
    auto stop = [&] {
        for (Copy* c : {&a, &b}) {
            c->process->terminate();
            if (!c->process->waitForFinished(5000)) c->process->kill();
        }
    };
    for (const Copy* c : {&a, &b})
        if (!waitUntil([&] { return c->drive("visible frmMain") == "1"; }, 20000)) {
            std::fprintf(stderr, "a copy did not start\n");
            stop();
            return false;
        }
    QTest::qWait(6000);  // past the second stage of start-up
    auto call = [&](int n) {
        a.drive("trigger frmMain/Menu_FileCall");
        a.drive("settext frmConnect/txtConnectID " + kRelay);
        relay.in([&] { (*relay).setMode(RelayMode::Pass); });
        a.drive("click frmConnect/cmdConnect");
        return waitUntil([&] { return a.log().count("Placed call to ") >= n; }, 15000) &&
               waitUntil([&] {
                   return relay.in([&] { return (*relay).firstMediaUs(true) >= 0 && (*relay).firstMediaUs(false) >= 0; });
               }, 10000);
    };
    auto hangUp = [&](int n) {
        a.drive("trigger frmMain/Menu_FileHangup");
        return waitUntil([&] { return b.log().count("Disconnected from ") >= n; }, 10000);
    };
    for (int n = 1; n <= calls; ++n) {
        if (!call(n)) {
            std::fprintf(stderr, "call %d did not come up\n", n);
            stop();
            return false;
        }
        relay.in([&] {
            const Relay& r = *relay;
            if (qEnvironmentVariable("PLX_BENCH_TRACE") == "1")
                for (const auto& m : r.seen())
                    if (m.atUs - r.dataOpenedUs() < 100000)
                        std::printf("  %s %.2f ms %s\n", m.fromCaller ? "A->B" : "B->A",
                                    (m.atUs - r.dataOpenedUs()) / 1000.0, m.message.substr(0, 3).c_str());
            out.callerMs.push_back(r.firstMediaUs(true) / 1000.0);
            out.calleeMs.push_back(r.firstMediaUs(false) / 1000.0);
        });
        QTest::qWait(300);
        hangUp(n);
        QTest::qWait(300);
    }
    if (cpuSeconds > 0 && call(calls + 1)) {
        a.drive("rightclick frmMain/i8Button");
        b.drive("rightclick frmMain/i8Button");
        QTest::qWait(2000);
        const double a0 = a.cpuSeconds(), b0 = b.cpuSeconds();
        QTest::qWait(cpuSeconds * 1000);
        out.cpuA = 100 * (a.cpuSeconds() - a0) / cpuSeconds;
        out.cpuB = 100 * (b.cpuSeconds() - b0) / cpuSeconds;
        hangUp(calls + 1);
    }
    stop();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? std::atoi(argv[1]) : 10;
    const int cpuSeconds = argc > 2 ? std::atoi(argv[2]) : 30;
    if (geteuid() != 0 || qEnvironmentVariable("PLX_PARLIX20").isEmpty()) {
        std::fprintf(stderr, "run as root with PLX_PARLIX20 set (bench/private_call/run.sh)\n");
        return 2;
    }
    if (!plx::privacy::init()) return 2;
    bool ok = true;
    for (const QString& ns : {nsA, nsB, nsM}) ok = ok && run({"ip", "netns", "add", ns}) && run({"ip", "-n", ns, "link", "set", "lo", "up"});
    const QString vA = "ba" + kTag, vMA = "bma" + kTag, vB = "bb" + kTag, vMB = "bmb" + kTag;
    ok = ok && run({"ip", "link", "add", vA, "netns", nsA, "type", "veth", "peer", "name", vMA, "netns", nsM}) &&
         run({"ip", "link", "add", vB, "netns", nsB, "type", "veth", "peer", "name", vMB, "netns", nsM});
    for (const auto& [ns, dev, address] : {std::tuple{nsA, vA, kA}, std::tuple{nsM, vMA, kRelay},
                                           std::tuple{nsB, vB, kB}, std::tuple{nsM, vMB, kRelayOut}})
        ok = ok && run({"ip", "-n", ns, "addr", "add", address + "/24", "dev", dev}) &&
             run({"ip", "-n", ns, "link", "set", dev, "up"});
    Figures plain, priv;
    double rtt = -1;
    if (ok && enter(nsM)) {
        // The round trip the goal allows the handshake: a connect to a closed port of B is
        // refused one round trip after it was sent.
        std::vector<double> trips;
        for (int i = 0; i < 20; ++i) {
            QTcpSocket probe;
            QElapsedTimer t;
            t.start();
            probe.connectToHost(QHostAddress(kB), 9);
            probe.waitForConnected(2000);
            trips.push_back(t.nsecsElapsed() / 1e6);
        }
        rtt = median(trips);
        RelayThread relay;
        ok = relay.in([&] { return (*relay).listening(); }) && measure(false, calls, cpuSeconds, relay, plain) &&
             measure(true, calls, cpuSeconds, relay, priv);
    } else {
        ok = false;
    }
    for (const QString& ns : {nsA, nsB, nsM}) run({"ip", "netns", "del", ns});
    if (!ok) return 1;
    std::printf("round trip relay to B (a refused connect, median of 20): %.3f ms\n", rtt);
    std::printf("time until media can flow, median of %d calls (ms from the data connection opening):\n", calls);
    std::printf("  caller  plain %8.2f  private %8.2f  more %+8.2f\n", median(plain.callerMs), median(priv.callerMs),
                median(priv.callerMs) - median(plain.callerMs));
    std::printf("  callee  plain %8.2f  private %8.2f  more %+8.2f\n", median(plain.calleeMs), median(priv.calleeMs),
                median(priv.calleeMs) - median(plain.calleeMs));
    if (cpuSeconds > 0) {
        std::printf("CPU over %d s of a call, video both ways, talk latched (%% of one core):\n", cpuSeconds);
        std::printf("  caller  plain %7.3f  private %7.3f  more %+7.3f\n", plain.cpuA, priv.cpuA, priv.cpuA - plain.cpuA);
        std::printf("  callee  plain %7.3f  private %7.3f  more %+7.3f\n", plain.cpuB, priv.cpuB, priv.cpuB - plain.cpuB);
    }
    return 0;
}
