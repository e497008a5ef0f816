// What the Options dialog asks of the rest of the program: the directory follow-up of
// Close, the video driver dialogs and the audio test. Any callback left empty does nothing
// (a query left empty answers false).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace plx {

// The media state the dialog shows and changes: the audio quality, the test recording in
// the send queue, and the capture device.
struct OptionsMedia {
    std::int16_t& quality;
    bool& testMode;
    std::int16_t& writePos;
    std::int16_t& readPos;
    const std::int16_t& playbackState;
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

    // Audio test. inCall: a call's data connection is open.
    std::function<bool()> inCall;
    std::function<void()> resetTestBuffer;  // write and read positions back to slot 1
    std::function<void()> audioRecord;      // start audio capture into the test buffer
    std::function<void()> audioStop;        // stop audio capture
    std::function<void()> audioPlay;        // decompress and queue the recorded blocks
};

}  // namespace plx
