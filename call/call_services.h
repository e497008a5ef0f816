// What call control needs from the rest of the program, handed in by the shell: its own
// state, the settings, the connections, and narrow ports for what it shows and reports.
#pragma once

#include "call/call_state.h"
#include "core/activity_log.h"
#include "core/connections.h"
#include "core/data_counters.h"
#include "core/engine_binding.h"
#include "core/ports.h"
#include "core/settings.h"
#include "platform/sound.h"

#include <functional>
#include <optional>
#include <string>

namespace plx {

inline constexpr const char* kRingSound = "ringin.wav";
inline constexpr const char* kDisconnectSound = "discon.wav";

enum class CallSide { Answering, Calling };

// What call control tells the rest of the program about a call's data connection.
class CallEvents {
public:
    virtual ~CallEvents() = default;
    // The data connection is open: media and chat start afresh, the welcome line goes out.
    virtual void callUp(CallSide side) = 0;
    // The data connection closed: counters and queues are emptied.
    virtual void callDown() = 0;
};

struct ListedUser {
    std::string name, location;
};

struct CallServices {
    Connections& net;
    CallControlState& call;
    Settings& settings;
    MediaCounters& counters;
    ActivityLog& log;
    Messages& messages;
    CallIndicators& indicators;
    SoundPlayer& sound;
    EngineBinding& engine;
    ChatPort& chat;
    CallEvents& events;
    std::function<void()> hideConnectDialog;   // once a call is up
    std::function<void()> resetRateReadouts;   // the four call read-outs show "0.0"
    // Entry `index` (from 1) of the directory's user list, if there is one.
    std::function<std::optional<ListedUser>(int index)> listedUser;
};

}  // namespace plx
