#include "platform/wave/portaudio_frames.h"

#include "platform/wave/portaudio_errors.h"
#include "platform/wave/sound_system.h"
#include "platform/wave/wave.h"
#include "platform/wave/wave_log.h"

#include <alsa/asoundlib.h>
#include <portaudio.h>

#include <chrono>
#include <cstring>

namespace plx::wave {

namespace {

constexpr std::size_t kFrameBytes = kFrameSamples * sizeof(std::int16_t);
// Playback: 20 ms callbacks and two periods of latency, as the 8000 samples/s device
// measured gap-free through ALSA's pulse plugin.
constexpr unsigned long kPlaybackFrames = kFrameSamples;
constexpr double kOutputLatency = 0.04;
constexpr double kInputLatency = kFrameSamples / static_cast<double>(kFrameRate);

using pa::logError;
using pa::mapError;
using pa::quietAlsa;

PaStreamParameters parameters(bool input) {
    PaStreamParameters p{};
    p.device = input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
    p.channelCount = 1;
    p.sampleFormat = paInt16;
    const PaDeviceInfo* info = p.device == paNoDevice ? nullptr : Pa_GetDeviceInfo(p.device);
    const double low = info ? (input ? info->defaultLowInputLatency : info->defaultLowOutputLatency) : 0.05;
    const double wanted = input ? kInputLatency : kOutputLatency;
    p.suggestedLatency = wanted > low ? wanted : low;
    return p;
}

}  // namespace

std::unique_ptr<FrameDevice> makeSystemFrameDevice() { return std::make_unique<PortAudioFrames>(); }

PortAudioFrames::~PortAudioFrames() {
    std::lock_guard guard(control_);
    stopReader();
    if (in_) {
        Pa_AbortStream(in_);
        Pa_CloseStream(in_);
    }
    if (out_) {
        if (outRunning_) Pa_AbortStream(out_);
        Pa_CloseStream(out_);
    }
    if (initialized_) Pa_Terminate();
}

bool PortAudioFrames::ensureInitialized() {
    if (initialized_) return true;
    snd_lib_error_set_handler(&quietAlsa);
    if (const PaError e = initializeSoundSystemQuietly(); e != paNoError) {
        logError("Pa_Initialize", e);
        return false;
    }
    initialized_ = true;
    return true;
}

// Real-time context: copies bytes only.
int PortAudioFrames::playbackCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                                      unsigned long, void* user) {
    auto* self = static_cast<PortAudioFrames*>(user);
    auto* bytes = static_cast<std::uint8_t*>(output);
    const std::size_t lead = std::min<std::uint64_t>(frames, self->leadIn_);
    std::memset(bytes, 0, lead * sizeof(std::int16_t));
    self->leadIn_ -= lead;
    bytes += lead * sizeof(std::int16_t);
    const std::size_t wanted = (frames - lead) * sizeof(std::int16_t);
    const std::size_t got = self->queued_.pop(bytes, wanted);
    if (got != 0 && got < wanted) self->playbackShort_.fetch_add(1, std::memory_order_relaxed);
    std::memset(bytes + got, 0, wanted - got);
    if (PlayedFrames tap = self->tap_.load(std::memory_order_acquire))
        tap(self->tapUser_.load(std::memory_order_relaxed), static_cast<const std::int16_t*>(output), frames,
            steadyNs() + self->heardAfterNs_);
    return paContinue;
}

