#include "core/audio_binding.h"

namespace plx {

namespace {

int32_t noInputDevice(int32_t, int32_t, int32_t*, int32_t) { return PLX_AUDIO_NO_DEVICE; }
int32_t noOutputDevice(int32_t, int32_t, int32_t*) { return PLX_AUDIO_NO_DEVICE; }

}  // namespace

AudioFunctions AudioLibrary::fallbacks() {
    AudioFunctions table{};
    PLX_BIND_NOOPS(PLX_AUDIO_FUNCTIONS)
    table.PLXInitAudioIn = &noInputDevice;
    table.PLXInitAudioOut = &noOutputDevice;
    return table;
}

bool AudioLibrary::resolve(const SymbolLookup& lookup, AudioFunctions& bound) {
    return PLX_RESOLVE_ALL(PLX_AUDIO_FUNCTIONS);
}

}  // namespace plx
