// The larger picture in a call whose copies both agreed it: the shell's wiring of its
// sender and receiver to the data link (extension sinks of "VP8" and "VKR"), and what the
// windows do when such a call starts and ends (the larger layout of the main window and
// the Self View). The plain frames' path (media/video_send.h) runs whenever this does not.
#pragma once

#include "call/data_link.h"
#include "core/engine_binding.h"
#include "core/settings.h"
#include "media/media_state.h"
#include "media/sharp_video_receive.h"
#include "media/sharp_video_send.h"

#include <functional>

namespace plx {

struct SharpCallWindows {
    std::function<void(bool on)> mainLarger;  // FrmMain::setSharpPicture
    std::function<void(bool on)> selfLarger;  // FrmSelf::setLarge
};

class SharpCall {
public:
    SharpCall(DataLink& link, const EngineFunctions& engine, MediaState& media, const Settings& settings,
              CallIndicators& indicators, SharpCallWindows windows);

    // The shell offers the larger picture only with an engine that has its functions.
    static bool offered(const EngineFunctions& engine) { return hasSharpVideo(engine); }
    // Last step of a tick while the data connection is open: true when this call carries
    // the larger picture (and this step sent it), false when the plain frames go instead.
    bool sendStep();
    // Every tick: notices a call that started or ended with the larger picture.
    void follow(bool dataConnectionOpen);
    bool active() const { return active_; }

    const SharpVideoSend& sender() const { return send_; }
    const SharpVideoReceive& receiver() const { return receive_; }

private:
    DataLink& link_;
    const Settings& settings_;
    SharpCallWindows windows_;
    SharpVideoSend send_;
    SharpVideoReceive receive_;
    bool active_ = false;
};

// The ceiling of the larger picture's rate from [Video] MaxKbps, kept within what the
// path can use.
int sharpCeilingKbps(const Settings& settings);

}  // namespace plx
