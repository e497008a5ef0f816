// Wideband speech during a call that agreed it with the other Parlix copy: 20 ms frames at
// 16000 samples/s, Opus-coded, one "OPU" message each; received frames go through the
// jitter buffer to the playback device. Calls to a plain peer, and a library without the
// wideband functions, keep to the GSM blocks of AudioStream.
//   talk button (app/application.cpp) -> startCapture -> frames (PLXGetAudioIn16, at the
//   tick or on the frame event) -> microphone volume -> encoder -> "OPU" message ->
//   sender (the call's DataLink, which seals it in a private call).
//   DataLink's "OPU" sink (set in app/application.cpp) -> receive -> jitter buffer ->
//   playbackStep (at the tick and at each frame received) -> speaker volume ->
//   PLXSetAudioOut16.
// Hands-free (the setting, read as the call's data connection opens): once the call has
// agreed wideband the microphone opens with the library's echo cancellation, noise
// suppression, gain and voice detection on its frames, only frames it calls speech go
// out, the talk button mutes, and it closes at tear-down. In push to talk the frames are
// cleaned up (noise and gain) only when the user asked for that.
#pragma once

#include "core/audio_binding.h"
#include "core/call_extensions.h"
#include "core/ports.h"
#include "core/settings.h"
#include "media/jitter_buffer.h"
#include "media/media_state.h"
#include "media/wideband_codec.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

namespace plx {

// The jitter buffer's time-scale step: whole pitch periods left out or repeated, the
// buffer steering every block afresh.
JitterBuffer::Fit pitchKeepingFit();

class WidebandStream {
public:
    using Clock = std::function<std::int64_t()>;  // ms, monotonic
    // The device is kept this far ahead of what it plays; the jitter buffer counts it.
    static constexpr int kQueuedAheadSamples = 320;  // 20 ms
    // Frames taken at most per step: a late tick catches up, a runaway device cannot hold it.
    static constexpr int kFramesPerStep = 8;
    // Frames sent ahead of the clock at most since the microphone opened: a device that
    // records faster than real time (a file) still sends speech at its pace, the rest dropped.
    static constexpr int kFramesAheadOfClock = 3;

    // audio: the quality (phone or radio) and the capture state the tick and the lamps
    // read; settings: the two volumes, read at every frame.
    WidebandStream(AudioStreamState& audio, AudioBinding& library, DataSender& sender, const CallExtensions& call,
                   const std::int16_t& dataConnState, const Settings& settings, JitterBuffer::Fit fit, Clock clock);

    // The current call speaks wideband: both copies agreed it and the library has it.
    bool active() const;
    // Opens the wideband microphone; false when it cannot (the caller uses GSM then).
    bool startCapture();
    void stopCapture();
    bool capturing() const { return capturing_; }

    // Hands-free: opens the microphone when a hands-free call speaks wideband, closes it
    // when the call ends. Returns whether this call's open microphone is the wideband one.
    bool followHandsFree();
    bool handsFreeCall() const { return handsFree_; }
    // The talk button in a hands-free call: mutes while down.
    void talkDown();
    void talkUp();
    bool muted() const { return muted_; }
    void setMicLamp(std::function<void(bool)> lamp) { micLamp_ = std::move(lamp); }

    // Takes the waiting frames, codes and sends them. A frame the sender does not take is
    // dropped: the receiver conceals it, later frames stay on time.
    void captureStep();
    // One "OPU" payload; anything malformed is dropped.
    void receive(std::string_view payload);
    // Keeps the playback device fed from the jitter buffer; opens it as sound starts and
    // closes it once the talker is silent and all has played.
    void playbackStep();
    bool playing() const { return playing_; }
    // How long received sound waits before the sound system takes it, ms (0 while silent).
    double delayMs() const;

    const JitterBuffer& jitterBuffer() const { return jitter_; }
    std::uint16_t framesSent() const { return sequence_; }

private:
    void callChanged();
    void applyProcessing();
    void showMicLamp();
    std::int64_t now() const { return clock_(); }

    AudioStreamState& audio_;
    AudioBinding& library_;
    DataSender& sender_;
    const CallExtensions& call_;
    const std::int16_t& dataConnState_;
    const Settings& settings_;
    Clock clock_;
    WidebandEncoder encoder_;
    JitterBuffer jitter_;
    std::function<void(bool)> micLamp_;
    bool capturing_ = false;
    bool playing_ = false;
    bool callWasUp_ = false;
    bool handsFreeWanted_ = false;  // the setting, as this call's data connection opened
    bool handsFree_ = false;        // the microphone is open hands-free
    bool muted_ = false;            // the talk button is down in a hands-free call
    std::int32_t processing_ = 0;   // the flags last given to the library (none at load)
    std::uint16_t sequence_ = 0;
    std::uint32_t timestamp_ = 0;  // of the next frame sent
    std::int64_t epochMs_ = -1;    // the call's first frame: timestamps count from it
    std::int64_t openedMs_ = 0;    // the microphone opened
    std::int64_t framesSinceOpen_ = 0;
    std::array<std::int16_t, kWidebandFrameSamples> frame_{};
    std::array<std::uint8_t, wire::kOpusMaxPacketBytes> packet_{};
    std::vector<std::int16_t> out_;
};

}  // namespace plx
