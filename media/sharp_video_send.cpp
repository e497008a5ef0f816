#include "media/sharp_video_send.h"

#include "platform/log_categories.h"
#include "wire/sharp_video_format.h"

#include <algorithm>

namespace plx {

namespace {
constexpr std::size_t kKeyframeMs = 150;
constexpr std::size_t kSmallestKeyframe = 8000;
constexpr int kKeyframeTries = 3;
constexpr std::size_t kLargestPicture = std::size_t(wire::kSharpLarge.width) * wire::kSharpLarge.height * 3;

void addWrapping(std::int32_t& counter, std::uint32_t amount) {
    counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + amount);
}
}  // namespace

void halvePicture(const std::uint8_t* rgb, int width, int height, std::uint8_t* out) {
    const std::size_t line = std::size_t(width) * 3;
    for (int y = 0; y + 1 < height; y += 2) {
        const std::uint8_t* a = rgb + std::size_t(y) * line;
        const std::uint8_t* b = a + line;
        for (int x = 0; x + 1 < width; x += 2, a += 6, b += 6)
            for (int c = 0; c < 3; ++c) *out++ = std::uint8_t((a[c] + a[c + 3] + b[c] + b[c + 3] + 2) / 4);
    }
}

SharpVideoSend::SharpVideoSend(VideoState& video, MediaCounters& counters, const AudioStreamState& audio,
                               SharpSendPorts ports)
    : video_(video), counters_(counters), audio_(audio), ports_(std::move(ports)) {}

SharpVideoSend::~SharpVideoSend() { closeEncoder(); }

void SharpVideoSend::start(int ceilingKbps) {
    stop();
    rate_ = VideoRate(ceilingKbps);
    running_ = true;
    keyNext_ = true;
    frameNumber_ = 0;
    picture_.resize(kLargestPicture);
    halved_.resize(kLargestPicture / 4);
    coded_.resize(wire::kSharpFrameMaxBytes);
    ports_.engine.PLXLargeCapture(1);
}

void SharpVideoSend::stop() {
    if (!running_) return;
    running_ = false;
    closeEncoder();
    ports_.engine.PLXLargeCapture(0);
    // Not needed between calls: a call without the larger picture keeps no such memory.
    std::vector<std::uint8_t>().swap(picture_);
    std::vector<std::uint8_t>().swap(halved_);
    std::vector<std::uint8_t>().swap(coded_);
}

void SharpVideoSend::closeEncoder() {
    if (encoder_ != 0) ports_.engine.PLXVp8EncoderClose(encoder_);
    encoder_ = 0;
    encoderSize_ = {0, 0};
}

bool SharpVideoSend::ensureEncoder(const wire::SharpSize& size) {
    const VideoMode& mode = rate_.mode();
    if (encoder_ != 0 && encoderSize_ == size) {
        if (encoderKbps_ != rate_.targetKbps() || encoderFps_ != mode.fps) {
            ports_.engine.PLXVp8EncoderRate(encoder_, rate_.targetKbps(), std::int16_t(mode.fps));
            encoderKbps_ = rate_.targetKbps();
            encoderFps_ = mode.fps;
        }
        return true;
    }
    closeEncoder();
    qCDebug(plxVideo, "parlix20: larger picture now %dx%d at %d fps, %d kbit/s (link %d kbit/s)", size.width,
            size.height, mode.fps, rate_.targetKbps(), rate_.linkKbps());
    encoder_ = ports_.engine.PLXVp8EncoderOpen(std::int16_t(size.width), std::int16_t(size.height),
                                               rate_.targetKbps(), std::int16_t(mode.fps));
    if (encoder_ == 0) return false;
    encoderSize_ = size;
    encoderKbps_ = rate_.targetKbps();
    encoderFps_ = mode.fps;
    keyNext_ = true;  // a new size starts from a keyframe
    return true;
}

