/*
 * Turns call states into display text and tells which of them end a call attempt with a result to
 * confirm.
 */
#include "call/call_state.h"

namespace plx {

const char* callStateText(int state) {
    switch (state) {
    case kCallEstablishing: return "Establishing Connection...";
    case kCallRequesting: return "Connection Made...Requesting";
    case kCallRefused: return "Connection Response is NO";
    case kCallAccepted: return "Connection Response is YES";
    case kCallBusy: return "Busy";
    case kCallCanceled: return "Connection Canceled";
    case kCallTimedOut: return "Connection Timed Out";
    case kCallFailed: return "Connection Failed";
    case kCallLookingUp: return "Looking up Email Address";
    case kCallEmailNotFound: return "Email address not found";
    // kCallIdle ends up here as well, so a caller has to test for nullptr before making a string
    // of the result.
    default: return nullptr;
    }
}

bool isFinalCallState(int state) {
    return state == kCallRefused || state == kCallBusy || state == kCallTimedOut || state == kCallFailed ||
           state == kCallEmailNotFound;
}

}  // namespace plx
