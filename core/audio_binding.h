// The program's binding of the audio library, loaded by name at run time. Without the
// library the two device openings answer "no device" (-10) and every other call is a
// harmless no-op returning 0; a library without the block event answers -1 for it (the
// program then polls for blocks on its tick alone); one without processing refuses it (-1)
// and calls every block speech. A library without every wideband function offers no
// wideband sound (widebandAvailable).
#pragma once

#include "audio/plx_audio_api.h"
#include "audio/plx_audio_processing.h"
#include "audio/plx_audio_wideband.h"
#include "core/library_binding.h"

namespace plx {

// The functions beyond the sixteen, each bound when the library has it.
#define PLX_AUDIO_OPTIONAL_FUNCTIONS(X) \
    PLX_AUDIO_EXTRA_FUNCTIONS(X)        \
    PLX_AUDIO_PROCESSING_FUNCTIONS(X)   \
    PLX_AUDIO_WIDEBAND_FUNCTIONS(X)

PLX_DECLARE_LIBRARY_WITH_OPTIONAL(AudioBinding, AudioLibrary, AudioFunctions, PLX_AUDIO_FUNCTIONS,
                                  PLX_AUDIO_OPTIONAL_FUNCTIONS, "libPLXAUD20.so", "PLXAUD20");

// Whether the bound library has every wideband function (16000 samples/s in 20 ms frames).
bool widebandAvailable(const AudioFunctions& functions);

}  // namespace plx
