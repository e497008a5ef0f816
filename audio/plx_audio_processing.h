/* Beyond the sixteen, and optional for a program: the clean-up of recorded sound between
   the microphone and PLXGetAudioIn. PLXSetAudioProcessing takes an OR of the flags below
   (0, the state at load: blocks are recorded as they were) and returns 0, or -1 when the
   library cannot process sound; it applies from the next block recorded. With processing
   on, PLXAudioInVoice says whether the block PLXGetAudioIn last returned held speech
   (within a short hang-over after it); it answers 1 while processing is off.
   PLXSetAudioProcessing16 and PLXAudioIn16Voice do the same for the wideband frames of
   PLXGetAudioIn16 (plx_audio_wideband.h), with a state of their own: set one path's
   flags and the other's frames stay as they were. */
#ifndef PLX_AUDIO_PROCESSING_H
#define PLX_AUDIO_PROCESSING_H

#include "audio/plx_audio_api.h"

#define PLX_AUDIO_ECHO_CANCEL 1
#define PLX_AUDIO_NOISE_SUPPRESS 2
#define PLX_AUDIO_GAIN_CONTROL 4
#define PLX_AUDIO_VOICE_DETECT 8

#ifdef __cplusplus
extern "C" {
#endif

#define PLX_AUDIO_PROCESSING_FUNCTIONS(X)                \
    X(int32_t, PLXSetAudioProcessing, (int32_t flags))   \
    X(int32_t, PLXAudioInVoice, (void))                  \
    X(int32_t, PLXSetAudioProcessing16, (int32_t flags)) \
    X(int32_t, PLXAudioIn16Voice, (void))

#define PLX_DECLARE_AUDIO_FUNCTION(ret, name, args) PLX_AUDIO_EXPORT ret name args;
PLX_AUDIO_PROCESSING_FUNCTIONS(PLX_DECLARE_AUDIO_FUNCTION)
#undef PLX_DECLARE_AUDIO_FUNCTION

#ifdef __cplusplus
}
#endif

#endif
