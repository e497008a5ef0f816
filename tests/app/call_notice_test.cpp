// The desktop notice of a ringing call over a real session bus: the test starts its own
// dbus-daemon and serves org.freedesktop.Notifications itself, recording what arrives and
// invoking the notice's actions; the answering side runs over real TCP (own namespace).
#include "app/call_notice.h"
#include "call/answering_fixture.h"
#include "platform/desktop_notifications.h"
#include "wire/wire_format.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QPushButton>

#include <optional>
#include <vector>

using namespace plx;
using namespace plx::test;

namespace {

// The same string serves as the bus name and as the interface of the signals sent below.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// A private session bus for this test program, stopped by its PID at the end.
class SessionBus : public ::testing::Environment {
public:
    // With --nofork the daemon stays the direct child of QProcess, so TearDown() can stop exactly
    // this process. With --print-address it writes its address as a line on standard output, which
    // is read before anything tries to connect.
    void SetUp() override {
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--print-address"),
                              QStringLiteral("--nofork"), QStringLiteral("--nopidfile")});
        daemon_.start();
        ASSERT_TRUE(daemon_.waitForStarted(5000)) << "dbus-daemon could not start";
        while (!daemon_.canReadLine()) ASSERT_TRUE(daemon_.waitForReadyRead(5000)) << "no address from dbus-daemon";
        address = daemon_.readLine().trimmed();
        ASSERT_FALSE(address.isEmpty());
        // The code under test reaches the bus through the ordinary session-bus address.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    }
    void TearDown() override {
        if (daemon_.state() == QProcess::NotRunning) return;
        daemon_.terminate();  // SIGTERM to the daemon's own PID
        if (!daemon_.waitForFinished(3000)) daemon_.kill();
    }
    // Static, because the server object and the fixture read it without holding the environment.
    // It is filled in SetUp(), which GoogleTest runs before the first test.
    static inline QByteArray address;

private:
    QProcess daemon_;
};
// The initialiser registers the environment before main() runs, and GoogleTest takes ownership of
// the object, so nothing here deletes it.
const auto* const kBus = ::testing::AddGlobalTestEnvironment(new SessionBus);

struct Notice {
    uint id = 0;
    uint replaces = 0;
    QString summary, body;
    QStringList actions;
};

// The desktop's notification service as the test plays it.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // A named connection of its own keeps the server apart from QDBusConnection::sessionBus(), so
    // calls and signals between the two really cross the daemon.
    FakeNotificationServer()
        : bus_(QDBusConnection::connectToBus(QString::fromLatin1(SessionBus::address), QStringLiteral("server"))) {}
    // The service name is given up explicitly, because bus_ still refers to the connection when
    // disconnectFromBus() runs and the link closes only with its last reference. The next test
    // registers the same name again.
    ~FakeNotificationServer() override {
        bus_.unregisterObject(kPath);
        bus_.unregisterService(kService);
        QDBusConnection::disconnectFromBus(QStringLiteral("server"));
    }
    // The object is exported before the name is claimed, so a client that sees the name finds the
    // object behind it. A failure at any step gives false.
    bool start() {
        return bus_.isConnected() && bus_.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
               bus_.registerService(kService);
    }
    // The id is not checked against the notices received, so a test can also send a click for a
    // notice that was already closed.
    void invoke(uint id, const QString& key) {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, QStringLiteral("ActionInvoked"));
        signal << id << key;
        bus_.send(signal);
    }

    std::vector<Notice> notices;
    std::vector<uint> closed;

public slots:
    // A non-zero replaces keeps its id; otherwise ids count up from 1, which leaves 0 to mean
    // "replaces nothing". Two fresh notices get 1 and 2, and a third that replaces 1 is recorded
    // with id 1.
    uint Notify(const QString&, uint replaces, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int) {
        const uint id = replaces ? replaces : ++lastId_;
        notices.push_back(Notice{id, replaces, summary, body, actions});
        return id;
    }
    // The request is recorded first and then confirmed by signal. The reason is written as uint(3)
    // because a plain 3 would go over the bus as a signed integer and change the signal's
    // signature.
    void CloseNotification(uint id) {
        closed.push_back(id);
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, QStringLiteral("NotificationClosed"));
        signal << id << uint(3);
        bus_.send(signal);
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    // Qt D-Bus sends the return value as the first output and the non-const reference parameters
    // as the outputs after it, so the reply carries four strings.
    QString GetServerInformation(QString& vendor, QString& version, QString& spec) {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        spec = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }

