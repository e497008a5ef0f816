/*
 * Drives the camera lamp, toolbar button, engine capture state and sending flag together when
 * video is switched.
 */
#include "media/video_toggle.h"

#include "media/video_send.h"

namespace plx {

void videoOn(VideoState& video, VideoSend& sender, const VideoTogglePorts& ports) {
    const std::int32_t answer = ports.engine.PLXGrabFrameNoStop(video.captureWindow);
    // The camera lamp on, or missing while the camera is gone.
    sender.grabAnswered(answer, true);
    ports.engine.PLXPreviewRate(video.captureWindow, 0);
    if (ports.showButton) ports.showButton(true);
    ports.engine.PLXSetCapStatus(1);
    // Set before frameCheck, which clears it again when the frame format is wrong; set afterwards,
    // it would undo that switch-off.
    video.sending = true;
    sender.frameCheck();
}

void videoOff(VideoState& video, const VideoTogglePorts& ports) {
    ports.indicators.setCamLamp(CallIndicators::CamLamp::Off);
    if (ports.showButton) ports.showButton(false);
    ports.engine.PLXPreviewRate(video.captureWindow, 0);
    ports.engine.PLXSetCapStatus(0);
    video.sending = false;
}

}  // namespace plx
