/*
 * Connects a capture window to the camera driver, reads the driver's name and starts capture. The
 * device flag is set first and cleared by whichever step fails, so one block at the end handles
 * both failures. Closing uses the window handle stored here.
 */
#include "media/capture_start.h"

#include <array>

namespace plx {

void startCapture(VideoState& video, PlxSurface* parent, std::intptr_t instance, CaptureStartPorts ports) {
    const EngineFunctions& e = ports.engine;
    video.captureDevice = true;
    video.captureWindow = e.PLXCreateCaptureWindow(parent);
    // Zero means no connection here, while PLXInitCapture below reports failure by a nonzero
    // result.
    if (e.PLXDriverConnect(video.captureWindow, 0) == 0) {
        e.PLXSetCapStatus(0);
        video.captureDevice = false;
    } else {
        // Blank-filled, since the name may come back padded; the 81st byte lies beyond the length
        // passed and ends the string. Trailing blanks are then trimmed.
        std::array<char, 81> name{};
        name.fill(' ');
        name[80] = '\0';
        e.PLXDriverGetName(video.captureWindow, name.data(), 80);
        std::string text(name.data());
        while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
        video.deviceName = text;
        e.PLXPreviewRate(video.captureWindow, 0);
        if (e.PLXInitCapture(instance, video.captureWindow) != 0) {
            video.captureDevice = false;
            ports.messages.showError(kDeviceInUseText);
        }
        // Also after a refused start: the engine is told capture is on, then the missing
        // device below turns the lamp and the sending flag off again.
        ports.indicators.setCamLamp(CallIndicators::CamLamp::On);
        video.sending = true;
        e.PLXSetCapStatus(1);
    }
    if (!video.captureDevice) {
        video.sending = false;
        ports.indicators.setCamLamp(CallIndicators::CamLamp::Missing);
        if (ports.disableVideoControls) ports.disableVideoControls();
    }
}

void closeCapture(const VideoState& video, EngineBinding& engine) {
    engine->PLXCloseCapture(video.captureWindow);
}

}  // namespace plx
