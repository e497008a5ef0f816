// Program-wide state of call control.
#pragma once

#include <cstdint>
#include <string>

namespace plx {

// Data-connection state: media flows only while it is kOpen.
enum DataConnState : std::int16_t { kDataNone = 0, kDataRequested = 1, kDataOpen = 2 };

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

struct ParsedRequest {
    std::string code;
    int separators = 0;
    std::string name, location, time;
};

struct CallControlState {
    std::int16_t callState = kCallIdle;
    std::int16_t dataConnState = kDataNone;
    bool acceptedCall = false;          // an acceptance went out on ipdControl connection 1
    ParsedRequest request;              // the last call request received
    std::string acceptedName, acceptedLocation, acceptedTime;  // from a full acceptance
    std::string localAddress;           // own address from the self look-up
    std::string blockedPrefix = "203.0.113";
    std::int16_t statusSeconds = 0;     // connection status window ticks
    std::int16_t incomingSeconds = 0;   // incoming-call window ticks
};

}  // namespace plx
