// How a call ends: hang-up on either side, and the clean-up whenever a data connection closes.
#pragma once

#include "call/call_services.h"

#include <string>

namespace plx {

class Teardown {
public:
    explicit Teardown(CallServices& services) : s_(services) {}
    // Answering side's close if ipdPlx connection 1 is open, else caller's close, else nothing.
    void hangUp();
    // Closes ipdPlx connection n, then ipdControl connection n.
    void answererClose(int connection);
    // Closes ippClient, then ippControl.
    void callerClose();
    // A data connection closed (either side, any cause): back to idle.
    void cleanUp(const std::string& remoteAddress);

private:
    CallServices& s_;
};

}  // namespace plx
