#include "media/audio_stream.h"

#include "core/ports.h"
#include "media/audio_volume.h"
#include "wire/wire_format.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

namespace plx {

namespace {

// The library reads counts and modes from their low 16 bits.
std::int32_t low16(std::int32_t v) { return static_cast<std::int16_t>(v & 0xFFFF); }

constexpr double kSamplesPerMs = 8.0;  // one byte per sample, 8000 a second

}  // namespace

std::int64_t AudioStream::steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

AudioStream::AudioStream(AudioStreamState& audio, AudioBinding& library, DataSender& sender,
                         const std::int16_t& dataConnState, const Settings& settings, Clock clock)
    : audio_(audio), library_(library), sender_(sender), dataConnState_(dataConnState), settings_(settings),
      clock_(std::move(clock)), callWasUp_(dataConnState == kDataOpen) {}

void AudioStream::preparePlayback() {
    const bool up = dataConnState_ == kDataOpen;
    const bool callStarted = up && !callWasUp_;
    callWasUp_ = up;
    if (!callStarted || audio_.playbackState != kPlaybackClosed) return;
    if (library_->PLXStatusAudioOut(audio_.playbackHandle) > 0) return;
    std::int32_t handle = 0;
    if (library_->PLXInitAudioOut(0, 0, &handle) == 0) library_->PLXCloseAudioOut(handle);
}

std::int16_t AudioStream::playbackState() {
    preparePlayback();
    const std::int16_t before = audio_.playbackState;
    audio_.playbackState = library_->PLXStatusAudioOut(audio_.playbackHandle) > 0 ? kPlaybackOpen : kPlaybackClosed;
    if (before == kPlaybackOpen && audio_.playbackState == kPlaybackClosed)
        pacer_.deviceClosed(clock_(), audio_.playbackCount > 0);
    return audio_.playbackState;
}

void AudioStream::captureStep() { tookBlock_ = takeBlock(); }

void AudioStream::sendStep() { sentBlock_ = sendBlock(); }

void AudioStream::blockRecorded(bool send) {
    if (!tookBlock_) tookBlock_ = takeBlock();
    if (send && !sentBlock_) sentBlock_ = sendBlock();
}

bool AudioStream::takeBlock() {
    if (library_->PLXStatusAudioIn(audio_.captureHandle) <= 0) return false;
    const std::int32_t recorded =
        std::min<std::int32_t>(library_->PLXGetAudioIn(captureBuffer_.data()), PLX_AUDIO_BLOCK_BYTES);
    if (recorded > 0) {
        applyVolume(captureBuffer_.data(), static_cast<std::size_t>(recorded), settings_.MicVolume);
        AudioSlot& slot = audio_.sendQueue[static_cast<std::size_t>(audio_.writePos - 1)];
        slot.count = library_->PLXCompressAudioGSM(captureBuffer_.data(), low16(recorded), audio_.quality,
                                                   slot.data.data());
        if (++audio_.writePos > kSendQueueSlots)
            // The audio test records one queue's worth and stops at its end.
            audio_.writePos = audio_.testMode ? kSendQueueSlots : 1;
    }
    if (dataConnState_ != kDataOpen && !audio_.testMode) audio_.resetSendQueue();
    if (audio_.testMode && progress_) progress_(audio_.writePos);
    return true;
}

void AudioStream::playbackStep() {
    if (audio_.playbackState == kPlaybackOpen) return handPlaybackQueue();
    const bool start = settings_.LowDelay ? audio_.playbackCount > 0 && pacer_.mayStart(clock_())
                                          : audio_.playbackCount > kPlaybackStartBlocks;
    if (start) handPlaybackQueue();
}

std::int64_t AudioStream::msUntilPlaybackStart() const {
    if (!settings_.LowDelay || audio_.playbackState == kPlaybackOpen || audio_.playbackCount <= 0) return -1;
    return pacer_.msUntilStart(clock_());
}

void AudioStream::handPlaybackQueue() {
    if (audio_.playbackCount <= 0) return;
    const bool starting = audio_.playbackState == kPlaybackClosed;
    if (starting && library_->PLXInitAudioOut(0, 0, &audio_.playbackHandle) == 0) {
        audio_.playbackState = kPlaybackOpen;
        pacer_.started(clock_());
    }
    const int count = std::min<int>(audio_.playbackCount, kPlaybackSlots);
    for (int i = 0; i < count; ++i) {
        AudioSlot& slot = audio_.playbackQueue[static_cast<std::size_t>(i)];
        // Low delay wins back slack a stretch lost by playing a block a little longer, and
        // gives back slack it no longer needs by playing one shorter.
        double changeMs = 0;
        if (!starting && settings_.LowDelay && audio_.playbackState == kPlaybackOpen)
            changeMs = stretchSlot(slot, pacer_.stretchMs(clock_(), slot.count / kSamplesPerMs));
        // A refused block keeps the whole queue for a later tick.
        if (library_->PLXSetAudioOut(audio_.playbackHandle, slot.data.data(), low16(slot.count)) != 0) {
            // The device ran dry between the last look and this block: a new stretch.
            if (audio_.playbackState == kPlaybackOpen && !starting) pacer_.deviceClosed(clock_(), true);
            audio_.playbackState = kPlaybackClosed;
        } else {
            pacer_.handed(slot.count / kSamplesPerMs, changeMs);
        }
    }
    if (audio_.playbackState == kPlaybackOpen) audio_.playbackCount = 0;
}

std::uint8_t* AudioStream::scratch() {
    // Made at the first block of a call: an idle program does not hold its quarter megabyte.
    if (scratch_.empty()) scratch_.resize(kScratchBytes);
    return scratch_.data();
}

double AudioStream::stretchSlot(AudioSlot& slot, double changeMs) {
    // What the step still owed is forgotten once the slack is as it should be: the pacer
    // asks again from the slack it sees.
    if (changeMs == 0 || slot.count < 2) {
        stretcher_.reset();
        return 0;
    }
    std::vector<std::int16_t> sound(static_cast<std::size_t>(slot.count));
    for (std::size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<std::int16_t>((slot.data[i] - 128) * 256);
    // No more than asked, or one pitch period when that is more: what the step still owes
    // comes in a later block.
    const int wanted = static_cast<int>(std::lround(changeMs * kSamplesPerMs));
    const std::vector<std::int16_t> out = stretcher_.adjust(sound, wanted, std::abs(wanted));
    if (out.size() > static_cast<std::size_t>(kAudioSlotBytes)) return 0;  // kept as it was
    for (std::size_t i = 0; i < out.size(); ++i)
        slot.data[i] = static_cast<std::uint8_t>(std::clamp((out[i] + 128 * 256 + 128) >> 8, 0, 255));
    const int before = slot.count;
    slot.count = static_cast<std::int32_t>(out.size());
    return (slot.count - before) / kSamplesPerMs;
}

bool AudioStream::sendBlock() {
    if (audio_.writePos == audio_.readPos) return false;
    const AudioSlot& slot = audio_.sendQueue[static_cast<std::size_t>(audio_.readPos - 1)];
    const int n = std::clamp<std::int32_t>(slot.count, 0, kAudioSlotBytes);
    const std::string message = wire::dataMessage(
        wire::kAudio, std::string_view(reinterpret_cast<const char*>(slot.data.data()), static_cast<std::size_t>(n)));
    if (sender_.send(message) <= 0) return false;  // offered again next tick
    if (++audio_.readPos > kSendQueueSlots) audio_.readPos = 1;
    return true;
}

void AudioStream::receiveAudio(const std::uint8_t* data, std::int32_t length) {
    // The scratch area is sized for the largest block the work area can hold.
    if (!data || length <= 1 || length > kLargestReceivedBlock) return;
    std::uint8_t* const work = scratch();
    const std::int32_t sound = library_->PLXUnCompressAudioGSM(data, length, work);
    // Sound that would not fit a slot is dropped whole rather than cut.
    if (sound <= 0 || sound > kAudioSlotBytes) return;
    applyVolume(work, static_cast<std::size_t>(sound), settings_.SpeakerVolume);
    playbackState();  // whether the device still plays decides how this block counts
    pacer_.arrived(clock_(), sound / kSamplesPerMs, audio_.playbackState == kPlaybackOpen);
    // A full queue: the newest block replaces the one in the last slot.
    audio_.playbackCount = static_cast<std::int16_t>(std::clamp(audio_.playbackCount + 1, 1, kPlaybackSlots));
    AudioSlot& slot = audio_.playbackQueue[static_cast<std::size_t>(audio_.playbackCount - 1)];
    std::memcpy(slot.data.data(), work, static_cast<std::size_t>(sound));
    slot.count = sound;
    // A playing device gets the block at once rather than at the next tick.
    if (audio_.playbackState == kPlaybackOpen) handPlaybackQueue();
}

}  // namespace plx
