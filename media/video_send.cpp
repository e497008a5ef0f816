#include "media/video_send.h"

#include "wire/wire_format.h"

namespace plx {

namespace {
void addWrapping(std::int32_t& counter, std::uint32_t amount) {
    counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + amount);
}
}  // namespace

VideoSend::Frames* VideoSend::allocateFrames() {
    auto* frames = static_cast<Frames*>(std::calloc(1, sizeof(Frames)));
    if (!frames) throw std::bad_alloc();
    return frames;
}

VideoSend::VideoSend(VideoState& video, MediaCounters& counters, const AudioStreamState& audio, VideoSendPorts ports)
    : video_(video),
      counters_(counters),
      audio_(audio),
      ports_(std::move(ports)),
      frames_(allocateFrames()),
      frame_(frames_->frame),
      reference_(frames_->reference),
      result_(frames_->result),
      difference_(frames_->difference),
      encoded_(frames_->encoded) {
    message_.reserve(wire::kHeaderLength + static_cast<std::size_t>(kVideoFrameBytes) + wire::kDataTerminator.size());
}

void VideoSend::grabStep() {
    // Audio goes first: no new frame while compressed speech waits to be sent.
    if (video_.sending && video_.captureDevice && audio_.writePos == audio_.readPos)
        grabAnswered(ports_.engine.PLXGrabFrameNoStop(video_.captureWindow));
}

void VideoSend::grabAnswered(std::int32_t answer, bool always) {
    // Other negative answers say nothing about the camera.
    const bool missing = answer == PLX_CAMERA_MISSING || (answer < 0 && video_.cameraMissing);
    if (missing == video_.cameraMissing && !always) return;
    video_.cameraMissing = missing;
    ports_.indicators.setCamLamp(missing ? CallIndicators::CamLamp::Missing : CallIndicators::CamLamp::On);
    if (ports_.selfViewStill) ports_.selfViewStill(missing);
}

void VideoSend::sendStep() {
    if (!video_.sending || !video_.captureDevice || video_.cameraMissing) return;
    const std::int32_t n = frameCheck();
    if (n > 0) encodeAndSend(n);
}

std::int32_t VideoSend::frameCheck() {
    frameBytes_ = 0;
    // Nothing to fetch from a camera that is gone: an empty fetch would read as a wrong format.
    if (!video_.captureDevice || video_.cameraMissing) return 0;
    const std::int32_t number = ports_.engine.PLXGetFrameNum();
    if (number == video_.lastFrameNumber) return 0;
    video_.lastFrameNumber = number;
    const std::int32_t n = ports_.engine.PLXGetFrame(1, frame_.data(), kVideoFrameBytes);
    // A count beyond the buffer is no more usable than none.
    if (n <= 0 || n > kVideoFrameBytes) {
        if (ports_.videoOff) ports_.videoOff();
        video_.sending = false;
        // Raised first: confirming the message opens the driver's format dialog.
        video_.formatFollowUp = true;
        ports_.messages.showInformation(kVideoFormatText);
        return 0;
    }
    frameBytes_ = n;
    return n;
}

void VideoSend::encodeAndSend(std::int32_t n) {
    const EngineFunctions& e = ports_.engine;
    std::int32_t size = 0;
    if (!video_.fullFrameRequest) {
        ++video_.differenceCounter;
        if (video_.differenceCounter >= kLowThresholdEvery) {
            video_.threshold = kLowThreshold;
            video_.differenceCounter = 0;
        } else {
            video_.threshold = kNormalThreshold;
        }
        e.PLXDeltaFrame(reference_.data(), frame_.data(), n, video_.threshold, difference_.data());
        if (e.PLXEncodeDeltaFrame(n, difference_.data(), &size, encoded_.data()) == 0 || !encodedSizeFits(size)) {
            buildMessage(wire::kVideoRaw, frame_.data(), n);
            e.PLXCopyBuffer(frame_.data(), n, result_.data());
        } else {
            buildMessage(wire::kVideoDelta, encoded_.data(), size);
            e.PLXApplyDelta(reference_.data(), difference_.data(), n, result_.data());
        }
    } else {
        if (e.PLXEncodeFullFrame(n, frame_.data(), &size, encoded_.data()) == 0 || !encodedSizeFits(size))
            buildMessage(wire::kVideoRaw, frame_.data(), n);
        else
            buildMessage(wire::kVideoFull, encoded_.data(), size);
        e.PLXCopyBuffer(frame_.data(), n, result_.data());
        // Lowered even if the send fails: later frames go as differences.
        video_.fullFrameRequest = false;
    }
    if (ports_.sender.send(message_) > 0) {
        addWrapping(counters_.framesSent, 1);
        e.PLXCopyBuffer(result_.data(), n, reference_.data());
    }
    // Otherwise the frame is dropped and the next difference is taken against the last
    // frame that went out.
}

void VideoSend::buildMessage(std::string_view code, const std::uint8_t* payload, std::int32_t size) {
    wire::startDataMessage(message_, code, static_cast<std::size_t>(size));
    const std::size_t at = message_.size();
    message_.resize(at + static_cast<std::size_t>(size));
    ports_.engine.PLXLongtoString(payload, size, message_.data() + at);
    wire::endDataMessage(message_);
}

}  // namespace plx