void SharpVideoSend::step() {
    if (!running_) return;
    const std::chrono::milliseconds now = ports_.clock();
    const std::size_t queued = ports_.link.queuedBytes();
    rate_.sample(queued, ports_.link.bytesWritten(), now);
    if (const std::uint64_t speech = ports_.link.speechWritten(); speech != speechSeen_) {
        speechSeen_ = speech;
        rate_.speechSent(now);
    }
    if (now - lastRateLog_ >= std::chrono::seconds(1)) {
        lastRateLog_ = now;
        qCDebug(plxVideo, "parlix20: larger picture rate %d kbit/s, %dx%d at %d fps, link %d kbit/s, busy %d kbit/s, speech every %d ms",
                rate_.targetKbps(), rate_.mode().size.width, rate_.mode().size.height, rate_.mode().fps, rate_.linkKbps(),
                rate_.busyKbps(), int(rate_.speechPeriod().count()));
    }
    if (!video_.sending || !video_.captureDevice || video_.cameraMissing) return;
    // Speech first, as for the plain frames: nothing new while compressed speech waits.
    if (audio_.writePos != audio_.readPos) return;
    std::int16_t width = 0, height = 0;
    const std::int32_t n = ports_.engine.PLXLargeFrame(picture_.data(), std::int32_t(picture_.size()), &width, &height);
    if (n <= 0 || !wire::isSharpSize(width, height) || std::size_t(n) != std::size_t(width) * height * 3) return;
    if (!rate_.mayCode(queued, now)) return;  // this picture is skipped; a later one goes

    const wire::SharpSize wanted = rate_.mode().size;
    const std::uint8_t* picture = picture_.data();
    wire::SharpSize size{width, height};
    if (wanted == wire::kSharpSmall && size == wire::kSharpLarge) {
        halvePicture(picture, width, height, halved_.data());
        picture = halved_.data();
        size = wire::kSharpSmall;
    }
    if (!ensureEncoder(size)) return;
    std::int16_t key = 0;
    const auto timeMs = static_cast<std::uint32_t>(now.count());
    // A keyframe must not fill the queue on its own: one that would take more than
    // kKeyframeMs to drain at the link's rate (or the target's, before the link was measured)
    // is dropped, and the coder, which counted it, makes the next one smaller. After a few
    // such drops the next one goes whatever its size, so a picture always comes.
    std::size_t most = coded_.size();
    if (keyNext_ && keyframeDrops_ < kKeyframeTries) {
        const int kbps = rate_.linkKbps() > 0 ? rate_.linkKbps() : rate_.targetKbps();
        most = std::clamp<std::size_t>(std::size_t(kbps) * 1000 / 8 * kKeyframeMs / 1000, kSmallestKeyframe,
                                       coded_.size());
    }
    const std::int32_t codedBytes =
        ports_.engine.PLXVp8Encode(encoder_, picture, size.width * size.height * 3, timeMs, keyNext_ ? 1 : 0,
                                   coded_.data(), std::int32_t(most), &key);
    if (codedBytes <= 0 || std::size_t(codedBytes) > coded_.size()) {
        if (keyNext_) ++keyframeDrops_;
        return;
    }
    if (key != 0) keyframeDrops_ = 0;
    if (!wire::buildSharpFrame(message_, {key != 0, frameNumber_, size.width, size.height, timeMs},
                               {coded_.data(), std::size_t(codedBytes)})) {
        return;
    }
    rate_.coded(now);
    if (ports_.sender.send(message_) > 0) {
        ++frameNumber_;
        addWrapping(counters_.framesSent, 1);
        if (key != 0) keyNext_ = false;
    } else {
        keyNext_ = true;  // the coder moved on from a picture the peer never got
    }
}

void SharpVideoSend::keyframeAsked() {
    if (!running_) return;
    const std::chrono::milliseconds now = ports_.clock();
    if (now - lastAskedKey_ < kKeyAskGap) return;
    lastAskedKey_ = now;
    keyNext_ = true;
}

}  // namespace plx