int PortAudioFrames::openCapture(std::function<void()> onFrame) {
    std::lock_guard guard(control_);
    if (in_) return kAllocated;
    if (!ensureInitialized()) return kNoDriver;
    const PaStreamParameters p = parameters(true);
    if (p.device == paNoDevice) return kNoDriver;
    PaStream* stream = nullptr;
    if (const PaError e = Pa_OpenStream(&stream, &p, nullptr, kFrameRate, kFrameSamples, paClipOff, nullptr, nullptr);
        e != paNoError) {
        logError("Pa_OpenStream", e);
        return mapError(e);
    }
    captured_.clear();
    stamps_.clear();
    if (const PaError e = Pa_StartStream(stream); e != paNoError) {
        logError("Pa_StartStream", e);
        Pa_CloseStream(stream);
        return mapError(e);
    }
    in_ = stream;
    onFrame_ = std::move(onFrame);
    readerStop_.store(false);
    // As the 8000 samples/s reader: a period at a time, never blocking in PortAudio, so a
    // source that stops sending cannot hold the thread and a close ends it at once.
    reader_ = std::thread([this, stream] {
        using Clock = std::chrono::steady_clock;
        constexpr auto kPeriod = std::chrono::milliseconds(1000 * kFrameSamples / kFrameRate);
        constexpr auto kEarly = std::chrono::milliseconds(2);
        std::int16_t frame[kFrameSamples];
        auto lastRead = Clock::now();
        while (!readerStop_.load()) {
            const signed long avail = Pa_GetStreamReadAvailable(stream);
            if (avail >= kFrameSamples) {
                const PaError e = Pa_ReadStream(stream, frame, kFrameSamples);
                if (e == paNoError || e == paInputOverflowed) {
                    // Read the moment its last period is there: its last sample is a few
                    // milliseconds old.
                    const std::int64_t readNs = steadyNs();
                    if (Ring::kCapacity - captured_.size() >= kFrameBytes &&
                        decltype(stamps_)::kCapacity - stamps_.size() >= sizeof readNs) {
                        stamps_.push(reinterpret_cast<const std::uint8_t*>(&readNs), sizeof readNs);
                        captured_.push(reinterpret_cast<const std::uint8_t*>(frame), kFrameBytes);
                    } else
                        captureLost_.fetch_add(1, std::memory_order_relaxed);  // whole frames only
                    if (onFrame_) onFrame_();
                    lastRead = Clock::now();
                    continue;
                }
            }
            const auto now = Clock::now();
            if (avail < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            else if (now < lastRead + kPeriod - kEarly)
                std::this_thread::sleep_until(lastRead + kPeriod - kEarly);
            else
                std::this_thread::sleep_for(now < lastRead + 2 * kPeriod ? std::chrono::milliseconds(2)
                                                                         : std::chrono::milliseconds(10));
        }
    });
    return kOk;
}

void PortAudioFrames::stopReader() {
    if (!reader_.joinable()) return;
    readerStop_.store(true);
    reader_.join();
}

void PortAudioFrames::closeCapture() {
    std::lock_guard guard(control_);
    stopReader();
    if (!in_) return;
    if (const PaError e = Pa_StopStream(in_); e != paNoError && e != paStreamIsStopped) logError("Pa_StopStream", e);
    if (const PaError e = Pa_CloseStream(in_); e != paNoError) logError("Pa_CloseStream", e);
    in_ = nullptr;
    onFrame_ = nullptr;
}

int PortAudioFrames::framesWaiting() { return static_cast<int>(captured_.size() / kFrameBytes); }

bool PortAudioFrames::takeFrame(std::int16_t* out, std::int64_t* lastSampleNs) {
    if (captured_.size() < kFrameBytes) return false;
    captured_.pop(reinterpret_cast<std::uint8_t*>(out), kFrameBytes);
    std::int64_t readNs = 0;
    stamps_.pop(reinterpret_cast<std::uint8_t*>(&readNs), sizeof readNs);
    if (lastSampleNs) *lastSampleNs = readNs;
    return true;
}

int PortAudioFrames::openPlayback() {
    std::lock_guard guard(control_);
    if (outRunning_) return kAllocated;
    if (!ensureInitialized()) return kNoDriver;
    if (!out_) {
        const PaStreamParameters p = parameters(false);
        if (p.device == paNoDevice) return kNoDriver;
        if (const PaError e = Pa_OpenStream(&out_, nullptr, &p, kFrameRate, kPlaybackFrames, paClipOff,
                                            &PortAudioFrames::playbackCallback, this);
            e != paNoError) {
            logError("Pa_OpenStream", e);
            out_ = nullptr;
            return mapError(e);
        }
    }
    queued_.clear();  // the stream is stopped: its callback does not run
    // A starting stream takes its whole host buffer at once, a period more than its latency:
    // silence for that burst but half a period, so the first sound plays as fast as it is
    // played and the queue the program keeps stays whole (as the 8000 samples/s device).
    const PaStreamInfo* info = Pa_GetStreamInfo(out_);
    const double latency = info ? info->outputLatency : kOutputLatency;
    leadIn_ = static_cast<std::uint64_t>(latency * kFrameRate) + kPlaybackFrames / 2;
    heardAfterNs_ = static_cast<std::int64_t>(latency * 1e9);
    if (const PaError e = Pa_StartStream(out_); e != paNoError) {
        logError("Pa_StartStream", e);
        Pa_CloseStream(out_);  // not kept: it may be left half started
        out_ = nullptr;
        return mapError(e);
    }
    outRunning_ = true;
    return kOk;
}

int PortAudioFrames::play(const std::int16_t* samples, int count) {
    if (!samples || count <= 0) return 0;
    const std::size_t room = (Ring::kCapacity - queued_.size()) / sizeof(std::int16_t);
    const std::size_t n = std::min<std::size_t>(room, static_cast<std::size_t>(count));
    queued_.push(reinterpret_cast<const std::uint8_t*>(samples), n * sizeof(std::int16_t));
    return static_cast<int>(n);
}

int PortAudioFrames::queuedSamples() { return static_cast<int>(queued_.size() / sizeof(std::int16_t)); }

void PortAudioFrames::setPlayedTap(PlayedFrames tap, void* user) {
    tapUser_.store(user);
    tap_.store(tap, std::memory_order_release);
}

void PortAudioFrames::closePlayback() {
    std::lock_guard guard(control_);
    if (!outRunning_) return;
    outRunning_ = false;
    if (const PaError e = Pa_StopStream(out_); e != paNoError && e != paStreamIsStopped) {
        logError("Pa_StopStream", e);
        Pa_CloseStream(out_);
        out_ = nullptr;
    }
}

}  // namespace plx::wave
