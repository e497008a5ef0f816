// What call control needs from the rest of the program, handed in by the application.
#pragma once

#include "app/activity_log.h"
#include "app/connections.h"
#include "app/ports.h"
#include "app/program_state.h"
#include "engine/engine_binding.h"
#include "platform/sound.h"

#include <functional>

namespace plx {

inline constexpr const char* kRingSound = "ringin.wav";
inline constexpr const char* kDisconnectSound = "discon.wav";

struct CallServices {
    Connections& net;
    ProgramState& state;
    ActivityLog& log;
    Messages& messages;
    CallIndicators& indicators;
    SoundPlayer& sound;
    EngineBinding& engine;
    ChatPort& chat;
    std::function<void()> hideConnectDialog;   // once a call is up
    std::function<void()> resetRateReadouts;   // the four call read-outs show "0.0"
};

// Writes one data message to the current call's data connection; returns the bytes the
// connection took, 0 when nothing went out.
class DataSender {
public:
    virtual ~DataSender() = default;
    virtual std::int32_t send(std::string_view message) = 0;
};

}  // namespace plx
