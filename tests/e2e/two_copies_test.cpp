// Two real copies of parlix20, each in a network namespace of its own joined by a veth
// pair, log in to the project's directory server and call each other. The copies are
// driven through their test hook (PLX_UI_DRIVER) and watched through their windows, their
// logs and the wire.
#include "support/pulse_fixture.h"
#include "support/signal_analysis.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>

namespace {

const QString kAddressA = "10.77.0.1";
const QString kAddressB = "10.77.0.2";

template <typename Condition>
bool waitUntil(Condition condition, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (condition()) return true;  // asked once per round: a condition may act
        QTest::qWait(20);
    }
    return condition();
}

bool run(const QStringList& args) {
    QProcess p;
    p.start(args.front(), args.mid(1));
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A WAV file of a tenth of a second of silence, 8-bit mono at 8000 samples per second.
void writeWave(const QString& path) {
    const quint32 samples = 800;
    QByteArray w;
    auto u32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) w.append(char((v >> (8 * i)) & 0xff)); };
    auto u16 = [&](quint16 v) { w.append(char(v & 0xff)); w.append(char(v >> 8)); };
    w += "RIFF"; u32(36 + samples); w += "WAVEfmt "; u32(16); u16(1); u16(1); u32(8000); u32(8000); u16(1); u16(8);
    w += "data"; u32(samples); w += QByteArray(samples, char(0x80));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(w);
}

struct Copy;
void writeSoundDevice(const Copy& c, bool speaks);

struct Copy {
    QString name, ns, dir, driver;
    QString playback() const { return dir + "/playback.raw"; }
    std::unique_ptr<QProcess> process;

