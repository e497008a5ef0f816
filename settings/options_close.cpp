#include "settings/options_close.h"

#include "core/settings_rules.h"

namespace plx {

OptionsEdits editsFromSettings(const Settings& s) {
    OptionsEdits e;
    e.name = s.Name;
    e.email = s.EMail;
    e.location = s.Location;
    e.comment = s.Comment;
    e.dirAddress = options::joinDirectoryAddress(s.DirAddress, s.DirPort);
    e.showOnList = s.ShowOnList;
    e.autoAccept = s.AutoAccept;
    e.sendWelcome = s.SendWelcome;
    e.welcomeMsg = s.WelcomeMsg;
    e.autoDecTime = options::standardForm(s.AutoDecTime);
    e.saveWinPos = s.SaveWinPos;
    e.moveAllWin = s.MoveAllWin;
    e.rememberWin = s.RememberWin;
    e.openRouterPorts = s.OpenRouterPorts;
    e.onlyPrivate = s.OnlyPrivate;
    return e;
}

bool takeBackOptions(const OptionsEdits& e, Settings& s, Messages& messages,
                     const OptionsActions& actions) {
    if (options::trimmedLength(e.name) < options::kMinNameLength) {
        messages.showInformation("You must enter a name of at least 3 Characters in length.");
        return false;
    }
    if (options::trimmedLength(e.email) < options::kMinEmailLength) {
        messages.showInformation("You must enter an Email Address of at least 8 Characters in length.");
        return false;
    }

    const bool detailsChanged = e.name != s.Name || e.email != s.EMail || e.location != s.Location ||
                                e.comment != s.Comment || e.showOnList != s.ShowOnList;
    s.Name = e.name;
    s.EMail = e.email;
    s.Location = e.location;
    s.Comment = e.comment;
    s.AutoAccept = e.autoAccept;
    s.ShowOnList = e.showOnList;

    const options::DirectoryAddress address = options::splitDirectoryAddress(e.dirAddress);
    bool directoryChanged = false;
    if (address.host != s.DirAddress || address.port != s.DirPort) {
        directoryChanged = true;
        // The old server must not keep our log-in while we move to the new one.
        if (actions.closeDirectory) actions.closeDirectory();
        s.DirAddress = address.host;
        s.DirPort = address.port;
    }

    s.SendWelcome = e.sendWelcome;
    s.WelcomeMsg = e.welcomeMsg;
    s.AutoDecTime = options::autoDeclineSeconds(e.autoDecTime);
    s.SaveWinPos = e.saveWinPos;
    s.MoveAllWin = e.moveAllWin;
    s.RememberWin = e.rememberWin;
    s.OpenRouterPorts = e.openRouterPorts;
    s.OnlyPrivate = e.onlyPrivate;

    const auto open = [&] { return actions.directoryOpen && actions.directoryOpen(); };
    if (open() && detailsChanged) {
        if (actions.sendLogin) actions.sendLogin();
    }
    if (!open() && (detailsChanged || directoryChanged)) {
        if (actions.connectAndGreet) actions.connectAndGreet(s.DirAddress, s.DirPort);
    }
    return true;
}

}  // namespace plx