private:
    QDBusConnection bus_;
    uint lastId_ = 0;
};

class CallNoticeTest : public ::testing::Test {
protected:
    // With automatic acceptance off and a 30 second limit, a call keeps ringing until the test
    // ends it.
    void SetUp() override {
        ASSERT_FALSE(SessionBus::address.isEmpty());
        side.state.settings.AutoAccept = false;
        side.state.settings.AutoDecTime = 30;
        side.control->incoming().setNotifier(&notice);
    }
    // Members are destroyed in reverse order, so notice goes before side. Detaching it here keeps
    // the answering side from holding a pointer to a destroyed notifier.
    void TearDown() override { side.control->incoming().setNotifier(nullptr); }

    IncomingCalls& incoming() { return side.control->incoming(); }
    FrmCallIn& window() { return incoming().callInWindow(); }
    // A call from Ann rings; the notice (if any) has reached the server.
    void ring(const std::string& request = "RQC;Ann;Boston;9:05;") {
        ASSERT_TRUE(caller.connectTo(kControlPort));
        caller.send(request);
        // Just the window is awaited, so tests that expect no notice can ring as well; the others
        // call waitNotice() next.
        ASSERT_TRUE(waitUntil([&] { return window().loaded(); }));
    }
    bool waitNotice() {
        return waitUntil([&] { return !server.notices.empty(); });
    }
    bool waitClosed(uint id) {
        return waitUntil([&] {
            for (uint c : server.closed)
                if (c == id) return true;
            return false;
        });
    }

    AnsweringSide side;
    RawPeer caller;
    FakeNotificationServer server;
    bool mainActive = false;
    DesktopNotifications notices;
    // Holds a reference to notices, which must therefore be declared before it. The choices look
    // up incoming() and mainActive when they are called, so a test can change mainActive at any
    // time.
    CallNotice notice{notices, CallNotice::Choices{[this] { return mainActive; }, [this] { incoming().yes(); },
                                                   [this] { incoming().no(); }}};
};

TEST_F(CallNoticeTest, RingingCallShowsCallerAsPlainTextWithAnswerAndDecline) {
    ASSERT_TRUE(server.start());
    ring("RQC;<b>Ann</b> & co;R&D <i>lab</i>;9:05;");
    ASSERT_TRUE(waitNotice());
    ASSERT_EQ(server.notices.size(), 1u);
    const Notice& n = server.notices.front();
    EXPECT_EQ(n.summary.toStdString(), "Parlix Incoming Call");
    // Name and place are the second and third request fields, joined by a line break. Markup
    // characters from the caller arrive escaped, so "<b>" is shown as typed instead of turning the
    // text bold.
    EXPECT_EQ(n.body.toStdString(), "&lt;b&gt;Ann&lt;/b&gt; &amp; co\nR&amp;D &lt;i&gt;lab&lt;/i&gt;");
    // The list alternates between the key that ActionInvoked carries back and the label on the
    // button.
    EXPECT_EQ(n.actions, (QStringList{"answer", "Answer", "decline", "Decline"}));
    EXPECT_EQ(n.replaces, 0u);
    EXPECT_TRUE(server.closed.empty());
}

TEST_F(CallNoticeTest, AnswerSendsTheAcceptanceAsYesDoesAndWithdrawsTheNotice) {
    ASSERT_TRUE(server.start());
    ring();
    ASSERT_TRUE(waitNotice());
    const uint id = server.notices.front().id;
    server.invoke(id, QStringLiteral("answer"));
    ASSERT_TRUE(caller.waitReceived("RRS;YES;Bob;Paris;"));
    // rfind() with position 0 tests for a prefix, so the acceptance must be the first thing the
    // caller hears, whatever follows it.
    EXPECT_EQ(caller.received().rfind("RRS;YES;Bob;Paris;", 0), 0u) << caller.received();
    EXPECT_TRUE(side.state.call.acceptedCall);
    EXPECT_FALSE(window().loaded());
    EXPECT_TRUE(waitClosed(id));
    // The accepted caller's data connection is admitted, as after YES.
    RawPeer data;
    ASSERT_TRUE(data.connectTo(kDataPort));
    EXPECT_TRUE(waitUntil([&] { return side.state.call.dataConnState == kDataOpen; }));
}