    // A command for the copy's test hook; the answer without "OK ", or "ERR ...".
    QString drive(const QString& command) const {
        QLocalSocket s;
        s.connectToServer(driver);
        if (!s.waitForConnected(2000)) return "ERR no driver";
        s.write((command + "\n").toUtf8());
        s.flush();
        while (!s.canReadLine()) {
            if (!s.waitForReadyRead(5000)) return "ERR no answer";
        }
        QString line = QString::fromUtf8(s.readLine()).chopped(1);
        if (!line.startsWith("OK")) return line;
        line = line.mid(3);
        line.replace("\\n", "\n").replace("\\r", "\r").replace("\\\\", "\\");
        return line;
    }
    QString log() const { return drive("text frmLog/lstActivity"); }
    QString chat() const { return drive("text frmChat/txtOutput"); }
    // Log lines without their dates.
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

// The copy's sound card: a file device that records from a file and plays into another.
// A speaking copy's microphone hears a loud 400 Hz tone, the other's only silence.
void writeSoundDevice(const Copy& c, bool speaks) {
    QByteArray capture;
    for (int i = 0; i < 8000 * 60; ++i) capture.append(speaks ? char((i / 10) % 2 ? 0xE0 : 0x20) : char(0x80));
    QFile in(c.dir + "/capture.raw");
    if (in.open(QIODevice::WriteOnly)) in.write(capture);
    QFile conf(c.dir + "/asound.conf");
    if (conf.open(QIODevice::WriteOnly))
        conf.write(("pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" + c.playback() +
                    "\"\n  infile \"" + c.dir + "/capture.raw\"\n  format \"raw\"\n}\n")
                       .toUtf8());
}

// Whether the sound played into a file holds more than silence.
bool heardSpeech(const QString& playback) {
    QFile f(playback);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    qsizetype loud = 0;
    for (char ch : bytes) {
        const int v = static_cast<unsigned char>(ch);
        if (v < 96 || v > 160) ++loud;
    }
    return loud > 800;
}

class TwoCopies : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString nsA, nsB;
    bool namespacesMade = false;
    int hostNetns = -1;
    std::unique_ptr<QProcess> server;
    QByteArray serverLog;
    Copy a, b;

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
        const QString tag = QString::number(getpid());
        nsA = "plxA" + tag;
        nsB = "plxB" + tag;
        const QString vethA = "pa" + tag, vethB = "pb" + tag;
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
        // This process works inside A from here on: the server and the third caller live there.
        hostNetns = open("/proc/self/ns/net", O_RDONLY);
        const int fd = open(("/var/run/netns/" + nsA).toLocal8Bit().constData(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(setns(fd, CLONE_NEWNET), 0);
        close(fd);

        server = std::make_unique<QProcess>();
        QObject::connect(server.get(), &QProcess::readyReadStandardError,
                         [this] { serverLog += server->readAllStandardError(); });
        server->start(qEnvironmentVariable("PLX_DIRECTORY_SERVER"), {"--notice", "Welcome to the test directory"});
        ASSERT_TRUE(server->waitForStarted(5000));
        ASSERT_TRUE(waitUntil([&] { return serverLog.contains("listening on port 2010"); }, 5000));

        a = makeCopy("a", nsA, "Ann", "ann@example.org", "Boston", false, "Hello from Ann's welcome");
        b = makeCopy("b", nsB, "Bob", "bob@example.org", "Paris", true, "Hello from Bob's welcome");
    }

    void TearDown() override {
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
        if (hostNetns >= 0) {
            setns(hostNetns, CLONE_NEWNET);
            close(hostNetns);
        }
        if (namespacesMade) {
            run({"ip", "netns", "del", nsA});
            run({"ip", "netns", "del", nsB});  // takes the veth pair with it
        }
    }

    // The copy's sound card; by default the file device, which is not paced by a clock.
    virtual void soundFor(const Copy& c, QProcessEnvironment& env) {
        writeSoundDevice(c, c.name == "a");
        env.insert("ALSA_CONFIG_PATH", c.dir + "/asound.conf");
    }

    Copy makeCopy(const QString& name, const QString& ns, const QString& user, const QString& email,
                  const QString& location, bool autoAccept, const QString& welcome) {
        Copy c;
        c.name = name;
        c.ns = ns;
        c.dir = root.path() + "/" + name;
        c.driver = c.dir + "/driver.sock";
        QDir().mkpath(c.dir + "/config/parlix");
        QDir().mkpath(c.dir + "/run");
        QDir().mkpath(c.dir + "/work");
        QFile::setPermissions(c.dir + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Bob has no sound files (a missing one plays nothing), so all he plays is what he hears.
        if (name == "a") {
            writeWave(c.dir + "/work/ringin.wav");
            writeWave(c.dir + "/work/discon.wav");
        }
        QFile ini(c.dir + "/config/parlix/plx.ini");
        if (ini.open(QIODevice::WriteOnly)) {
            ini.write(("[Personal]\r\nName=" + user + "\r\nEMail=" + email + "\r\nLocation=" + location +
                       "\r\nComment=e2e\r\nShowOnList=True\r\nDirAddress=" + kAddressA +
                       "\r\nDirPort=2010\r\n[Calling]\r\nAutoAccept=" + (autoAccept ? "True" : "False") +
                       "\r\nSendWelcome=True\r\nWelcomeMsg=" + welcome + "\r\nAutoDecTime= 20\r\n")
                          .toUtf8());
        }
        c.process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", c.dir);
        env.insert("XDG_CONFIG_HOME", c.dir + "/config");
        env.insert("XDG_RUNTIME_DIR", c.dir + "/run");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("PLX_UI_DRIVER", c.driver);
        env.insert("PLXENG_SOURCE", "pattern");
        env.insert("JACK_NO_START_SERVER", "1");  // each copy sends the engine's moving test picture
        soundFor(c, env);
        c.process->setProcessEnvironment(env);
        c.process->setWorkingDirectory(c.dir + "/work");
        c.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        c.process->start("ip", {"netns", "exec", ns, qEnvironmentVariable("PLX_PARLIX20")});
        return c;
    }

    // Waits until the copy's log window holds `count` lines containing `text`.
    static bool logHas(const Copy& c, const QString& text, int count = 1, int ms = 15000) {
        return waitUntil([&] { return c.log().count(text) >= count; }, ms);
    }
};

}  // namespace

TEST_F(TwoCopies, LogInCallChatBusyAndHangUp) {
    ASSERT_TRUE(a.process->waitForStarted(5000));
    ASSERT_TRUE(b.process->waitForStarted(5000));

    // Both log in at the second stage of start-up, each from its own address.
    ASSERT_TRUE(waitUntil([&] {
        return serverLog.contains("log-in of Ann at " + kAddressA.toUtf8()) &&
               serverLog.contains("log-in of Bob at " + kAddressB.toUtf8());
    }, 20000)) << serverLog.constData();

    // A sees B in its user list.
    ASSERT_EQ(a.drive("trigger frmMain/Menu_FileCall"), "");
    ASSERT_TRUE(waitUntil([&] { return a.drive("visible frmConnect") == "1"; }, 5000));
    ASSERT_EQ(a.drive("click frmConnect/cmdRefresh"), "");
    ASSERT_TRUE(waitUntil([&] { return a.drive("text frmConnect/ListView1").contains("Bob|Paris|e2e"); }, 5000))
        << a.drive("text frmConnect/ListView1").toStdString();
    EXPECT_TRUE(a.drive("text frmConnect/ListView1").contains("Ann|Boston|e2e"));

    // A calls B by address; B accepts by itself.
    ASSERT_EQ(a.drive("settext frmConnect/txtConnectID " + kAddressB), "");
    ASSERT_EQ(a.drive("click frmConnect/cmdConnect"), "");
    ASSERT_TRUE(logHas(a, "Placed call to " + kAddressB)) << a.log().toStdString();
    ASSERT_TRUE(logHas(b, "Received Call from Ann, Boston " + kAddressA + ", ")) << b.log().toStdString();
    EXPECT_TRUE(a.log().contains("Call Accepted from ,  " + kAddressB + ", "));
    EXPECT_LT(a.log().indexOf("Call Accepted from "), a.log().indexOf("Placed call to "));
    EXPECT_TRUE(waitUntil([&] { return a.drive("visible frmConnect") == "0"; }, 5000)) << "Connect hides once up";

    // Video reaches both sides: the first frame drawn hides the logo.
    for (const Copy* c : {&a, &b})
        EXPECT_TRUE(waitUntil([&] { return c->drive("visible frmMain/imgParlixLogo") == "0"; }, 10000))
            << c->name.toStdString();

    // Welcome messages both ways, then typed lines both ways.
    EXPECT_TRUE(waitUntil([&] { return a.chat().contains("(you): Hello from Bob's welcome"); }, 5000))
        << a.chat().toStdString();
    EXPECT_TRUE(waitUntil([&] { return b.chat().contains("(you): Hello from Ann's welcome"); }, 5000))
        << b.chat().toStdString();
    EXPECT_TRUE(b.chat().contains("Call: Ann, Time in Boston is ")) << b.chat().toStdString();
    EXPECT_TRUE(a.chat().contains("Call: , Time in  is .")) << a.chat().toStdString();  // short acceptance
    for (const auto& [from, to, line] : {std::tuple{&a, &b, QString("hi Bob, Ann here")},
                                         std::tuple{&b, &a, QString("hi Ann, Bob here")}}) {
        ASSERT_EQ(from->drive("settext frmChat/txtInput " + line), "");
        ASSERT_EQ(from->drive("key frmChat/txtInput Return"), "");
        EXPECT_TRUE(waitUntil([&] { return to->chat().contains("(you): " + line); }, 5000)) << to->chat().toStdString();
        EXPECT_TRUE(from->chat().contains("(me): " + line));
    }

    // Ann latches her talk button with a right click: Bob hears her, until she lets go.
    EXPECT_FALSE(heardSpeech(b.playback()));
    ASSERT_EQ(a.drive("rightclick frmMain/i8Button"), "");
    EXPECT_TRUE(waitUntil([&] { return heardSpeech(b.playback()); }, 15000)) << "no speech reached Bob";
    ASSERT_EQ(a.drive("rightclick frmMain/i8Button"), "");

    // A third caller gets the busy signal from B.
    {
        QTcpSocket eve;
        eve.connectToHost(kAddressB, 2000);
        ASSERT_TRUE(eve.waitForConnected(5000));
        eve.write("RQC;Eve;Nowhere;9:05;");
        QByteArray answer;
        ASSERT_TRUE(waitUntil([&] { answer += eve.readAll(); return !answer.isEmpty(); }, 5000));
        EXPECT_EQ(answer, "BSY");
    }
    EXPECT_TRUE(logHas(b, "Sent busy to :Eve, Nowhere " + kAddressA, 1, 5000));

    // A hangs up; both sides clean up.
    ASSERT_EQ(a.drive("trigger frmMain/Menu_FileHangup"), "");
    EXPECT_TRUE(logHas(a, "Disconnected from " + kAddressB, 1, 5000)) << a.log().toStdString();
    EXPECT_TRUE(logHas(b, "Disconnected from " + kAddressA, 1, 5000)) << b.log().toStdString();
    for (const Copy* c : {&a, &b}) EXPECT_EQ(c->drive("visible frmMain/imgParlixLogo"), "1") << c->name.toStdString();

    // A calls B by e-mail address through the directory; this time B hangs up.
    ASSERT_TRUE(waitUntil([&] { return a.drive("trigger frmMain/Menu_FileCall") == ""; }, 5000));
    ASSERT_EQ(a.drive("settext frmConnect/txtConnectID bob@example.org"), "");
    ASSERT_EQ(a.drive("click frmConnect/cmdConnect"), "");
    ASSERT_TRUE(logHas(a, "Placed call to " + kAddressB, 2)) << a.log().toStdString();
    ASSERT_TRUE(logHas(b, "Received Call from Ann, Boston " + kAddressA, 2)) << b.log().toStdString();
    ASSERT_TRUE(waitUntil([&] { return b.drive("trigger frmMain/Menu_FileHangup") == ""; }, 5000));
    EXPECT_TRUE(logHas(a, "Disconnected from " + kAddressB, 2, 5000)) << a.log().toStdString();
    EXPECT_TRUE(logHas(b, "Disconnected from " + kAddressA, 2, 5000)) << b.log().toStdString();

    // Orderly exit; both logs hold the calls in order.
    for (Copy* c : {&a, &b}) ::kill(static_cast<pid_t>(c->process->processId()), SIGTERM);
    for (Copy* c : {&a, &b}) ASSERT_TRUE(c->process->waitForFinished(10000)) << c->name.toStdString();
    const auto inOrder = [](const QStringList& lines, const QStringList& expected) {
        qsizetype at = 0;
        for (const QString& e : expected) {
            while (at < lines.size() && !lines[at].startsWith(e)) ++at;
            if (at == lines.size()) return ::testing::AssertionFailure() << "missing in order: " << e.toStdString();
            ++at;
        }
        return ::testing::AssertionSuccess();
    };
    EXPECT_TRUE(inOrder(a.logFile(), {"Parlix Power Up", "Call Accepted from ,  " + kAddressB,
                                      "Placed call to " + kAddressB, "Disconnected from " + kAddressB,
                                      "Call Accepted from ,  " + kAddressB, "Placed call to " + kAddressB,
                                      "Disconnected from " + kAddressB, "Parlix Power Down"}))
        << a.logFile().join('\n').toStdString();
    EXPECT_TRUE(inOrder(b.logFile(), {"Parlix Power Up", "Received Call from Ann, Boston " + kAddressA,
                                      "Sent busy to :Eve, Nowhere " + kAddressA, "Disconnected from " + kAddressA,
                                      "Received Call from Ann, Boston " + kAddressA, "Disconnected from " + kAddressA,
                                      "Parlix Power Down"}))
        << b.logFile().join('\n').toStdString();
    // Both saved their settings, the directory still set.
    for (const Copy* c : {&a, &b}) {
        QFile ini(c->dir + "/config/parlix/plx.ini");
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
        EXPECT_TRUE(ini.readAll().contains("DirAddress=" + kAddressA.toUtf8())) << c->name.toStdString();
    }
    // The server saw both users go.
    EXPECT_TRUE(waitUntil([&] { return serverLog.count("ended: closed") >= 2; }, 5000)) << serverLog.constData();
}

namespace {

// Each copy on a private sound server of its own, paced by the clock as a desktop's is.
class TwoCopiesPaced : public TwoCopies {
protected:
    plx::test::PulseFixture pulseA, pulseB;

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
        if (!plx::test::PulseFixture::available()) GTEST_SKIP() << "pulseaudio is not installed";
        ASSERT_TRUE(pulseA.start()) << pulseA.why();
        ASSERT_TRUE(pulseB.start()) << pulseB.why();
        TwoCopies::SetUp();
    }

