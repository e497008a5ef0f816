#include "directory/directory_client.h"

#include "core/settings_rules.h"
#include "directory/directory_messages.h"
#include "platform/log_categories.h"

namespace plx {

DirectoryClient::DirectoryClient(Connections& net, Settings& settings, DirectoryState& directory,
                                 Messages& messages, QObject* parent)
    : QObject(parent),
      net_(net),
      ippServer_(net.ippServer),
      settings_(settings),
      directory_(directory),
      messages_(messages) {
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        // A late connection after the user was told it timed out would surprise: drop it.
        ippServer_.close();
        // Runs after the close, so the callback is told the state that the close left behind.
        failWait();
    });
    connect(&ippServer_, &tcp::TcpClient::connected, this,
            [this](int status, const QString&) { onConnected(status); });
    connect(&ippServer_, &tcp::TcpClient::dataIn, this,
            [this](const QByteArray& piece, bool) { handleMessage(std::string_view(piece.constData(), piece.size())); });
}

bool DirectoryClient::isConnected() const { return ippServer_.isConnected(); }

void DirectoryClient::connectToDirectory(const std::string& host, int port, Done done) {
    if (!net_.blockedPrefix.empty() && net_.localAddress.find(net_.blockedPrefix) != std::string::npos) {
        // Nothing was started, so the callback gets the present state, before this function
        // returns. A blank host is answered the same way.
        if (done) done(isConnected());
        return;
    }
    const std::string trimmed = dir::trimBlanks(host);
    if (trimmed.empty()) {
        if (done) done(isConnected());
        return;
    }
    // A newer attempt replaces the pending one.
    waiting_ = true;
    deadline_.stop();
    // The replaced attempt's callback is dropped without being called, so a caller cannot count on
    // an answer once a newer attempt begins.
    done_ = {};

    ippServer_.close();
    ippServer_.setRemotePort(static_cast<std::uint16_t>(port));
    const std::string portText = std::to_string(port);
    if (const tcp::Error err = ippServer_.setRemoteHost(trimmed)) {
        // The wait ends by hand here: the timer is not running yet and done_ is still empty, so
        // finishWait would have no callback to run.
        waiting_ = false;
        messages_.showInformation("Relayon Server Address is invalid: " + host + ":" + portText + ", " +
                                  std::to_string(err.number) + " " + err.description);
        if (done) done(isConnected());
        return;
    }
    // Callback, host and port are stored before connecting because failWait uses them, and it may
    // run straight from the connect call below.
    done_ = std::move(done);
    waitHost_ = host;
    waitPort_ = port;
    deadline_.start(limit_);
    if (ippServer_.connectToRemote()) failWait();  // refused at once: same as running out of time
}

void DirectoryClient::connectAndGreet(Done done) {
    connectToDirectory(settings_.DirAddress, settings_.DirPort, [this, done = std::move(done)](bool connected) {
        if (connected) requestNotice();
        if (done) done(connected);
    });
}

void DirectoryClient::changeDirectory(const std::string& address, Done done) {
    const options::DirectoryAddress chosen = options::splitDirectoryAddress(address);
    // Stored before the attempt, so the choice stays in the settings even when the connection
    // fails.
    settings_.DirAddress = chosen.host;
    settings_.DirPort = chosen.port;
    connectToDirectory(settings_.DirAddress, settings_.DirPort, std::move(done));
}

void DirectoryClient::onConnected(int status) {
    if (status == 0) {
        // The log-in goes out before the wait ends, because the callback may send at once:
        // connectAndGreet's asks for the notice, which must follow the log-in.
        sendLogin();
        if (waiting_) finishWait(true);
    } else if (waiting_) {
        failWait();
    }
}

void DirectoryClient::failWait() {
    // A refusal and the deadline can both lead here; the first ends the wait and the second does
    // nothing, so the user sees one message.
    if (!waiting_) return;
    messages_.showInformation("Connection to Parlix User Directory Server at: " + waitHost_ + ":" +
                              std::to_string(waitPort_) + " Timed out.");
    finishWait(isConnected());
}

void DirectoryClient::finishWait(bool connected) {
    waiting_ = false;
    deadline_.stop();
    // Moved out before it is called, since the callback may start a new attempt that stores its
    // own callback in done_; clearing afterwards would lose that one.
    Done done = std::move(done_);
    done_ = {};
    if (done) done(connected);
}

bool DirectoryClient::send(const std::string& message) {
    if (!isConnected()) return false;
    if (ippServer_.write(message) > 0) return true;
    // Nothing else changes: the request is simply lost, as before; now the log says so.
    qCWarning(plxDirectory, "parlix20: directory server: a request of %llu bytes was not sent, %llu bytes wait unsent",
              static_cast<unsigned long long>(message.size()),
              static_cast<unsigned long long>(ippServer_.unsentBytes()));
    return false;
}

void DirectoryClient::sendLogin() {
    const Settings& s = settings_;
    send(dir::loginMessage(s.Name, s.EMail, s.Location, s.Comment, s.ShowOnList));
}

void DirectoryClient::requestNotice() { send(dir::noticeRequest()); }
void DirectoryClient::requestUserList() { send(dir::userListRequest()); }
void DirectoryClient::lookUpEmail(const std::string& email) { send(dir::emailLookup(email)); }

void DirectoryClient::handleMessage(std::string_view message) {
    dir::ServerMessage m = dir::parseServerMessage(message);
    using Kind = dir::ServerMessage::Kind;
    switch (m.kind) {
    case Kind::Notice:
        messages_.showInformation(m.text);
        break;
    case Kind::Refusal:
        messages_.showInformation(m.text);
        // With the host empty, connectAndGreet stops at the blank check, so a directory that
        // refused us is not contacted again until another address is set.
        settings_.DirAddress.clear();
        ippServer_.close();
        break;
    case Kind::DirectoryList:
        // The new list is in place before the signal, because directly connected slots run inside
        // the emit and may read it. The user list below keeps the same order.
        directory_.directories = std::move(m.directories);
        emit directoryListChanged();
        break;
    case Kind::UserList:
        directory_.users = std::move(m.users);
        emit userListChanged(m.online, m.listed);
        break;
    case Kind::EmailAnswer:
        // Only an answer to a look-up of ours continues a call; a stray one could make the
        // program call an address nobody asked for.
        if (!answers_ || !answers_->awaitingEmailAnswer()) break;
        if (m.address != "0.0.0.0")
            answers_->emailResolved(m.name, m.location, m.address);
        else
            answers_->emailNotFound();
        break;
    case Kind::Unknown:
        break;
    }
}

}  // namespace plx
