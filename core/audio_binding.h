// The program's binding of the audio library, loaded by name at run time. Without the
// library the two device openings answer "no device" (-10) and every other call is a
// harmless no-op returning 0; a library without the block event answers -1 for it (the
// program then polls for blocks on its tick alone).
#pragma once

#include "audio/plx_audio_api.h"
#include "core/library_binding.h"

namespace plx {

PLX_DECLARE_LIBRARY_WITH_OPTIONAL(AudioBinding, AudioLibrary, AudioFunctions, PLX_AUDIO_FUNCTIONS,
                                  PLX_AUDIO_EXTRA_FUNCTIONS, "libPLXAUD20.so", "PLXAUD20");

}  // namespace plx
