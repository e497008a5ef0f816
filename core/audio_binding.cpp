#include "core/audio_binding.h"
#include "core/result_codes.h"

namespace plx {

namespace {

int32_t noInputDevice(int32_t, int32_t, int32_t*, int32_t) { return PLX_AUDIO_NO_DEVICE; }
int32_t noOutputDevice(int32_t, int32_t, int32_t*) { return PLX_AUDIO_NO_DEVICE; }
int32_t noEvent() { return -1; }
int32_t noProcessing(int32_t) { return -1; }
int32_t everyBlockVoice() { return 1; }

// Wideband stand-ins: no device, nothing recorded, playback closed.
int32_t noWidebandDevice() { return PLX_AUDIO_NO_DEVICE; }
int32_t noWidebandOutput() { return -1; }

}  // namespace

void AudioLibrary::standIns(AudioFunctions& table) {
    table.PLXInitAudioIn = &noInputDevice;
    table.PLXInitAudioOut = &noOutputDevice;
    table.PLXAudioInEvent = &noEvent;
    table.PLXSetAudioProcessing = &noProcessing;
    table.PLXAudioInVoice = &everyBlockVoice;
    table.PLXSetAudioProcessing16 = &noProcessing;
    table.PLXAudioIn16Voice = &everyBlockVoice;
    table.PLXInitAudioIn16 = &noWidebandDevice;
    table.PLXInitAudioOut16 = &noWidebandDevice;
    table.PLXAudioIn16Event = &noEvent;
    table.PLXStatusAudioOut16 = &noWidebandOutput;
}

bool widebandAvailable(const AudioFunctions& f) {
    const AudioFunctions standIn = AudioLibrary::fallbacks();
    bool all = true;
#define PLX_WIDEBAND_BOUND(ret, name, args) all = all && f.name != standIn.name;
    PLX_AUDIO_WIDEBAND_FUNCTIONS(PLX_WIDEBAND_BOUND)
#undef PLX_WIDEBAND_BOUND
    return all;
}

}  // namespace plx
