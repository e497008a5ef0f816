// Program-wide state of call control.
#pragma once

#include "core/ports.h"
#include "wire/wire_format.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace plx {


// Call state of an outgoing call, shown by the connection status window.
enum CallStateValue : std::int16_t {
    kCallIdle = 0,
    kCallEstablishing = 1,
    kCallRequesting = 2,
    kCallRefused = 3,
    kCallAccepted = 4,
    kCallBusy = 5,
    kCallCanceled = 6,
    kCallTimedOut = 7,
    kCallFailed = 8,
    kCallLookingUp = 9,
    kCallEmailNotFound = 10,
};

struct CallControlState {
    std::int16_t callState = kCallIdle;
    std::int16_t dataConnState = kDataNone;
    bool acceptedCall = false;          // an acceptance went out on ipdControl connection 1
    wire::ParsedRequest request;              // the last call request received
    std::string acceptedName, acceptedLocation, acceptedTime;  // from a full acceptance
    std::int16_t statusSeconds = 0;     // connection status window ticks
    std::int16_t incomingSeconds = 0;   // incoming-call window ticks
    // The e-mail address the user called, kept for the peer's pinned key; empty for a call
    // by address.
    std::string calledEmail;
    // When the caller's data connection was asked for: its connect time is the round trip
    // the wait for the handshake's answer is measured from.
    std::chrono::steady_clock::time_point dataConnectStart{};
};

// A call's data connection is asked for or open: media and chat flow on the main tick.
inline bool hasTickWork(const CallControlState& call) { return call.dataConnState != kDataNone; }

// Status text of a call state; nullptr for a state without one.
const char* callStateText(int state);
// States that leave the status window waiting for "OK".
bool isFinalCallState(int state);

}  // namespace plx
