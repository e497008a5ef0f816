#include "platform/wave/portaudio_wave.h"

#include "platform/wave/portaudio_errors.h"
#include "platform/wave/sound_system.h"
#include "platform/wave/wave_log.h"

#include <alsa/asoundlib.h>
#include <portaudio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace plx::wave {

namespace {

constexpr unsigned long kFramesPerCallback = 160;  // playback: 20 ms at 8000 samples/s
// Capture: one period of 40 ms. Through ALSA's pulse plugin every period costs the
// plugin's and the reader's threads a round of wake-ups and locked calls, so a longer one
// halves them. The caller's blocks are a whole number of periods (PortAudioWave::
// kCaptureFrames), so a block is complete with the read that brings its last sample.
// The sound server sizes the source's chunks after the period too: where the program is
// the source's only reader, a block's last sample can come up to 20 ms later than with
// 20 ms periods (about 10 ms on average).
// The reader's ring bridges late clients; a buffer longer than the period is not free:
// the plugin holds back about as much sound as the buffer asked for (0.2 s cost 140 ms
// of mouth-to-ear delay).
constexpr unsigned long kCaptureFramesPerPeriod = PortAudioWave::kCaptureFrames;
constexpr double kInputLatency = kCaptureFramesPerPeriod / 8000.0;
// Playback: two 20 ms periods, the least PortAudio grants through ALSA's pulse plugin at
// this callback size; measured gap-free on the sound server, also with every core busy.
// Smaller callbacks would buy 8 ms for four times the wake-ups.
constexpr double kOutputLatency = 0.04;

using pa::logError;
using pa::mapError;
using pa::quietAlsa;

// The n-th device (in PortAudio's order) that can capture or play; -1 for the default.
PaDeviceIndex deviceIndex(bool input, int device) {
    if (device == kMapper) return input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
    int seen = 0;
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info) continue;
        if ((input ? info->maxInputChannels : info->maxOutputChannels) > 0 && seen++ == device) return i;
    }
    return paNoDevice;
}

PaStreamParameters parameters(bool input, PaDeviceIndex index, double outputLatency) {
    PaStreamParameters p{};
    p.device = index;
    p.channelCount = 1;
    p.sampleFormat = paUInt8;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    const double low = info ? (input ? info->defaultLowInputLatency : info->defaultLowOutputLatency) : 0.05;
    const double wanted = input ? kInputLatency : outputLatency;
    p.suggestedLatency = wanted > low ? wanted : low;
    p.hostApiSpecificStreamInfo = nullptr;
    return p;
}

}  // namespace

// Real-time context: copies bytes and moves list pointers only.
int PortAudioWave::playbackCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                                    PaStreamCallbackFlags flags, void* user) {
    auto* self = static_cast<PortAudioWave*>(user);
    Device* d = &self->out_;
    if (flags & paOutputUnderflow) self->outputUnderflows_.fetch_add(1, std::memory_order_relaxed);
    HeaderList written;
    auto* bytes = static_cast<std::uint8_t*>(output);
    const std::size_t lead = std::min<std::uint64_t>(frames, self->leadIn_);
    std::memset(bytes, 128, lead);
    self->leadIn_ -= lead;
    d->queue.drain(bytes + lead, frames - lead, 128, written);
    self->tapPlayed(bytes, frames, steadyNs() + static_cast<std::int64_t>(d->holdFrames) * 125000);
    d->framesOut += frames;
    while (Header* h = written.pop()) {
        // When its last sample is heard, and a period more: the stop that follows the last
        // buffer's return drops what the stream still holds, and the callbacks can run up to
        // half a period ahead of the latency the stream reports, so without it the end of a
        // talk spurt lost its last 10 ms now and then.
        h->reserved = d->framesOut + d->holdFrames + kFramesPerCallback;
        d->held.push(h);
    }
    HeaderList played;
    while (d->held.head && d->held.head->reserved <= d->framesOut) played.push(d->held.pop());
    d->deliverAll(played);
    return paContinue;
}

PortAudioWave::PortAudioWave(double outputLatency) : outputLatency_(outputLatency > 0 ? outputLatency : kOutputLatency) {}

