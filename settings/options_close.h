// The Close button's validation and take-back of the Options dialog, without the window.
#pragma once

#include "core/ports.h"
#include "settings/options_actions.h"
#include "core/settings.h"

#include <string>

namespace plx {

// The controls' contents as the user left them (texts in UTF-8, not trimmed).
struct OptionsEdits {
    std::string name, email, location, comment;
    std::string dirAddress;
    bool showOnList = true;
    bool autoAccept = false;
    bool sendWelcome = false;
    std::string welcomeMsg;
    std::string autoDecTime;
    bool saveWinPos = false;
    bool moveAllWin = true;
    bool rememberWin = true;
    bool openRouterPorts = true;
    bool onlyPrivate = false;
};

// What the dialog shows for the given settings.
OptionsEdits editsFromSettings(const Settings& settings);

// Validates and takes the edits back into the settings, then logs in again or reconnects to
// the directory when the published details or the directory address changed. Returns false
// (nothing taken back, the user told why) when the name or the e-mail address is too short.
bool takeBackOptions(const OptionsEdits& edits, Settings& settings, Messages& messages,
                     const OptionsActions& actions);

}  // namespace plx
