// What the windows show of the current call's privacy, and the port through which call
// control tells them. The shell fans it out to the main window, Text Chat and the
// connection status window.
#pragma once

#include <string>

namespace plx {

struct CallPrivacy {
    enum class State {
        None,        // no call
        Agreeing,    // the handshake is under way: nothing goes out yet
        Private,     // sealed both ways; code is what both screens show
        NotPrivate,  // a plain call: the peer did not answer the offer
    };
    State state = State::None;
    std::string code;         // "123 456" while Private
    bool verified = false;    // the user marked this peer's key as checked
    bool downgraded = false;  // NotPrivate although this peer took part in a handshake before
};

// The caption the windows use for a state.
inline const char* privacyCaption(const CallPrivacy& p) {
    switch (p.state) {
    case CallPrivacy::State::Agreeing: return "Making the call private...";
    case CallPrivacy::State::Private: return p.verified ? "Private call (verified)" : "Private call";
    case CallPrivacy::State::NotPrivate: return p.downgraded ? "Not private (was private before)" : "Not private";
    case CallPrivacy::State::None: break;
    }
    return "";
}

class PrivacyDisplay {
public:
    virtual ~PrivacyDisplay() = default;
    virtual void showPrivacy(const CallPrivacy& privacy) = 0;
};

}  // namespace plx
