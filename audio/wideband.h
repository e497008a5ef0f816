// Wideband capture and playback (plx_audio_wideband.h) on the frame device of the wave
// layer, with the capture's frame event. State of its own, apart from the sixteen's.
#pragma once

#include <cstdint>

namespace plx::wave {
class FrameDevice;
}

namespace plx::audio::wideband {

std::int32_t initIn();
std::int32_t get(std::int16_t* frame);
std::int32_t status();
std::int32_t event();
std::int32_t closeIn();
std::int32_t initOut();
std::int32_t set(const std::int16_t* samples, std::int32_t count);
std::int32_t statusOut();
std::int32_t closeOut();

// The clean-up of captured frames (PLX_AUDIO_* flags of plx_audio_processing.h), apart from
// the GSM path's: false when it cannot be done. Whether the frame get() last returned held
// speech (true while off).
bool setProcessing(std::int32_t flags);
bool lastFrameVoice();

namespace testing {
// Replaces the system's device (null: the system's again); only while both are closed.
void useDevice(wave::FrameDevice* device);
}

}  // namespace plx::audio::wideband
