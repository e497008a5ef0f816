#include "media/jitter_buffer.h"

#include <algorithm>
#include <cmath>

namespace plx {

namespace {
constexpr double kSamplesPerMs = kWidebandRate / 1000.0;
constexpr double kLevelGain = 1.0 / 8;  // smoothing of the held sound over pulls
// Near the target nothing is fitted: the held sound moves by a whole frame at every arrival
// and every pull. The band is a frame and a half wide, so a shrink never calls for a
// stretch: up to half a frame above the goal, a frame below.
constexpr double kDeadBandMs = kWidebandFrameMs;
constexpr double kShrinkAboveMs = kWidebandFrameMs / 2;
// A frame's length changes by a quarter of the distance to the target, within the caps.
constexpr double kFitGain = 0.25;
}  // namespace

JitterBuffer::JitterBuffer(Fit fit, double pullAheadMs) : fit_(std::move(fit)), pullAhead_(pullAheadMs), target_(kMinTargetMs + pullAheadMs) { out_.reserve(2 * kWidebandFrameSamples); }

void JitterBuffer::reset() {
    held_.clear();
    haveSequence_ = haveTimestamp_ = false;
    playing_ = playedAny_ = false;
    standInRow_ = 0;
    havePlayedTimestamp_ = false;
    transits_.clear();
    quickest_ = 0;
    target_ = kMinTargetMs + pullAhead_;
    meanLateness_ = 0;
    level_ = 0;
    next_ = 0;
    counters_ = {};
    decoder_.restart();
}

std::int64_t JitterBuffer::unwrap(std::uint16_t sequence) {
    if (!haveSequence_) {
        haveSequence_ = true;
        lastSequence_ = sequence;
        lastWire_ = sequence;
        next_ = sequence;
        return lastSequence_;
    }
    const std::int64_t at = lastSequence_ + static_cast<std::int16_t>(static_cast<std::uint16_t>(sequence - lastWire_));
    if (at > lastSequence_) {
        lastSequence_ = at;
        lastWire_ = sequence;
    }
    return at;
}

std::int64_t JitterBuffer::unwrapTimestamp(std::uint32_t timestamp) {
    if (!haveTimestamp_) {
        haveTimestamp_ = true;
        lastTimestamp_ = timestamp;
        lastWireTimestamp_ = timestamp;
        return lastTimestamp_;
    }
    const std::int64_t at =
        lastTimestamp_ + static_cast<std::int32_t>(static_cast<std::uint32_t>(timestamp - lastWireTimestamp_));
    if (at > lastTimestamp_) {
        lastTimestamp_ = at;
        lastWireTimestamp_ = timestamp;
    }
    return at;
}

void JitterBuffer::noteArrival(std::int64_t nowMs, double timestampMs) {
    transits_.push_back(static_cast<double>(nowMs) - timestampMs);
    while (transits_.size() > kWindowFrames) transits_.pop_front();
    updateTarget();
}

void JitterBuffer::updateTarget() {
    if (transits_.empty()) return;
    std::vector<double> t(transits_.begin(), transits_.end());
    const double quickest = *std::min_element(t.begin(), t.end());
    quickest_ = quickest;
    // Rounded up: of the few arrivals a stream starts with, the later one counts.
    const auto at = t.begin() + static_cast<std::ptrdiff_t>(std::ceil(kPercentile * static_cast<double>(t.size() - 1)));
    std::nth_element(t.begin(), at, t.end());
    target_ = std::clamp(*at - quickest + kWidebandFrameMs + pullAhead_, kMinTargetMs + pullAhead_, kMaxTargetMs);
    double sum = 0;
    for (double v : transits_) sum += v - quickest;
    meanLateness_ = sum / static_cast<double>(transits_.size());
}

void JitterBuffer::push(const wire::WidebandFrame& frame, std::int64_t nowMs) {
    const std::int64_t sequence = unwrap(frame.sequence);
    const double timestampMs = static_cast<double>(unwrapTimestamp(frame.timestamp)) / kSamplesPerMs;
    noteArrival(nowMs, timestampMs);
    const std::span<const std::uint8_t> packet(reinterpret_cast<const std::uint8_t*>(frame.packet.data()),
                                               frame.packet.size());
    if (!WidebandDecoder::isOneFrame(packet)) {
        ++counters_.refused;
        return;
    }
    if (playedAny_ && sequence < next_) {
        ++counters_.late;
        return;
    }
    if (held_.count(sequence)) {
        ++counters_.duplicates;
        return;
    }
    if (playing_ && sequence - next_ >= kMaxHeldFrames) {
        // Far ahead of what plays: the talker's stream started over.
        held_.clear();
        playing_ = false;
    }
    Held& h = held_[sequence];
    h.packet.assign(packet.begin(), packet.end());
    h.timestampMs = timestampMs;
    while (held_.size() > static_cast<std::size_t>(kMaxHeldFrames)) held_.erase(held_.begin());
}

double JitterBuffer::levelGoal() const {
    return std::max<double>(kWidebandFrameMs, target_ - meanLateness_ - pullAhead_);
}

double JitterBuffer::heldMs() const {
    if (held_.empty()) return 0;
    return static_cast<double>(held_.size()) * kWidebandFrameMs;
}

bool JitterBuffer::startDue(std::int64_t nowMs) const {
    if (held_.empty()) return false;
    // The target counts the frame a pull takes; the wait is the rest of it.
    const double due = held_.begin()->second.timestampMs + quickest_ + target_ - kWidebandFrameMs;
    return static_cast<double>(nowMs) >= due;
}

bool JitterBuffer::startsSpurt(std::int64_t sequence, const Held& held) const {
    if (!havePlayedTimestamp_) return false;
    const double runsOnTo = playedTimestampMs_ + static_cast<double>(sequence - playedSequence_) * kWidebandFrameMs;
    return held.timestampMs > runsOnTo + kWidebandFrameMs / 2.0;
}

bool JitterBuffer::standIn(std::span<std::int16_t, kWidebandFrameSamples> frame) {
    if (standInRow_ >= kMaxStandInFrames) return false;
    decoder_.conceal(frame);
    ++counters_.concealed;
    ++standInRow_;
    // A ramp from the gain the last stand-in ended on down to this one's.
    const auto gainAfter = [](int frames) {
        return std::clamp(1.0 - static_cast<double>(frames - kFullStandInFrames) / kFadeStandInFrames, 0.0, 1.0);
    };
    const double from = gainAfter(standInRow_ - 1), to = gainAfter(standInRow_);
    if (from < 1.0 || to < 1.0) {
        for (int i = 0; i < kWidebandFrameSamples; ++i) {
            const double g = from + (to - from) * (i + 1) / kWidebandFrameSamples;
            frame[static_cast<std::size_t>(i)] =
                static_cast<std::int16_t>(std::lround(frame[static_cast<std::size_t>(i)] * g));
        }
    }
    return true;
}

bool JitterBuffer::takeNext(std::span<std::int16_t, kWidebandFrameSamples> frame) {
    const auto due = held_.find(next_);
    if (due != held_.end()) {
        // The talker paused while the stand-in played: the new spurt waits its target.
        if (standInRow_ > 0 && startsSpurt(due->first, due->second)) {
            playing_ = false;
            return false;
        }
        if (!decoder_.decode(std::span<const std::uint8_t>(due->second.packet), frame)) {
            ++counters_.refused;
            decoder_.conceal(frame);
        }
        havePlayedTimestamp_ = true;
        playedSequence_ = due->first;
        playedTimestampMs_ = due->second.timestampMs;
        held_.erase(due);
        standInRow_ = 0;
    } else if (!held_.empty()) {
        // Lost, or later than its turn: what comes after it is already here. The stand-ins
        // played while nothing was here took the places of the first missing frames.
        const std::int64_t covered = std::min<std::int64_t>(standInRow_, held_.begin()->first - next_);
        if (covered > 0) {
            next_ += covered;
            standInRow_ = 0;
            return takeNext(frame);
        }
        if (held_.begin()->first == next_ + 1) {
            decoder_.recover(held_.begin()->second.packet, frame);
            ++counters_.recovered;
        } else {
            decoder_.conceal(frame);
            ++counters_.concealed;
        }
        standInRow_ = 0;
    } else {
        // Nothing here: the frame due is late. It keeps its turn.
        if (standIn(frame)) return true;
        playing_ = false;  // the talker went silent, or the link did for long
        return false;
    }
    ++next_;
    return true;
}

int JitterBuffer::wantedChange(int blockSamples) const {
    const double off = level_ - levelGoal();
    // The smoothed level lags: no shrinking once what is held now is down to the goal.
    if (off > kShrinkAboveMs &&
        heldMs() + static_cast<double>(blockSamples) / kSamplesPerMs > levelGoal() + kShrinkAboveMs) {
        const int cap = blockSamples * (off > kFastShrinkMs ? kMaxFastShrinkSamples : kMaxFitSamples) /
                        kWidebandFrameSamples;
        return -std::min(cap, static_cast<int>(off * kFitGain * kSamplesPerMs));
    }
    if (off < -kDeadBandMs) return std::min(kMaxFitSamples, static_cast<int>(-off * kFitGain * kSamplesPerMs));
    return 0;
}

std::span<const std::int16_t> JitterBuffer::pull(std::int64_t nowMs) {
    out_.clear();
    if (!playing_) {
        if (!startDue(nowMs)) return {};
        playing_ = true;
        playedAny_ = true;
        ++counters_.streams;
        next_ = held_.begin()->first;
        standInRow_ = 0;
        level_ = heldMs();
    } else {
        // While a stand-in plays nothing is held, yet the delay grows: the level waits.
        if (!held_.empty()) level_ += (heldMs() - level_) * kLevelGain;
    }
    std::array<std::int16_t, kWidebandFrameSamples> frame{};
    if (!takeNext(frame)) return {};
    out_.assign(frame.begin(), frame.end());
    if (!fit_ || wantedChange(kWidebandFrameSamples) == 0) return out_;
    // Whole pitch periods are left out or repeated: a shrink takes the frames after this
    // one too while they are here, so that a low voice's periods fit into the block.
    if (wantedChange(kWidebandFrameSamples) < 0) {
        for (int more = 1; more < kFitFrames && held_.count(next_) && heldMs() > levelGoal() + kShrinkAboveMs; ++more) {
            takeNext(frame);
            out_.insert(out_.end(), frame.begin(), frame.end());
        }
    }
    const int block = static_cast<int>(out_.size());
    const int change = wantedChange(block);
    std::vector<std::int16_t> fitted = fit_(out_, change, std::abs(change));
    if (!fitted.empty() && static_cast<int>(fitted.size()) != block) {
        (static_cast<int>(fitted.size()) < block ? counters_.shrunk : counters_.stretched) += 1;
        out_ = std::move(fitted);
    }
    return out_;
}

}  // namespace plx
