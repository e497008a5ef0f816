// The Connect dialog's decisions: what its activation, a chosen directory, Refresh and the
// call buttons do, and the texts that follow. The dialog draws the view and forwards clicks.
#pragma once

#include "core/ports.h"
#include "directory/directory_state.h"

#include <QObject>

#include <string>

namespace plx {

class DirectoryClient;

struct ConnectView {
    std::string address;                                // status panel 1
    std::string status = "Select a user for connection";  // status panel 2
    std::string online, listed;                         // under the user list
};

class ConnectPanel : public QObject {
    Q_OBJECT
public:
    ConnectPanel(const std::string& localAddress, const DirectoryState& listing, DirectoryClient& directory,
                 CallPlacer& calls, QObject* parent = nullptr);

    const ConnectView& view() const { return view_; }

    // The dialog became the active window: connect, or ask for the user list.
    void activated();
    // The dialog is shown: the own address may have changed since.
    void shown();
    // The router's outside address while it forwards the call ports to us; "" without.
    void setOutsideAddress(std::string address);
    // A directory given as "host:port" in the directory box.
    void directoryChosen(const std::string& text);
    void refresh();
    // Calls: the typed text with the selected row (0 for none), a row itself, oneself.
    void callTyped(const std::string& text, int selectedIndex);
    void callRow(int index);
    void callSelf();
    // The address of user-list entry `index` (from 1); "" when there is none.
    std::string entryAddress(int index) const;

signals:
    void viewChanged();
    void usersChanged();
    void directoriesChanged();

private:
    void setStatus(const char* text);
    std::string addressText() const;
    void showUsers(long long online, long long listed);

    const std::string& localAddress_;
    const DirectoryState& listing_;
    DirectoryClient& directory_;
    CallPlacer& calls_;
    std::string outsideAddress_;
    ConnectView view_;
};

}  // namespace plx
