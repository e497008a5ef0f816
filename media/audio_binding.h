// The program's binding of the audio library, loaded by name at run time. Without the
// library the two device openings answer "no device" (-10) and every other call is a
// harmless no-op returning 0.
#pragma once

#include "audio/plx_audio_api.h"

#include <string>

namespace plx {

struct AudioFunctions {
#define PLX_AUDIO_POINTER(ret, name, args) ret(*name) args;
    PLX_AUDIO_FUNCTIONS(PLX_AUDIO_POINTER)
#undef PLX_AUDIO_POINTER
};

class AudioBinding {
public:
    AudioBinding();  // all functions bound to the fallbacks
    // Loads "libPLXAUD20.so" from the program's own directory first, then "PLXAUD20" from
    // the library path. On failure returns false with an error number and text; the
    // fallbacks stay bound.
    bool load(int* errorNumber = nullptr, std::string* errorText = nullptr);
    // Loads a library file given by path (tests).
    bool loadFile(const std::string& path, int* errorNumber = nullptr, std::string* errorText = nullptr);
    bool loaded() const { return loaded_; }
    const AudioFunctions& fn() const { return fn_; }
    const AudioFunctions* operator->() const { return &fn_; }

private:
    AudioFunctions fn_;
    bool loaded_ = false;
};

}  // namespace plx