    void soundFor(const Copy& c, QProcessEnvironment& env) override {
        const plx::test::PulseFixture& pulse = c.name == "a" ? pulseA : pulseB;
        env.remove("ALSA_CONFIG_PATH");
        env.insert("HOME", QString::fromStdString(pulse.clientHome()));  // its .asoundrc leads to the server
        env.insert("PULSE_SERVER", QString::fromStdString(pulse.server()));
    }
};

}  // namespace

TEST_F(TwoCopiesPaced, CalleeHearsTheCallersToneInRealTime) {
    ASSERT_TRUE(a.process->waitForStarted(5000));
    ASSERT_TRUE(b.process->waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return serverLog.contains("log-in of Bob at " + kAddressB.toUtf8()); }, 20000))
        << serverLog.constData();
    ASSERT_TRUE(waitUntil([&] { return a.drive("trigger frmMain/Menu_FileCall") == ""; }, 5000));
    ASSERT_EQ(a.drive("settext frmConnect/txtConnectID " + kAddressB), "");
    ASSERT_EQ(a.drive("click frmConnect/cmdConnect"), "");
    ASSERT_TRUE(logHas(a, "Placed call to " + kAddressB)) << a.log().toStdString();
    ASSERT_TRUE(logHas(b, "Received Call from Ann")) << b.log().toStdString();

    // Ann talks a 4-second 440 Hz tone into her microphone; Bob's speaker is recorded.
    constexpr double kToneHz = 440, kToneSeconds = 4;
    const std::string tone = (root.path() + "/tone.wav").toStdString();
    const std::string heard = (root.path() + "/heard.wav").toStdString();
    ASSERT_TRUE(plx::test::writeWav(tone, plx::test::makeTone(8000, kToneSeconds, kToneHz, 12000), 8000));
    plx::test::ChildProcess recorder = pulseB.recordSpeaker(heard);
    ASSERT_EQ(a.drive("rightclick frmMain/i8Button"), "");
    QTest::qWait(500);
    const auto fedAt = std::chrono::steady_clock::now();
    plx::test::ChildProcess feeder = pulseA.feedMicrophone(tone);
    // The feed itself is paced: it takes the tone's length, not a moment.
    int fed = -1;
    ASSERT_TRUE(waitUntil([&] { return (fed = feeder.wait(0)) != -1; }, 15000));
    EXPECT_EQ(fed, 0);
    const double feedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - fedAt).count();
    EXPECT_GT(feedSeconds, kToneSeconds - 0.3);
    QTest::qWait(2500);  // the last block's way through the call
    ASSERT_EQ(a.drive("rightclick frmMain/i8Button"), "");
    recorder.stop(SIGINT);

    std::vector<std::int16_t> samples;
    int rate = 0;
    ASSERT_TRUE(plx::test::readWav(heard, samples, rate));
    ASSERT_EQ(rate, 8000);
    const std::vector<std::int16_t> loud = plx::test::loudPart(samples);
    const double loudSeconds = static_cast<double>(loud.size()) / rate;
    // Played at the pace it was spoken: about as long as the tone, not a burst; rounded up to
    // whole 200 ms blocks, with room for an underrun's silence on a loaded machine.
    const auto gaps = plx::test::findGaps(loud, rate, 0.01);
    EXPECT_GT(loudSeconds, kToneSeconds - 0.5) << "heard " << loudSeconds << " s";
    EXPECT_LT(loudSeconds, kToneSeconds + 1.0) << "heard " << loudSeconds << " s, gaps " << gaps.size();
    EXPECT_NEAR(plx::test::estimateFrequency(loud, rate), kToneHz, 15);
}
