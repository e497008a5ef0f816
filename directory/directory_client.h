// The program's connection to a User Directory server: log-in, notices, the user list,
// the directory server list and the look-up of an address by e-mail address.
#pragma once

#include "core/connections.h"
#include "core/ports.h"
#include "core/settings.h"
#include "directory/directory_state.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace plx {

class DirectoryClient : public QObject, public EmailDirectory {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kConnectLimit{10000};

    DirectoryClient(Connections& net, Settings& settings, DirectoryState& directory, Messages& messages,
                    QObject* parent = nullptr);

    // Called once the attempt has ended, with whether ippServer is connected then.
    using Done = std::function<void(bool connected)>;
    // Connects to host:port and waits for the connection up to the limit while events
    // keep being processed; the log-in goes out as soon as the connection opens, before
    // `done` runs. Stops at once (done with the current state) when the own address lies
    // in the blocked prefix or the host is blank. A newer attempt replaces a pending one,
    // whose `done` is then dropped.
    void connectToDirectory(const std::string& host, int port, Done done = {});
    // Connect to DirAddress:DirPort, then ask for the notice; `done` follows.
    void connectAndGreet(Done done = {});
    // Another directory chosen as "host:port" (port optional): it becomes the setting and
    // is connected to.
    void changeDirectory(const std::string& address, Done done);

    bool isConnected() const;
    bool isConnecting() const { return waiting_; }

    void sendLogin();
    void requestNotice();
    void requestUserList();
    // EmailDirectory: "GEM" for a call to an e-mail address.
    void lookUpEmail(const std::string& email) override;
    bool directoryConnected() const override { return isConnected(); }

    // One message from the server, without its terminator.
    void handleMessage(std::string_view message);

    // Where the answers to e-mail look-ups go (the outgoing-call logic).
    void setEmailAnswers(EmailAnswers* answers) { answers_ = answers; }

    void setConnectLimit(std::chrono::milliseconds limit) { limit_ = limit; }

signals:
    void userListChanged(long long online, long long listed);
    void directoryListChanged();

private:
    void onConnected(int status);
    void finishWait(bool connected);
    void failWait();
    bool send(const std::string& message);

    Connections& net_;
    tcp::TcpClient& ippServer_;
    Settings& settings_;
    DirectoryState& directory_;
    Messages& messages_;
    EmailAnswers* answers_ = nullptr;
    QTimer deadline_;
    std::chrono::milliseconds limit_ = kConnectLimit;
    bool waiting_ = false;
    Done done_;
    std::string waitHost_;
    int waitPort_ = 0;
};

}  // namespace plx
