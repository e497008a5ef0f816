// The wideband exports: thin forwards to audio/wideband.
#define PLX_AUDIO_BUILDING 1
#include "audio/plx_audio_wideband.h"

#include "audio/wideband.h"

using namespace plx::audio;

extern "C" {

int32_t PLXInitAudioIn16(void) { return wideband::initIn(); }
int32_t PLXGetAudioIn16(int16_t* frame) { return wideband::get(frame); }
int32_t PLXStatusAudioIn16(void) { return wideband::status(); }
int32_t PLXAudioIn16Event(void) { return wideband::event(); }
int32_t PLXCloseAudioIn16(void) { return wideband::closeIn(); }
int32_t PLXInitAudioOut16(void) { return wideband::initOut(); }
int32_t PLXSetAudioOut16(const int16_t* samples, int32_t count) { return wideband::set(samples, count); }
int32_t PLXStatusAudioOut16(void) { return wideband::statusOut(); }
int32_t PLXCloseAudioOut16(void) { return wideband::closeOut(); }

}
