#include "core/audio_binding.h"
#include "core/result_codes.h"

namespace plx {

namespace {

int32_t noInputDevice(int32_t, int32_t, int32_t*, int32_t) { return PLX_AUDIO_NO_DEVICE; }
int32_t noOutputDevice(int32_t, int32_t, int32_t*) { return PLX_AUDIO_NO_DEVICE; }
int32_t noEvent() { return -1; }
int32_t noProcessing(int32_t) { return -1; }
int32_t everyBlockVoice() { return 1; }

}  // namespace

void AudioLibrary::standIns(AudioFunctions& table) {
    table.PLXInitAudioIn = &noInputDevice;
    table.PLXInitAudioOut = &noOutputDevice;
    table.PLXAudioInEvent = &noEvent;
    table.PLXSetAudioProcessing = &noProcessing;
    table.PLXAudioInVoice = &everyBlockVoice;
}

}  // namespace plx
