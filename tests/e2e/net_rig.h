// Two real copies of parlix20 on a test network of their own: each copy in a network
// namespace, joined by a veth pair (or through a delaying vde hub), with the directory
// server beside copy A. Faults come from nftables rules the rig installs in B's namespace.
// Everything the rig makes it removes, and the processes it starts it stops by PID.
#pragma once

#include "support/program_hook.h"
#include "support/wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <memory>
#include <vector>

namespace plx::e2e {

using plx::test::waitUntil;

inline bool run(const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.start(args.front(), args.mid(1));
    if (!p.waitForStarted(5000)) return false;
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline bool have(const QString& program) {
    return run({"sh", "-c", "command -v " + program + " >/dev/null"});
}

struct Copy {
    QString name, ns, dir, driver, address;
    std::unique_ptr<QProcess> process;

    // A command for the copy's test hook; the answer without "OK ", or "ERR ...".
    QString drive(const QString& command) const {
        QString line = plx::test::hookCommand(driver, command, 2000, 5000);
        if (line.isEmpty()) return "ERR no answer";
        if (!line.startsWith("OK")) return line;
        line = line.mid(3);
        line.replace("\\n", "\n").replace("\\r", "\r").replace("\\\\", "\\");
        return line;
    }
    QString log() const { return drive("text frmLog/lstActivity"); }
    QString chat() const { return drive("text frmChat/txtOutput"); }
    bool logHas(const QString& text, int count = 1, int ms = 15000) const {
        return waitUntil([&] { return log().count(text) >= count; }, ms, 100);
    }
    QString playback() const { return dir + "/playback.raw"; }
    // Whether what this copy played holds more than silence.
    bool heardSpeech() const {
        QFile f(playback());
        if (!f.open(QIODevice::ReadOnly)) return false;
        qsizetype loud = 0;
        for (char ch : f.readAll()) {
            const int v = static_cast<unsigned char>(ch);
            if (v < 96 || v > 160) ++loud;
        }
        return loud > 800;
    }
    bool say(const QString& line) const {
        return drive("settext frmChat/txtInput " + line) == "" && drive("key frmChat/txtInput Return") == "";
    }
    // The lines of the copy's log file without their dates.
    QStringList logFile() const {
        QFile f(dir + "/work/plx.log");
        QStringList out;
        if (!f.open(QIODevice::ReadOnly)) return out;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QByteArray text = line.trimmed();
            const qsizetype colon = text.indexOf(": ");
            if (!text.isEmpty()) out << QString::fromUtf8(colon >= 0 ? text.mid(colon + 2) : text);
        }
        return out;
    }
};

// What a copy starts with: who it is, where, and its sound card.
struct CopySpec {
    QString name{}, ns{}, user{}, location{}, address{};
    QString directory{};          // the directory server's address
    int directoryPort = 2010;
    QString email{};              // empty: the user's name in lower case @example.org
    QString comment = "net";
    bool autoAccept = false;
    QString welcome{};            // empty: no welcome line is sent
    QString source = "pattern";   // the camera: the moving test picture keeps the data link busy
    // The sound card is a file device: Tone hears a loud 400 Hz tone, Silence nothing;
    // None is the null device. What a file device plays goes to Copy::playback().
    enum class Sound { Tone, Silence, None } sound = Sound::Tone;
    QString iniExtra{};  // more sections of plx.ini, lines ending in CR LF
    // Wideband speech with another copy ([Audio] Wideband). Off by default: the file
    // device's bytes are 8-bit sound at 8000 samples/s, which the checks of what a copy
    // played read; a copy on a sound server of its own may turn it on.
    bool wideband = false;
};

// Replaces or adds to the copy's environment before it starts (e.g. a sound server of its own).
using CopyEnvironment = std::function<void(const Copy&, QProcessEnvironment&)>;

// Starts a copy of parlix20 in its namespace, with a home of its own under `root`.
inline Copy startCopy(const QString& root, const CopySpec& spec, const CopyEnvironment& extra = {}) {
    Copy c;
    c.name = spec.name;
    c.ns = spec.ns;
    c.address = spec.address;
    c.dir = root + "/" + spec.name;
    c.driver = c.dir + "/driver.sock";
    QDir().mkpath(c.dir + "/config/parlix");
    QDir().mkpath(c.dir + "/work");
    if (spec.sound == CopySpec::Sound::None) {
        plx::test::prepareHome(c.dir);
    } else {
        QByteArray capture;
        const bool tone = spec.sound == CopySpec::Sound::Tone;
        for (int i = 0; i < 8000 * 60; ++i) capture.append(tone ? char((i / 10) % 2 ? 0xE0 : 0x20) : char(0x80));
        QFile in(c.dir + "/capture.raw");
        if (in.open(QIODevice::WriteOnly)) in.write(capture);
        plx::test::prepareHome(c.dir, ("pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" +
                                       c.playback() + "\"\n  infile \"" + c.dir +
                                       "/capture.raw\"\n  format \"raw\"\n}\n")
                                          .toUtf8());
    }
    const QString email = spec.email.isEmpty() ? spec.user.toLower() + "@example.org" : spec.email;
    QFile ini(c.dir + "/config/parlix/plx.ini");
    if (ini.open(QIODevice::WriteOnly)) {
        ini.write(("[Personal]\r\nName=" + spec.user + "\r\nEMail=" + email + "\r\nLocation=" + spec.location +
                   "\r\nComment=" + spec.comment + "\r\nShowOnList=True\r\nDirAddress=" + spec.directory +
                   "\r\nDirPort=" + QString::number(spec.directoryPort) + "\r\n[Calling]\r\nAutoAccept=" +
                   (spec.autoAccept ? "True" : "False") + "\r\nSendWelcome=" +
                   (spec.welcome.isEmpty() ? "False" : "True\r\nWelcomeMsg=" + spec.welcome) +
                   "\r\nAutoDecTime= 20\r\n[Audio]\r\nWideband=" + (spec.wideband ? "True" : "False") + "\r\n" +
                   spec.iniExtra)
                      .toUtf8());
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    plx::test::addProgramEnvironment(env, c.dir, c.driver, spec.source);
    env.insert("XDG_CONFIG_HOME", c.dir + "/config");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    if (extra) extra(c, env);
    c.process = std::make_unique<QProcess>();
    c.process->setProcessEnvironment(env);
    c.process->setWorkingDirectory(c.dir + "/work");
    c.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    c.process->start("ip", {"netns", "exec", spec.ns, qEnvironmentVariable("PLX_PARLIX20")});
    return c;
}

// Moves this test process into a network namespace until it goes out of scope or leave().
class InNamespace {
public:
    InNamespace() = default;
    InNamespace(const InNamespace&) = delete;
    InNamespace& operator=(const InNamespace&) = delete;
    ~InNamespace() { leave(); }
    bool enter(const QString& ns) {
        if (host_ < 0) host_ = ::open("/proc/self/ns/net", O_RDONLY);
        const int fd = ::open(("/var/run/netns/" + ns).toLocal8Bit().constData(), O_RDONLY);
        if (fd < 0) return false;
        const bool ok = ::setns(fd, CLONE_NEWNET) == 0;
        ::close(fd);
        return ok;
    }
    void leave() {
        if (host_ < 0) return;
        ::setns(host_, CLONE_NEWNET);
        ::close(host_);
        host_ = -1;
    }

private:
    int host_ = -1;
};

class NetRig : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString tag = QString::number(getpid());
    QString nsA = "plxfA" + tag, nsB = "plxfB" + tag, nsM = "plxfM" + tag;
    std::vector<QString> namespaces;
    std::unique_ptr<QProcess> server;
    QByteArray serverLog;
    Copy a, b;
    InNamespace inside;  // where this process itself works, if not on the host

    const QByteArray& serverOutput() {
        if (server) serverLog += server->readAll();
        return serverLog;
    }

    // A namespace of the rig's own with its loopback up, removed at the end; skips the test
    // where there can be none.
    void addNamespace(const QString& ns) {
        if (!run({"ip", "netns", "add", ns})) GTEST_SKIP() << "ip netns is not available";
        namespaces.push_back(ns);
        ASSERT_TRUE(run({"ip", "-n", ns, "link", "set", "lo", "up"}));
    }

    // One end of a veth pair: its namespace, its name and its addresses.
    struct LinkEnd {
        QString ns, dev;
        QStringList addresses;
    };
    // A veth pair from x to y, each end with its addresses and up.
    void addLink(const LinkEnd& x, const LinkEnd& y, int prefix = 24) {
        ASSERT_TRUE(run({"ip", "link", "add", x.dev, "netns", x.ns, "type", "veth", "peer", "name", y.dev, "netns", y.ns}));
        for (const LinkEnd* end : {&x, &y}) {
            for (const QString& address : end->addresses)
                ASSERT_TRUE(run({"ip", "-n", end->ns, "addr", "add", address + "/" + QString::number(prefix), "dev",
                                 end->dev}));
            ASSERT_TRUE(run({"ip", "-n", end->ns, "link", "set", end->dev, "up"}));
        }
    }

    // Sets up A and B joined directly by a veth pair, or through a middle namespace whose
    // vde hub and wirefilter delay both directions of A's link by delayMs +- jitterMs.
    void makeNetwork(const QString& addressA, const QString& addressB, int prefix, int delayMs = 0,
                     int jitterMs = 0) {
        if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
        if (!have("nft")) GTEST_SKIP() << "nftables is not installed";
        if (delayMs > 0 && (!have("vde_switch") || !have("wirefilter"))) GTEST_SKIP() << "vde2 is not installed";
        for (const QString& ns : delayMs > 0 ? QStringList{nsA, nsB, nsM} : QStringList{nsA, nsB}) {
            addNamespace(ns);
            if (IsSkipped() || HasFatalFailure()) return;
        }
        const QString family = addressA.contains(':') ? "-6" : "-4";
        const QString vA = "fa" + tag, vB = "fb" + tag;
        if (delayMs == 0) {
            ASSERT_TRUE(run({"ip", "link", "add", vA, "netns", nsA, "type", "veth", "peer", "name", vB, "netns", nsB}));
        } else {
            // A -- veth -- [brA + tap1] -- vde hub -- wirefilter -- [tap2 + br0] -- veth -- B
            const QString mA = "ma" + tag, mB = "mb" + tag;
            ASSERT_TRUE(run({"ip", "link", "add", vA, "netns", nsA, "type", "veth", "peer", "name", mA, "netns", nsM}));
            ASSERT_TRUE(run({"ip", "link", "add", vB, "netns", nsB, "type", "veth", "peer", "name", mB, "netns", nsM}));
            for (const QStringList& cmd : std::vector<QStringList>{
                     {"link", "add", "brA", "type", "bridge"}, {"link", "add", "br0", "type", "bridge"},
                     {"tuntap", "add", "tap1", "mode", "tap"}, {"tuntap", "add", "tap2", "mode", "tap"},
                     {"link", "set", mA, "master", "brA"}, {"link", "set", "tap1", "master", "brA"},
                     {"link", "set", mB, "master", "br0"}, {"link", "set", "tap2", "master", "br0"}}) {
                ASSERT_TRUE(run(QStringList{"ip", "-n", nsM} + cmd)) << cmd.join(' ').toStdString();
            }
            for (const QString& dev : {mA, mB, QString("brA"), QString("br0"), QString("tap1"), QString("tap2")})
                ASSERT_TRUE(run({"ip", "-n", nsM, "link", "set", dev, "up"}));
            const QString sock = root.path() + "/vde";
            ASSERT_TRUE(run({"ip", "netns", "exec", nsM, "sh", "-c",
                             "vde_switch --daemon --hub --tap tap1 --sock " + sock + " </dev/null >" + root.path() +
                                 "/vde.log 2>&1"}));
            ASSERT_TRUE(waitUntil([&] { return QFile::exists(sock + "/ctl"); }, 5000));
            // wirefilter ends when its standard input does: it reads a pipe that stays open.
            ASSERT_TRUE(run({"ip", "netns", "exec", nsM, "sh", "-c",
                             QString("setsid -f sh -c 'sleep infinity | wirefilter -v %1:tap://tap2 -d %2+%3' "
                                     "</dev/null >%4/wf.log 2>&1")
                                 .arg(sock).arg(delayMs).arg(jitterMs).arg(root.path())}));
            ASSERT_TRUE(waitUntil([&] {
                QProcess p;
                p.start("ip", {"-n", nsM, "link", "show", "tap2"});
                p.waitForFinished(5000);
                return !p.readAllStandardOutput().contains("NO-CARRIER");
            }, 5000, 100)) << "wirefilter did not open its tap";
        }
        for (const auto& [ns, dev, address] : {std::tuple{nsA, vA, addressA}, std::tuple{nsB, vB, addressB}}) {
            if (family == "-6") run({"ip", "netns", "exec", ns, "sysctl", "-qw", "net.ipv6.conf.all.accept_dad=0"});
            ASSERT_TRUE(run({"ip", "-n", ns, family, "addr", "add", address + "/" + QString::number(prefix), "dev",
                             dev, "nodad"}) ||
                        run({"ip", "-n", ns, family, "addr", "add", address + "/" + QString::number(prefix), "dev", dev}));
            ASSERT_TRUE(run({"ip", "-n", ns, "link", "set", dev, "up"}));
        }
        a.address = addressA;
        b.address = addressB;
    }

    // Names that resolve inside namespace ns only (ip netns exec mounts this over /etc/hosts).
    void hostsFile(const QString& ns, const QByteArray& lines) {
        ASSERT_TRUE(QDir().mkpath("/etc/netns/" + ns));
        QFile f("/etc/netns/" + ns + "/hosts");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The host name stays as Debian maps it, to loopback.
        f.write("127.0.0.1 localhost " + QHostInfo::localHostName().toUtf8() + "\n::1 localhost\n" + lines);
    }

    // The directory server in A's namespace; it has started listening when this returns.
    void startServer(const QStringList& args = {}) {
        server = std::make_unique<QProcess>();
        server->setProcessChannelMode(QProcess::MergedChannels);
        server->start("ip", QStringList{"netns", "exec", nsA, qEnvironmentVariable("PLX_DIRECTORY_SERVER")} + args);
        ASSERT_TRUE(server->waitForStarted(5000));
        ASSERT_TRUE(waitUntil([&] { return serverOutput().contains("listening on port"); }, 5000, 20))
            << serverOutput().constData();
    }

    void startCopies(const QString& directoryAddress) {
        a = makeCopy("a", nsA, "Ann", "Boston", false, directoryAddress, a.address);
        b = makeCopy("b", nsB, "Bob", "Paris", true, directoryAddress, b.address);
        for (const Copy* c : {&a, &b}) {
            ASSERT_TRUE(c->process->waitForStarted(5000));
            ASSERT_TRUE(waitUntil([&] { return c->drive("visible frmMain") == "1"; }, 20000, 100)) << c->name.toStdString();
        }
    }

    // Drops every packet in and out of B while `on`.
    void partition(bool on) {
        if (on) {
            ASSERT_TRUE(run({"ip", "netns", "exec", nsB, "nft", "-f", "-"},
                            "table inet plxcut {\n"
                            "  chain in { type filter hook input priority 0; policy drop; }\n"
                            "  chain out { type filter hook output priority 0; policy drop; }\n"
                            "}\n"));
        } else {
            ASSERT_TRUE(run({"ip", "netns", "exec", nsB, "nft", "delete", "table", "inet", "plxcut"}));
        }
    }

    // Drops `percent` % of B's packets at random, each way.
    void loss(int percent) {
        const QByteArray rule = "numgen random mod 100 < " + QByteArray::number(percent) + " counter drop";
        ASSERT_TRUE(run({"ip", "netns", "exec", nsB, "nft", "-f", "-"},
                        "table inet plxloss {\n"
                        "  chain in { type filter hook input priority 0; iifname != \"lo\" " + rule + "; }\n"
                        "  chain out { type filter hook output priority 0; oifname != \"lo\" " + rule + "; }\n"
                        "}\n"));
    }

    // The packets B's loss rules dropped, both ways together.
    long long lossDropped() {
        QProcess p;
        p.start("ip", {"netns", "exec", nsB, "nft", "list", "table", "inet", "plxloss"});
        p.waitForFinished(5000);
        long long total = 0;
        for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
            const qsizetype at = line.indexOf("counter packets ");
            if (at >= 0) total += line.mid(at + 16).split(' ').front().toLongLong();
        }
        return total;
    }

