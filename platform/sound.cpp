// The sound-file player: a WAV file read whole with libsndfile and played through
// PortAudio's default output. Like the platform player it replaces a sound still
// playing and never plays a default sound for a missing file. The sound system is opened
// when the first sound is played, not when the player is made, and stays open.
#include "platform/sound.h"
#include "platform/log_categories.h"
#include "platform/sound_file.h"

#include "platform/wave/sound_system.h"

#include <portaudio.h>

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace plx {

namespace {

void logError(const char* call, PaError e) { qCWarning(plxAudio, "%s: %s", call, Pa_GetErrorText(e)); }

class PortAudioSoundPlayer final : public SoundPlayer {
public:
    PortAudioSoundPlayer() = default;
    ~PortAudioSoundPlayer() override {
        stopCurrent();
        if (initialized_) Pa_Terminate();
    }

    void playAsync(const std::string& wavFile) override {
        stopCurrent();
        if (!load(wavFile) || !initialize()) return;
        const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
        if (device == paNoDevice) return;
        PaStreamParameters p{};
        p.device = device;
        p.channelCount = channels_;
        p.sampleFormat = paInt16;
        const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
        p.suggestedLatency = info ? info->defaultHighOutputLatency : 0.1;
        if (PaError e = Pa_OpenStream(&stream_, nullptr, &p, rate_, paFramesPerBufferUnspecified, paClipOff,
                                      &PortAudioSoundPlayer::callback, this);
            e != paNoError) {
            logError("Pa_OpenStream", e);
            stream_ = nullptr;
            return;
        }
        if (PaError e = Pa_StartStream(stream_); e != paNoError) {
            logError("Pa_StartStream", e);
            stopCurrent();
        }
    }

    void stop() override { stopCurrent(); }

private:
    bool initialize() {
        if (!initialized_ && !failed_) {
            if (PaError e = wave::initializeSoundSystemQuietly(); e != paNoError) {
                logError("Pa_Initialize", e);
                failed_ = true;  // no sound system: later sounds stay silent without retrying
            } else {
                initialized_ = true;
            }
        }
        return initialized_;
    }

    bool load(const std::string& path) {
        SoundClip clip;  // missing or unreadable: nothing plays, nothing shows
        const bool ok = loadSoundClip(path, clip);
        samples_ = std::move(clip.samples);
        channels_ = clip.channels;
        rate_ = clip.rate;
        position_ = 0;
        return ok;
    }

    void stopCurrent() {
        if (!stream_) return;
        if (PaError e = Pa_AbortStream(stream_); e != paNoError && e != paStreamIsStopped) logError("Pa_AbortStream", e);
        if (PaError e = Pa_CloseStream(stream_); e != paNoError) logError("Pa_CloseStream", e);
        stream_ = nullptr;
    }

    // Real-time context: copies samples only.
    static int callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* user) {
        auto* self = static_cast<PortAudioSoundPlayer*>(user);
        auto* out = static_cast<std::int16_t*>(output);
        const std::size_t wanted = frames * static_cast<std::size_t>(self->channels_);
        const std::size_t left = self->samples_.size() - self->position_;
        const std::size_t n = wanted < left ? wanted : left;
        std::memcpy(out, self->samples_.data() + self->position_, n * sizeof(std::int16_t));
        std::memset(out + n, 0, (wanted - n) * sizeof(std::int16_t));
        self->position_ += n;
        return self->position_ >= self->samples_.size() ? paComplete : paContinue;
    }

    bool initialized_ = false;
    bool failed_ = false;
    PaStream* stream_ = nullptr;
    std::vector<std::int16_t> samples_;
    std::size_t position_ = 0;
    int channels_ = 1;
    int rate_ = 8000;
};

}  // namespace

std::unique_ptr<SoundPlayer> makeSoundPlayer() { return std::make_unique<PortAudioSoundPlayer>(); }

}  // namespace plx
