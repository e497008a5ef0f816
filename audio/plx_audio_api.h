/* The sixteen functions of the PLXAUD20 audio library, with C linkage. Recording and
   playback are 8-bit unsigned mono PCM at 8000 samples/s; compressed blocks are one
   quality byte and 33-byte GSM 06.10 frames. Counts and modes use their low 16 bits,
   read as signed. */
#ifndef PLX_AUDIO_API_H
#define PLX_AUDIO_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PLX_AUDIO_NO_DEVICE (-10)
#define PLX_AUDIO_BAD_FORMAT 32
#define PLX_AUDIO_BLOCK_BYTES 1600

#define PLX_AUDIO_FUNCTIONS(X) \
    X(int32_t, PLXStartGSM, (void)) \
    X(int32_t, PLXStopGSM, (void)) \
    X(int32_t, PLXCompressAudioGSM, (const uint8_t* input, int32_t count, int32_t quality, uint8_t* output)) \
    X(int32_t, PLXUnCompressAudioGSM, (const uint8_t* block, int32_t count, uint8_t* output)) \
    X(int32_t, PLXInitAudioIn, (int32_t unused1, int32_t unused2, int32_t* handle, int32_t unused3)) \
    X(int32_t, PLXStartAudioIn, (int32_t handle)) \
    X(int32_t, PLXStatusAudioIn, (int32_t unused)) \
    X(int32_t, PLXGetAudioIn, (uint8_t* destination)) \
    X(int32_t, PLXCloseAudioIn, (int32_t handle)) \
    X(int32_t, PLXResetAudioIn, (int32_t handle)) \
    X(int32_t, PLXStopAudioIn, (int32_t handle)) \
    X(int32_t, PLXInitAudioOut, (int32_t unused1, int32_t unused2, int32_t* handle)) \
    X(int32_t, PLXStatusAudioOut, (int32_t unused)) \
    X(int32_t, PLXSetAudioOut, (int32_t unused, const uint8_t* bytes, int32_t count)) \
    X(int32_t, PLXStopAudioOut, (int32_t handle)) \
    X(int32_t, PLXCloseAudioOut, (int32_t handle))

/* Beyond the sixteen, and optional for a program: PLXAudioInEvent returns a descriptor that
   polls readable while a recorded block waits for PLXGetAudioIn (which clears it with the
   last block taken), so a program can take each block the moment it is complete; -1 when
   the system has no such descriptor. The descriptor stays the library's: never closed or
   read by the program. */
#define PLX_AUDIO_EXTRA_FUNCTIONS(X) \
    X(int32_t, PLXAudioInEvent, (void))

#if defined(PLX_AUDIO_BUILDING)
#define PLX_AUDIO_EXPORT __attribute__((visibility("default")))
#else
#define PLX_AUDIO_EXPORT
#endif

#define PLX_DECLARE_AUDIO_FUNCTION(ret, name, args) PLX_AUDIO_EXPORT ret name args;
PLX_AUDIO_FUNCTIONS(PLX_DECLARE_AUDIO_FUNCTION)
PLX_AUDIO_EXTRA_FUNCTIONS(PLX_DECLARE_AUDIO_FUNCTION)
#undef PLX_DECLARE_AUDIO_FUNCTION

#ifdef __cplusplus
}
#endif

#endif
