/*
 * Sends notices to the desktop service over D-Bus and passes the user's clicks back as a Qt
 * signal. The first show connects to the bus, and its Notify call is answered later with the
 * number the service gave the notice. That number is kept in id_, which replacing, withdrawing and
 * the incoming signals all go by. Since a show or withdraw can overtake a pending reply,
 * generation_ and wanted_ decide whether the reply still counts.
 */
#include "platform/desktop_notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace plx {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kAppName = QStringLiteral("Parlix");
const QString kIcon = QStringLiteral("parlix");
const QString kDesktopEntry = QStringLiteral("org.parlix.Parlix");
constexpr uchar kUrgencyCritical = 2;  // stays until we take it back
constexpr int kNeverExpires = 0;
}  // namespace

DesktopNotifications::DesktopNotifications(QObject* parent) : QObject(parent) {}

DesktopNotifications::~DesktopNotifications() { withdraw(); }

QString DesktopNotifications::plainBody(const std::string& text) {
    QString body = QString::fromStdString(text);
    // The ampersand goes first, or the ones added by the other two would be escaped again: "a<b"
    // has to become "a&lt;b", not "a&amp;lt;b".
    body.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    body.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    body.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return body;
}

bool DesktopNotifications::connectBus() {
    // The bus is first touched when a notice is wanted: a program never called never loads it.
    if (triedBus_) return busUp_;
    // Set before the outcome is known, so a failed connection is remembered and not tried again.
    triedBus_ = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(onActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
    busUp_ = true;
    return true;
}

void DesktopNotifications::show(const std::string& summary, const std::string& body,
                                const std::vector<Action>& actions) {
    if (!connectBus()) return;
    QStringList list;
    // The service takes one flat list in which keys and labels alternate.
    for (const Action& a : actions) list << QString::fromStdString(a.key) << QString::fromStdString(a.label);
    QVariantMap hints;
    // The urgency hint has to travel as a byte, hence the uchar constant; an int would go out as
    // another D-Bus type.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(kUrgencyCritical));
    hints.insert(QStringLiteral("desktop-entry"), kDesktopEntry);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The order is that of Notify's signature. id_ names the notice to replace, and 0 asks for a
    // new one.
    call << kAppName << id_ << kIcon << QString::fromStdString(summary) << plainBody(body) << list << hints
         << kNeverExpires;
    const std::uint64_t generation = ++generation_;
    wanted_ = true;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) return;  // no service: nothing shows, nothing to say
        const uint id = reply.value();
        // With two quick shows from id_ 0, the first reply may bring 7: its generation is old, so
        // 7 is closed, and the second reply's 8 is kept. If both replaced a notice 7, the old
        // reply brings 7 again, which equals id_ and must stay open.
        if (generation == generation_ && wanted_) {
            id_ = id;
            return;
        }
        // Withdrawn or replaced while the service answered.
        if (id != id_) close(id);
    });
}

void DesktopNotifications::withdraw() {
    // Cleared even when id_ is 0: a show may still await its reply, which then closes the notice
    // itself.
    wanted_ = false;
    if (id_ == 0) return;
    close(id_);
    id_ = 0;
}

void DesktopNotifications::close(uint id) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    call << id;
    QDBusConnection::sessionBus().asyncCall(call);
}

void DesktopNotifications::onActionInvoked(uint id, const QString& key) {
    // Only the notice on show counts: a late click on one already taken back does nothing.
    if (id == 0 || id != id_ || !wanted_) return;
    emit actionInvoked(key);
}

void DesktopNotifications::onClosed(uint id, uint) {
    // The number is dead once the notice is closed, so the next show asks for a new one and
    // withdraw has nothing to close.
    if (id == id_) id_ = 0;
}

}  // namespace plx
