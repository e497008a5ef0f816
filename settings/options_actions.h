// What the Options dialog asks of the rest of the program: the directory follow-up of
// Close, the video driver dialogs and the audio test. Any callback left empty does nothing
// (a query left empty answers false).
#pragma once

#include "core/ports.h"

#include <cstdint>
#include <functional>
#include <string>

namespace plx {

// The media state the dialog shows and changes: the audio quality and the capture device.
struct OptionsMedia {
    std::int16_t& quality;
    const bool& captureDevice;
    const std::string& deviceName;
};

struct OptionsActions {
    // Directory connection (ippServer).
    std::function<bool()> directoryOpen;
    std::function<void()> closeDirectory;
    // Log-in message with the current details, on the open connection.
    std::function<void()> sendLogin;
    // Connect to host:port; once open, send the notice request "INT<ET>".
    std::function<void(const std::string& host, int port)> connectAndGreet;

    // Video: the capture driver's own dialogs, and the capture-format check.
    std::function<void()> videoFormat;
    std::function<void()> videoSource;
    std::function<void()> checkCaptureFormat;
    // Black and white (true) or colour: asked when the dialog loads, set as soon as an
    // option is chosen (the engine keeps it).
    std::function<bool()> blackAndWhite;
    std::function<void(bool on)> setBlackAndWhite;

    // Audio test. inCall: a call's data connection is open. Without a test the buttons
    // only refuse during a call.
    std::function<bool()> inCall;
    AudioTest* audioTest = nullptr;
};

}  // namespace plx
