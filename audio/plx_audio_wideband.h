/* Wideband sound of the PLXAUD20 audio library, beyond its sixteen functions and optional
   for a program: capture and playback in frames of 20 ms, 16-bit signed mono at 16000
   samples/s (320 samples a frame). A program that finds any of these missing treats the
   library as offering no wideband sound. Results are 0 or the wave layer's codes
   (PLX_AUDIO_NO_DEVICE without a device).
     PLXInitAudioIn16       opens and starts capture
     PLXGetAudioIn16        copies the oldest recorded frame to `frame` (room for 320):
                            320, or 0 when none waits
     PLXStatusAudioIn16     frames waiting
     PLXAudioIn16Event      a descriptor that polls readable while a frame waits (cleared
                            with the last frame taken); the library's, never closed by the
                            program; -1 when the system has none
     PLXCloseAudioIn16      closes capture; frames not taken are dropped
     PLXInitAudioOut16      opens and starts playback (silence until sound is queued)
     PLXSetAudioOut16       queues `count` samples after those queued: the samples taken
     PLXStatusAudioOut16    samples queued and not yet handed to the sound system; -1 closed
     PLXCloseAudioOut16     stops once what the sound system holds has played */
#ifndef PLX_AUDIO_WIDEBAND_H
#define PLX_AUDIO_WIDEBAND_H

#include "audio/plx_audio_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PLX_AUDIO_WIDEBAND_SAMPLES 320

#define PLX_AUDIO_WIDEBAND_FUNCTIONS(X) \
    X(int32_t, PLXInitAudioIn16, (void)) \
    X(int32_t, PLXGetAudioIn16, (int16_t* frame)) \
    X(int32_t, PLXStatusAudioIn16, (void)) \
    X(int32_t, PLXAudioIn16Event, (void)) \
    X(int32_t, PLXCloseAudioIn16, (void)) \
    X(int32_t, PLXInitAudioOut16, (void)) \
    X(int32_t, PLXSetAudioOut16, (const int16_t* samples, int32_t count)) \
    X(int32_t, PLXStatusAudioOut16, (void)) \
    X(int32_t, PLXCloseAudioOut16, (void))

#define PLX_DECLARE_AUDIO_WIDEBAND_FUNCTION(ret, name, args) PLX_AUDIO_EXPORT ret name args;
PLX_AUDIO_WIDEBAND_FUNCTIONS(PLX_DECLARE_AUDIO_WIDEBAND_FUNCTION)
#undef PLX_DECLARE_AUDIO_WIDEBAND_FUNCTION

#ifdef __cplusplus
}
#endif

#endif
