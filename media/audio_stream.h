// Speech during a call: each recorded block is compressed into the send queue and sent
// as one "AUD" message a tick; received blocks are decompressed into the playback queue,
// which is handed to the library once enough sound has gathered: classic waits for a fifth
// block, low delay for one jitter margin after the first (the user's choice in Settings).
// Low delay then keeps the slack of a playing stretch where the link needs it by playing
// blocks a little longer or shorter, at the same pitch (media/time_stretch.h).
//   talk button (FrmMain, wired in app/application.cpp) -> talkDown/talkUp -> capture
//   (PLXGetAudioIn, at the tick's captureStep or on AudioBlockWake) -> compression
//   (PLXCompressAudioGSM) -> send queue -> sendStep -> sender (the DataSender given here:
//   the call's DataLink).
//   DataLink's audio sink (set in app/application.cpp) -> receiveAudio -> decompression
//   -> playback queue -> playbackStep -> PLXSetAudioOut.
// Hands-free (the setting, read as a call's data connection opens): the microphone opens
// with the call and closes at its tear-down, the library cancels the echo of what it
// played, and only blocks its voice detector calls speech go into the send queue; the
// talk button mutes.
#pragma once

#include "core/ports.h"
#include "wire/plx_wire.h"
#include "core/audio_binding.h"
#include "media/media_state.h"
#include "media/playback_pacer.h"
#include "media/time_stretch.h"
#include "core/settings.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace plx {

class AudioStream : public AudioTest {
public:
    // Classic playback starts only when more than this many blocks wait (about one second).
    static constexpr int kPlaybackStartBlocks = 4;
    static constexpr int kLargestReceivedBlock = PLX_WORK_AREA;
    // The most sound any block that fits the work area can decompress to: radio quality
    // doubles the samples of each frame, an incomplete last frame counted whole.
    static constexpr int kScratchBytes =
        2 * PLX_GSM_FRAME_SAMPLES * ((kLargestReceivedBlock + PLX_GSM_FRAME_BYTES - 1) / PLX_GSM_FRAME_BYTES);

    // Milliseconds of a clock that never goes back.
    using Clock = std::function<std::int64_t()>;
    static std::int64_t steadyMs();

    // settings: the playback choice and the two volumes, read at every block.
    AudioStream(AudioStreamState& audio, AudioBinding& library, DataSender& sender,
                const std::int16_t& dataConnState, const Settings& settings, Clock clock = &steadyMs);

    // Test mode only: shows the write position after each recorded block.
    void setTestProgress(std::function<void(std::int16_t writePos)> progress) { progress_ = std::move(progress); }
    // The microphone lamp, set as capture opens and closes.
    void setMicLamp(std::function<void(bool on)> lamp) { micLamp_ = std::move(lamp); }
    // Called after an attempt to start the microphone or the test playback: the shell's
    // tick has work again.
    void setOnStart(std::function<void()> started) { started_ = std::move(started); }

    // Opens the capture device (the talk button, the audio test); when that fails, closes
    // playback once and tries again.
    void startCapture();
    void stopCapture();
    // The talk button: in push to talk it opens and closes the microphone; in a hands-free
    // call it mutes while down.
    void talkDown();
    void talkUp();
    bool handsFreeCall() const { return handsFree_; }
    bool muted() const { return muted_; }
    // The call went over to wideband, whose microphone is hands-free now: closes the GSM
    // one and leaves this call to push to talk. The capture state and lamp are the new
    // microphone's.
    void leaveHandsFree();

    // The audio test, on the send queue.
    void resetTestRecording() override { audio_.resetSendQueue(); }
    void recordTest() override;
    void stopTest() override { stopCapture(); }
    bool playTest() override;
    void endTest() override { audio_.testMode = false; }

    // Refreshes the playback state from the library and returns it (3 open, 1 closed).
    // When a call's data connection has just opened and the device is closed, opens and
    // closes it once first: the library then keeps the sound system's stream ready, so the
    // first sound of the call does not wait for the sound server to set one up.
    std::int16_t playbackState();
    // The fast tick's capture step: takes at most one recorded block, compresses it into
    // the send queue, and empties the queue again when no call is connected (unless the
    // audio test records).
    void captureStep();
    // Hands the playback queue to the library when the device is open, or when it may
    // start: classic after more than 4 blocks, low delay once the margin has passed.
    void playbackStep();
    // The fast tick's send step: sends the block at the read position as one "AUD"
    // message; it stays queued when the sender took nothing.
    void sendStep();
    // The library's block event between two ticks: takes the waiting block and, when
    // `send`, sends one, each only if the tick has not taken or sent one since: a device
    // that records faster than real time still moves one block each way a tick.
    void blockRecorded(bool send);
    // Whether a block may still be taken before the next tick's capture step.
    bool mayTakeBlock() const { return !tookBlock_; }
    // One received compressed block (the classifier's work area and result length).
    // A block that would decompress to more than a slot holds is dropped.
    void receiveAudio(const std::uint8_t* data, std::int32_t length);

    // Low delay: milliseconds until the waiting blocks may start playing, so the shell can
    // call playbackStep then rather than at the tick after; -1 when nothing waits for that.
    std::int64_t msUntilPlaybackStart() const;

    const PlaybackPacer& pacer() const { return pacer_; }

private:
    bool takeBlock();  // true when a recorded block was taken
    bool sendBlock();  // true when the sender took the block
    void handPlaybackQueue();
    // Plays the slot's sound about changeMs longer (or shorter) at the same pitch; returns
    // the change made, in ms.
    double stretchSlot(AudioSlot& slot, double changeMs);
    void preparePlayback(bool callStarted);
    void followCall(bool callStarted, bool callEnded);
    void applyProcessing();
    void showMicLamp();

    AudioStreamState& audio_;
    AudioBinding& library_;
    DataSender& sender_;
    const std::int16_t& dataConnState_;
    const Settings& settings_;
    Clock clock_;
    PlaybackPacer pacer_;
    tsm::Stretcher stretcher_{8000};
    std::function<void(std::int16_t)> progress_;
    std::function<void(bool)> micLamp_;
    std::function<void()> started_;
    bool callWasUp_;  // the data connection was open at the last tick
    bool handsFree_ = false;  // this call is hands-free
    bool muted_ = false;      // the talk button is down in a hands-free call
    std::int32_t processing_ = 0;  // the flags last given to the library (none at load)
    bool tookBlock_ = false, sentBlock_ = false;  // since the last tick's step
    std::array<std::uint8_t, PLX_AUDIO_BLOCK_BYTES> captureBuffer_{};
    std::vector<std::uint8_t> scratch_;  // decompressed sound before it is bounded to a slot
    std::uint8_t* scratch();
};

}  // namespace plx
