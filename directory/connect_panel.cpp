/*
 * Turns the dialog's events into directory requests and calls, and keeps the texts to draw in
 * view_. Each change of view_ after construction is followed by viewChanged, which tells the
 * dialog to read it again. Replies come back in two ways: callbacks report how a connection
 * attempt ended, and the directory's signals report new lists. The references given to the
 * constructor are kept, so those objects must outlive the panel.
 */
#include "directory/connect_panel.h"

#include "directory/directory_client.h"

namespace plx {

ConnectPanel::ConnectPanel(const std::string& localAddress, const DirectoryState& listing,
                           DirectoryClient& directory, CallPlacer& calls, QObject* parent)
    : QObject(parent), localAddress_(localAddress), listing_(listing), directory_(directory), calls_(calls) {
    view_.address = addressText();
    connect(&directory_, &DirectoryClient::userListChanged, this, &ConnectPanel::showUsers);
    connect(&directory_, &DirectoryClient::directoryListChanged, this, &ConnectPanel::directoriesChanged);
}

void ConnectPanel::setStatus(const char* text) {
    view_.status = text;
    emit viewChanged();
}

void ConnectPanel::shown() {
    view_.address = addressText();
    emit viewChanged();
}

std::string ConnectPanel::addressText() const {
    std::string text = "Local IP Address: " + localAddress_;
    if (!outsideAddress_.empty()) text += " (outside: " + outsideAddress_ + ")";
    return text;
}

void ConnectPanel::setOutsideAddress(std::string address) {
    outsideAddress_ = std::move(address);
    view_.address = addressText();
    emit viewChanged();
}

void ConnectPanel::activated() {
    if (directory_.isConnecting()) return;  // an attempt is already under way
    if (!directory_.isConnected()) {
        setStatus("Connecting to User Directory");
        // The status is set before this call because the callback can run before it returns, for
        // example when the stored host is blank; the other order would leave "Connecting" on
        // display.
        directory_.connectAndGreet([this](bool connected) {
            setStatus(connected ? "Select a user for connection" : "Unable to Contact User Directory");
        });
        return;
    }
    setStatus("Requesting User List");
    directory_.requestUserList();
}

void ConnectPanel::directoryChosen(const std::string& text) {
    setStatus("Establishing connection with Directory");
    directory_.changeDirectory(text, [this](bool connected) {
        if (connected) {
            // Asked for here because changeDirectory only connects, while connectAndGreet sends
            // this request itself.
            directory_.requestNotice();
            setStatus("Select a user for a connection");
        } else {
            setStatus("Unable to Contact Relayon Server");
        }
    });
}

void ConnectPanel::refresh() {
    if (directory_.isConnected()) directory_.requestUserList();
}

std::string ConnectPanel::entryAddress(int index) const {
    const auto& users = listing_.users;
    // Rows count from 1 and 0 means no selection, so with three users 1 to 3 are valid and 3 reads
    // users[2].
    if (index < 1 || static_cast<std::size_t>(index) > users.size()) return {};
    return users[static_cast<std::size_t>(index) - 1].address;
}

void ConnectPanel::callTyped(const std::string& text, int selectedIndex) { calls_.placeCall(text, selectedIndex); }

void ConnectPanel::callRow(int index) {
    // The index goes along with the address, as in callTyped; row 0 places no call.
    if (index > 0) calls_.placeCall(entryAddress(index), index);
}

void ConnectPanel::callSelf() { calls_.placeCall(localAddress_, 0); }

void ConnectPanel::showUsers(long long online, long long listed) {
    view_.online = std::to_string(online) + " Parlixs Online";
    view_.listed = std::to_string(listed) + " Parlixs Listed";
    view_.status = "Select a user for connection";
    // Sent before viewChanged, so directly connected slots refill the list before the counts are
    // redrawn.
    emit usersChanged();
    emit viewChanged();
}

}  // namespace plx
