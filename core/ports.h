// Narrow interfaces through which modules ask the shell for visible effects; the windows
// implement them and tests put recorders in their place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// A ringing call shown outside the incoming-call window (a desktop notice); what the user
// chooses there comes back as the window's Yes and No.
class CallNotifier {
public:
    virtual ~CallNotifier() = default;
    virtual void ring(const std::string& name, const std::string& location) = 0;
    // Answered, declined, auto-declined, the window unloaded or the caller gone.
    virtual void withdraw() = 0;
};

// Data-connection state: media flows only while it is kDataOpen.
enum DataConnState : std::int16_t { kDataNone = 0, kDataRequested = 1, kDataOpen = 2 };
// States of the sound devices of the audio stream.
enum CaptureState : std::int16_t { kCaptureClosed = 1, kCaptureOpen = 2 };
enum PlaybackState : std::int16_t { kPlaybackClosed = 1, kPlaybackOpen = 3 };

// The Options dialog's audio test: a short recording made into the audio send queue while
// no call's data connection is open, and played back from there.
class AudioTest {
public:
    virtual ~AudioTest() = default;
    // Write and read positions back to the first slot.
    virtual void resetTestRecording() = 0;
    // Test mode on and the microphone opened: blocks stay queued, unsent, up to the last slot.
    virtual void recordTest() = 0;
    // Closes the microphone; test mode stays on until endTest.
    virtual void stopTest() = 0;
    // Plays the recording once; false, and nothing done, when nothing was recorded or
    // sound is already playing.
    virtual bool playTest() = 0;
    // Test mode off (the dialog unloads).
    virtual void endTest() = 0;
};

// Writes one data message to the current call's data connection; returns the bytes the
// connection took, 0 when nothing went out.
class DataSender {
public:
    virtual ~DataSender() = default;
    virtual std::int32_t send(std::string_view message) = 0;
};

// How the call's data connection drains, for a sender that follows the link: the bytes
// still waiting to leave (the program's buffer and the system's send queue), and every
// byte handed to the connection so far in this run (never reset, never wraps in practice).
class LinkQueue {
public:
    virtual ~LinkQueue() = default;
    virtual std::size_t queuedBytes() const = 0;
    virtual std::uint64_t bytesWritten() const = 0;
    // Speech messages handed to the connection so far: a sender of pictures keeps out of
    // their way.
    virtual std::uint64_t speechWritten() const { return 0; }
};

// Places a call: the text to call (address, host name or e-mail address) and the user-list
// index: 1 and up for a listed user, 0 for a typed text, negative after an e-mail look-up.
class CallPlacer {
public:
    virtual ~CallPlacer() = default;
    virtual void placeCall(const std::string& text, int index) = 0;
};

// What a call to an e-mail address needs from the directory client.
class EmailDirectory {
public:
    virtual ~EmailDirectory() = default;
    virtual bool directoryConnected() const = 0;
    virtual void lookUpEmail(const std::string& email) = 0;
};

// What the directory client reports back about an e-mail look-up.
class EmailAnswers {
public:
    virtual ~EmailAnswers() = default;
    // Only an answer to a look-up still waited for continues a call.
    virtual bool awaitingEmailAnswer() const = 0;
    virtual void emailResolved(const std::string& name, const std::string& location, const std::string& address) = 0;
    virtual void emailNotFound() = 0;
};

}  // namespace plx