// Streams still open when the device object goes are stopped first, so no callback or
// read can run into it; then the sound system is closed again.
PortAudioWave::~PortAudioWave() {
    std::lock_guard guard(control_);
    for (Device* d : {&in_, &out_}) {
        if (!d->open || !d->stream) continue;
        if (d->started) {
            if (d->input) stopReader();
            Pa_AbortStream(static_cast<PaStream*>(d->stream));
        }
        Pa_CloseStream(static_cast<PaStream*>(d->stream));
        d->stream = nullptr;
    }
    closeParked();
    if (initialized_) Pa_Terminate();
}

void PortAudioWave::closeParked() {
    if (!parked_) return;
    if (PaError e = Pa_CloseStream(static_cast<PaStream*>(parked_)); e != paNoError) logError("Pa_CloseStream", e);
    parked_ = nullptr;
    parkedIndex_ = -1;
}

// Opens the sound system on first use and keeps it open.
bool PortAudioWave::ensureInitialized() {
    if (initialized_) return true;
    snd_lib_error_set_handler(&quietAlsa);
    const PaError e = initializeSoundSystemQuietly();
    if (e != paNoError) {
        logError("Pa_Initialize", e);
        return false;
    }
    initialized_ = true;
    return true;
}

int PortAudioWave::inDeviceCount() {
    std::lock_guard guard(control_);
    return deviceCount(true);
}

int PortAudioWave::outDeviceCount() {
    std::lock_guard guard(control_);
    return deviceCount(false);
}

int PortAudioWave::deviceCount(bool input) {
    if (!ensureInitialized()) return 0;
    int count = 0;
    const PaDeviceIndex n = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < n; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info && (input ? info->maxInputChannels : info->maxOutputChannels) > 0) ++count;
    }
    return count;
}

int PortAudioWave::checkFormat(bool input, int device, const Format& format) {
    if (!isPcm8Mono8k(format)) return kBadFormat;
    const PaDeviceIndex index = deviceIndex(input, device);
    if (index == paNoDevice) return kNoDriver;
    // Asking opens the device on the sound server; the format is always the same one, and
    // a device that went away since fails at the open.
    if (formatAccepted_[input] == index) return kOk;
    const PaStreamParameters p = parameters(input, index, outputLatency_);
    const PaError e = Pa_IsFormatSupported(input ? &p : nullptr, input ? nullptr : &p, 8000.0);
    if (e != paFormatIsSupported) logError("Pa_IsFormatSupported", e);
    if (e == paFormatIsSupported) formatAccepted_[input] = index;
    return e == paFormatIsSupported ? kOk : mapError(e);
}

int PortAudioWave::streamOpen(Device& d, int device, const Format&) {
    const PaDeviceIndex index = deviceIndex(d.input, device);
    if (index == paNoDevice) return kNoDriver;
    if (!d.input && parked_ && parkedIndex_ == index) {
        d.stream = parked_;  // stopped when parked; same parameters, same callback
        parked_ = nullptr;
        parkedIndex_ = -1;
        outIndex_ = index;
        return kOk;  // holdFrames stays what this stream's latency gave it
    }
    if (!d.input) closeParked();  // another device now
    const PaStreamParameters p = parameters(d.input, index, outputLatency_);
    PaStream* stream = nullptr;
    // Capture is read by the device's own thread (no callback); playback has PortAudio's.
    const PaError e = Pa_OpenStream(&stream, d.input ? &p : nullptr, d.input ? nullptr : &p, 8000.0,
                                    d.input ? kCaptureFramesPerPeriod : kFramesPerCallback, paClipOff,
                                    d.input ? nullptr : &PortAudioWave::playbackCallback, d.input ? nullptr : this);
    if (e != paNoError) {
        logError("Pa_OpenStream", e);
        return mapError(e);
    }
    ++streamsOpened_;
    // No real-time priority for the callback threads: on a device that is not paced by a
    // clock (an ALSA file or null device) the callback never waits, and at real-time
    // priority it would take its core from every other thread.
    d.stream = stream;
    if (!d.input) {
        outIndex_ = index;
        outFaulted_ = false;
    }
    const PaStreamInfo* latency = Pa_GetStreamInfo(stream);
    d.holdFrames = (!d.input && latency) ? static_cast<std::uint64_t>(latency->outputLatency * 8000.0) : 0;
    return kOk;
}

