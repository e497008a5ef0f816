// Notices through the desktop's notification service on the session bus
// (org.freedesktop.Notifications). Every call is asynchronous, so the window thread never
// waits on the bus; without a bus or a service nothing shows and nothing is reported.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace plx {

class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    struct Action {
        std::string key, label;
    };

    explicit DesktopNotifications(QObject* parent = nullptr);
    ~DesktopNotifications() override;

    // Shows one notice, replacing the one shown before. Summary and body are plain text:
    // anything a server could read as markup is escaped.
    void show(const std::string& summary, const std::string& body, const std::vector<Action>& actions);
    // Takes the notice back; nothing happens when none is shown.
    void withdraw();

    // The body as the service receives it: "&", "<" and ">" as entities.
    static QString plainBody(const std::string& text);

signals:
    // The user chose an action of the notice currently shown.
    void actionInvoked(const QString& key);

private slots:
    void onActionInvoked(uint id, const QString& key);
    void onClosed(uint id, uint reason);

private:
    bool connectBus();
    void close(uint id);

    bool triedBus_ = false;
    bool busUp_ = false;
    // Each show gets a new number; a reply to an older one closes what it opened.
    std::uint64_t generation_ = 0;
    bool wanted_ = false;  // the latest show has not been withdrawn
    uint id_ = 0;          // the service's number for the notice shown, 0 for none (yet)
};

}  // namespace plx