TEST_F(CallNoticeTest, DeclineSendsTheRefusalAsNoDoesAndWithdrawsTheNotice) {
    ASSERT_TRUE(server.start());
    ring();
    ASSERT_TRUE(waitNotice());
    const uint id = server.notices.front().id;
    server.invoke(id, QStringLiteral("decline"));
    ASSERT_TRUE(caller.waitReceived("RRS;NO;"));
    EXPECT_EQ(caller.received(), "RRS;NO;");
    EXPECT_FALSE(side.state.call.acceptedCall);
    EXPECT_FALSE(window().loaded());
    EXPECT_TRUE(waitClosed(id));

    // A late click on the notice taken back answers nothing.
    server.invoke(id, QStringLiteral("answer"));
    // Gives the late signal time to cross the bus. Without the wait the checks below could pass
    // before the click had arrived.
    settle();
    EXPECT_EQ(caller.received(), "RRS;NO;");
    EXPECT_FALSE(side.state.call.acceptedCall);
}

TEST_F(CallNoticeTest, NoticeIsWithdrawnHoweverTheRingingEnds) {
    ASSERT_TRUE(server.start());
    struct Ending {
        const char* name;
        std::function<void()> end;
        const char* sent;  // what the caller hears
    };
    const std::vector<Ending> endings{
        {"YES in the window", [this] { window().cmdCallYes->click(); }, "RRS;YES;Bob;Paris;"},
        {"NO in the window", [this] { window().cmdCallNo->click(); }, "RRS;NO;"},
        {"window closed", [this] { window().close(); }, ""},
        {"auto-declined",
         [this] {
             // The limit is shortened after ringing began with 30 seconds, so the running
             // countdown has to take up the new value. The loop puts 30 back before the next call.
             side.state.settings.AutoDecTime = 1;
             ASSERT_TRUE(waitUntil([&] { return !window().loaded(); }, 5000));
         },
         "RRS;NO;"},
        {"caller gone", [this] { caller.close(); }, ""},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        side.state.settings.AutoDecTime = 30;
        side.state.settings.AutoAccept = false;
        server.notices.clear();
        server.closed.clear();
        ring();
        ASSERT_TRUE(waitNotice());
        const uint id = server.notices.back().id;
        e.end();
        EXPECT_TRUE(waitClosed(id));
        // An empty text skips this check; those endings are judged by the withdrawn notice alone.
        if (*e.sent) {
            EXPECT_TRUE(caller.waitReceived(e.sent)) << caller.received();
        }
        // The next call finds connection 1 free again.
        incoming().unloadCallWindow();
        if (caller.open()) caller.close();
        // The same caller connects again for the next ending, so the old connection must be gone
        // on the answering side first.
        ASSERT_TRUE(waitUntil([&] { return !side.net.ipdControl.isConnected(1); }));
        caller.clear();
    }
}

TEST_F(CallNoticeTest, NoNoticeWhileTheMainWindowIsActiveOrTheCallIsAutoAccepted) {
    ASSERT_TRUE(server.start());
    mainActive = true;
    ring();
    // Absence can be checked only after a notice would have had time to arrive.
    settle();
    EXPECT_TRUE(server.notices.empty());
    incoming().no();
    caller.close();
    ASSERT_TRUE(waitUntil([&] { return !side.net.ipdControl.isConnected(1); }));

    mainActive = false;
    side.state.settings.AutoAccept = true;
    RawPeer second;
    ASSERT_TRUE(second.connectTo(kControlPort));
    second.send("RQC;Ann;Boston;9:05;");
    ASSERT_TRUE(second.waitReceived("RRS;YES;"));
    settle();
    EXPECT_TRUE(server.notices.empty());
}

TEST_F(CallNoticeTest, WithoutANotificationServiceTheCallStillRingsAndAnswers) {
    // The server is not started: nobody owns the name.
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(kService));
    ring();
    settle();
    EXPECT_TRUE(server.notices.empty());
    // A missing service must not surface as an error message to the user, and the window must go
    // on working.
    EXPECT_TRUE(side.messages.errors.empty());
    window().cmdCallYes->click();
    EXPECT_TRUE(caller.waitReceived("RRS;YES;Bob;Paris;"));
}

}  // namespace

#include "call_notice_test.moc"