int PortAudioWave::streamStart(Device& d) {
    if (d.input) {
        ring_.clear();
    } else {
        // A starting stream fills its whole host buffer at once, one period more than the
        // latency it reports (through the pulse plugin: three 20 ms periods in a burst), and
        // then takes a period every 20 ms, the first of them 0-20 ms after the burst. Silence
        // for all of the burst but half a period: on average the first block then starts to
        // play as fast as it plays, and the caller's start margin stays whole.
        leadIn_ = d.holdFrames + kFramesPerCallback / 2;
    }
    const PaError e = Pa_StartStream(static_cast<PaStream*>(d.stream));
    if (e == paNoError && d.input) startReader(static_cast<PaStream*>(d.stream));
    if (e != paNoError) {
        logError("Pa_StartStream", e);
        // A start that failed half way can leave the stream marked running: stopped here so
        // the next write may start it again, and never kept for a later open.
        Pa_AbortStream(static_cast<PaStream*>(d.stream));
        if (!d.input) outFaulted_ = true;
    }
    return mapError(e);
}

int PortAudioWave::streamStop(Device& d) {
    // Stop rather than abort: the sound already handed to the stream (no more than its
    // latency) still plays, so a drained device never clips its last block.
    if (d.input) {
        stopReader();
        pumpOnce();  // what was read last goes into the buffers before they return
    }
    const PaError e = Pa_StopStream(static_cast<PaStream*>(d.stream));
    if (e != paNoError && e != paStreamIsStopped) {
        logError("Pa_StopStream", e);
        if (!d.input) outFaulted_ = true;
        return mapError(e);
    }
    return kOk;
}

void PortAudioWave::streamClose(Device& d) {
    if (!d.input && !outFaulted_) {
        // Stopped by now (close stops a started stream first): kept for the next open.
        closeParked();
        parked_ = d.stream;
        parkedIndex_ = outIndex_;
        d.stream = nullptr;
        return;
    }
    if (PaError e = Pa_CloseStream(static_cast<PaStream*>(d.stream)); e != paNoError) logError("Pa_CloseStream", e);
    d.stream = nullptr;
}

// Capture is read a period at a time, and what a read finds beyond the period stays with
// the sound system, so a block is complete as soon as its last period is there. (PortAudio's
// own capture thread takes all there is at each wake-up and keeps the part-period itself;
// its next wake-up then counts from that read, and a block's last sample waited up to a
// period longer, by a little more each time a wake-up came late.) The reader never blocks
// in PortAudio: it looks when the next period is due and then every few milliseconds, so a
// source that stops sending cannot hold it, and a stop ends it at once.
void PortAudioWave::startReader(PaStream* stream) {
    readerStop_.store(false);
    reader_ = std::thread([this, stream] {
        using Clock = std::chrono::steady_clock;
        constexpr auto kPeriod = std::chrono::milliseconds(kCaptureFramesPerPeriod / 8);
        constexpr auto kEarly = std::chrono::milliseconds(2);  // a look lags an arrival by up to one poll
        std::uint8_t period[kCaptureFramesPerPeriod];
        auto lastRead = Clock::now();
        while (!readerStop_.load()) {
            const signed long avail = Pa_GetStreamReadAvailable(stream);
            if (avail >= static_cast<signed long>(kCaptureFramesPerPeriod)) {
                const PaError e = Pa_ReadStream(stream, period, kCaptureFramesPerPeriod);
                if (e == paNoError || e == paInputOverflowed) {
                    if (e == paInputOverflowed) inputOverflows_.fetch_add(1, std::memory_order_relaxed);
                    ring_.push(period, kCaptureFramesPerPeriod);
                    pumpOnce();
                    lastRead = Clock::now();
                    continue;
                }
            }
            const auto now = Clock::now();
            if (avail < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a failed stream: no busy loop
            } else if (now < lastRead + kPeriod - kEarly) {
                std::this_thread::sleep_until(lastRead + kPeriod - kEarly);
            } else {
                // Due: look again soon, and less often once the source is well overdue.
                std::this_thread::sleep_for(now < lastRead + 2 * kPeriod ? std::chrono::milliseconds(2)
                                                                         : std::chrono::milliseconds(10));
            }
        }
    });
}

void PortAudioWave::stopReader() {
    if (!reader_.joinable()) return;
    readerStop_.store(true);
    reader_.join();
}

// Moves what the ring holds into the armed buffers and reports the full ones. Runs on
// the reader thread, or on the stopping thread once the reader has ended.
void PortAudioWave::pumpOnce() {
    std::uint8_t chunk[1024];
    while (std::size_t n = ring_.pop(chunk, sizeof chunk)) {
        HeaderList finished;
        in_.queue.fill(chunk, n, finished);
        in_.deliverAll(finished);
    }
}

}  // namespace plx::wave
