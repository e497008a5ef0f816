#include "platform/wave/portaudio_wave.h"

#include <portaudio.h>

#include <cstdio>

namespace plx::wave {

namespace {

constexpr unsigned long kFramesPerCallback = 160;  // 20 ms at 8000 samples/s

void logError(const char* call, PaError e) {
    std::fprintf(stderr, "%s: %s\n", call, Pa_GetErrorText(e));
}

int mapError(PaError e) {
    switch (e) {
    case paNoError: return kOk;
    case paInvalidSampleRate:
    case paSampleFormatNotSupported:
    case paInvalidChannelCount: return kBadFormat;
    case paDeviceUnavailable: return kAllocated;
    case paInsufficientMemory: return kNoMemory;
    case paInvalidDevice: return kNoDriver;
    default: return kError;
    }
}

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

PaStreamParameters parameters(bool input, PaDeviceIndex index) {
    PaStreamParameters p{};
    p.device = index;
    p.channelCount = 1;
    p.sampleFormat = paUInt8;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    p.suggestedLatency = info ? (input ? info->defaultLowInputLatency : info->defaultLowOutputLatency) : 0.05;
    p.hostApiSpecificStreamInfo = nullptr;
    return p;
}

// Real-time context: copies bytes and moves list pointers only. No allocation, no
// blocking, no PortAudio calls.
int captureCallback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                    PaStreamCallbackFlags, void* user) {
    auto* d = static_cast<Device*>(user);
    if (input) {
        HeaderList finished;
        d->queue.fill(static_cast<const std::uint8_t*>(input), frames, finished);
        d->deliverAll(finished);
    }
    return paContinue;
}

int playbackCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                     PaStreamCallbackFlags, void* user) {
    auto* d = static_cast<Device*>(user);
    HeaderList written;
    d->queue.drain(static_cast<std::uint8_t*>(output), frames, 128, written);
    d->framesOut += frames;
    while (Header* h = written.pop()) {
        h->reserved = d->framesOut + d->holdFrames;  // when its last sample is heard
        d->held.push(h);
    }
    HeaderList played;
    while (d->held.head && d->held.head->reserved <= d->framesOut) played.push(d->held.pop());
    d->deliverAll(played);
    return paContinue;
}

}  // namespace

PortAudioWave::PortAudioWave() = default;

// PortAudio stays initialised until the process ends: terminating it from a static
// destructor would race a device still closing on another thread.
PortAudioWave::~PortAudioWave() = default;

int PortAudioWave::inDeviceCount() {
    std::lock_guard guard(control_);
    return deviceCount(true);
}

int PortAudioWave::outDeviceCount() {
    std::lock_guard guard(control_);
    return deviceCount(false);
}

int PortAudioWave::deviceCount(bool input) {
    if (!initialized_) {
        // Devices are enumerated once, on first use.
        if (PaError e = Pa_Initialize(); e != paNoError) {
            logError("Pa_Initialize", e);
            return 0;
        }
        initialized_ = true;
    }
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
    const PaStreamParameters p = parameters(input, index);
    const PaError e = Pa_IsFormatSupported(input ? &p : nullptr, input ? nullptr : &p, 8000.0);
    if (e != paFormatIsSupported) logError("Pa_IsFormatSupported", e);
    return e == paFormatIsSupported ? kOk : mapError(e);
}

int PortAudioWave::streamOpen(Device& d, int device, const Format&) {
    const PaDeviceIndex index = deviceIndex(d.input, device);
    if (index == paNoDevice) return kNoDriver;
    const PaStreamParameters p = parameters(d.input, index);
    PaStream* stream = nullptr;
    const PaError e = Pa_OpenStream(&stream, d.input ? &p : nullptr, d.input ? nullptr : &p, 8000.0,
                                    kFramesPerCallback, paClipOff,
                                    d.input ? captureCallback : playbackCallback, &d);
    if (e != paNoError) {
        logError("Pa_OpenStream", e);
        return mapError(e);
    }
    d.stream = stream;
    const PaStreamInfo* info = Pa_GetStreamInfo(stream);
    d.holdFrames = (!d.input && info) ? static_cast<std::uint64_t>(info->outputLatency * 8000.0) : 0;
    return kOk;
}

int PortAudioWave::streamStart(Device& d) {
    const PaError e = Pa_StartStream(static_cast<PaStream*>(d.stream));
    if (e != paNoError) logError("Pa_StartStream", e);
    return mapError(e);
}

int PortAudioWave::streamStop(Device& d) {
    // Stop rather than abort: the sound already handed to the stream (no more than its
    // latency) still plays, so a drained device never clips its last block.
    const PaError e = Pa_StopStream(static_cast<PaStream*>(d.stream));
    if (e != paNoError && e != paStreamIsStopped) {
        logError("Pa_StopStream", e);
        return mapError(e);
    }
    return kOk;
}

void PortAudioWave::streamClose(Device& d) {
    if (PaError e = Pa_CloseStream(static_cast<PaStream*>(d.stream)); e != paNoError) logError("Pa_CloseStream", e);
    d.stream = nullptr;
}

}  // namespace plx::wave
