// The processing exports: thin forwards to the capture processing and the capture queue.
#define PLX_AUDIO_BUILDING 1
#include "audio/plx_audio_processing.h"

#include "audio/context.h"
#include "audio/wideband.h"

using namespace plx::audio;

extern "C" {

int32_t PLXSetAudioProcessing(int32_t flags) { return context().processing.setFlags(flags) ? 0 : -1; }
int32_t PLXAudioInVoice(void) {
    if (context().processing.flags() == 0) return 1;
    return context().capture.lastVoice.load() ? 1 : 0;
}
int32_t PLXSetAudioProcessing16(int32_t flags) { return wideband::setProcessing(flags) ? 0 : -1; }
int32_t PLXAudioIn16Voice(void) { return wideband::lastFrameVoice() ? 1 : 0; }

}
