// The program's binding of the audio library, loaded by name at run time. Without the
// library the two device openings answer "no device" (-10) and every other call is a
// harmless no-op returning 0.
#pragma once

#include "audio/plx_audio_api.h"
#include "core/library_binding.h"

namespace plx {

PLX_FUNCTION_TABLE(AudioFunctions, PLX_AUDIO_FUNCTIONS);

struct AudioLibrary {
    using Functions = AudioFunctions;
    static constexpr const char* fileName = "libPLXAUD20.so";
    static constexpr const char* baseName = "PLXAUD20";
    static Functions fallbacks();
    static bool resolve(const SymbolLookup& lookup, Functions& bound);
};

using AudioBinding = LibraryBinding<AudioLibrary>;

}  // namespace plx
