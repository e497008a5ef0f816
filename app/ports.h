// Narrow interfaces through which modules ask the shell for visible effects; the windows
// implement them and tests put recorders in their place.
#pragma once

#include <string>

namespace plx {

// The information and error message windows: modeless, return at once; a new message
// replaces the text of one still open.
class Messages {
public:
    virtual ~Messages() = default;
    virtual void showInformation(const std::string& text) = 0;
    virtual void showError(const std::string& text) = 0;
};

// Operations of the main window that call control and media use.
class CallIndicators {
public:
    enum class CamLamp { On, Off, Missing };
    virtual ~CallIndicators() = default;
    // Connected: lamp on, File Call and button 1 disabled, File Hangup and button 2 enabled;
    // not connected: the reverse and the lamp off.
    virtual void setCallStateLamps(bool connected) = 0;
    virtual void resetCallDuration() = 0;
    virtual void setLogoVisible(bool visible) = 0;
    virtual void clearVideoPicture() = 0;
    virtual void setMicLamp(bool on) = 0;
    virtual void setCamLamp(CamLamp state) = 0;
};

}  // namespace plx

namespace plx {

// The Text Chat window's operations that call set-up uses.
class ChatPort {
public:
    virtual ~ChatPort() = default;
    virtual void showChat() = 0;
    // Adds the text at the end of the conversation.
    virtual void appendToConversation(const std::string& text) = 0;
    // Queues a line to send, as if typed (not shown in the own conversation).
    virtual void queueLine(const std::string& line) = 0;
};

}  // namespace plx