    // A calls B by the text given and waits until both sides log the call up.
    ::testing::AssertionResult call(const QString& target, int count, qint64* setupMs = nullptr) {
        QElapsedTimer clock;
        if (a.drive("trigger frmMain/Menu_FileCall") != "") return ::testing::AssertionFailure() << "no File, Call";
        if (a.drive("settext frmConnect/txtConnectID " + target) != "") return ::testing::AssertionFailure();
        clock.start();
        if (a.drive("click frmConnect/cmdConnect") != "") return ::testing::AssertionFailure() << "no Call button";
        if (!a.logHas("Placed call to " + b.address, count, 40000))
            return ::testing::AssertionFailure() << "A: " << a.log().toStdString();
        if (setupMs != nullptr) *setupMs = clock.elapsed();
        if (!b.logHas("Received Call from Ann, Boston " + a.address, count, 5000))
            return ::testing::AssertionFailure() << "B: " << b.log().toStdString();
        return ::testing::AssertionSuccess();
    }

    void TearDown() override {
        inside.leave();
        for (Copy* c : {&a, &b}) {
            if (c->process && c->process->state() != QProcess::NotRunning) {
                c->process->kill();
                c->process->waitForFinished(5000);
            }
        }
        if (server) {
            server->kill();
            server->waitForFinished(5000);
        }
        for (const QString& ns : namespaces) {
            QDir("/etc/netns/" + ns).removeRecursively();
            // Only what this rig started lives there (the vde hub and the wirefilter).
            QProcess p;
            p.start("ip", {"netns", "pids", ns});
            p.waitForFinished(5000);
            for (const QByteArray& pid : p.readAllStandardOutput().split('\n'))
                if (!pid.trimmed().isEmpty()) ::kill(static_cast<pid_t>(pid.trimmed().toInt()), SIGKILL);
            run({"ip", "netns", "del", ns});
        }
    }

    Copy makeCopy(const QString& name, const QString& ns, const QString& user, const QString& location,
                  bool autoAccept, const QString& directory, const QString& address) {
        return startCopy(root.path(), {.name = name, .ns = ns, .user = user, .location = location, .address = address,
                                       .directory = directory, .autoAccept = autoAccept});
    }
};

}  // namespace plx::e2e
