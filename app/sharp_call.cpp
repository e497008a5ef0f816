#include "app/sharp_call.h"

#include "platform/log_categories.h"
#include "wire/sharp_video_format.h"

#include <algorithm>
#include <chrono>

namespace plx {

namespace {
std::chrono::milliseconds monotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}
constexpr int kLowestCeiling = 100, kHighestCeiling = 8000;
}  // namespace

int sharpCeilingKbps(const Settings& settings) { return std::clamp<int>(settings.MaxKbps, kLowestCeiling, kHighestCeiling); }

SharpCall::SharpCall(DataLink& link, const EngineFunctions& engine, MediaState& media, const Settings& settings,
                     CallIndicators& indicators, SharpCallWindows windows)
    : link_(link),
      settings_(settings),
      windows_(std::move(windows)),
      send_(media.video, media.counters, media.audio, SharpSendPorts{engine, link, link, &monotonicMs}),
      receive_(media.counters, SharpReceivePorts{engine, link, indicators, nullptr, &monotonicMs}) {
    link_.setExtensionSink(wire::kSharpVideo, PLX_CAP_SHARP_VIDEO, [this](std::string_view p) { receive_.receive(p); });
    link_.setExtensionSink(wire::kKeyframeAsk, PLX_CAP_SHARP_VIDEO, [this](std::string_view p) {
        if (wire::parseKeyframeAsk(p)) send_.keyframeAsked();
    });
}

void SharpCall::follow(bool dataConnectionOpen) {
    const bool now = dataConnectionOpen && link_.agreed(PLX_CAP_SHARP_VIDEO);
    if (now == active_) return;
    active_ = now;
    qCInfo(plxVideo, "parlix20: the larger picture %s", now ? "starts" : "ends");
    if (now) {
        send_.start(sharpCeilingKbps(settings_));
    } else {
        send_.stop();
        receive_.reset();
    }
    if (windows_.mainLarger) windows_.mainLarger(now);
    if (windows_.selfLarger) windows_.selfLarger(now);
}

bool SharpCall::sendStep() {
    if (!active_) return false;
    send_.step();
    return true;
}

}  // namespace plx
