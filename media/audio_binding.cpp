#include "media/audio_binding.h"

#include "platform/shared_library.h"

namespace plx {

namespace {

int32_t noInputDevice(int32_t, int32_t, int32_t*, int32_t) { return PLX_AUDIO_NO_DEVICE; }
int32_t noOutputDevice(int32_t, int32_t, int32_t*) { return PLX_AUDIO_NO_DEVICE; }

}  // namespace

AudioBinding::AudioBinding() {
#define PLX_BIND_NOOP(ret, name, args) fn_.name = &NoOpFunction<decltype(fn_.name)>::call;
    PLX_AUDIO_FUNCTIONS(PLX_BIND_NOOP)
#undef PLX_BIND_NOOP
    fn_.PLXInitAudioIn = &noInputDevice;
    fn_.PLXInitAudioOut = &noOutputDevice;
}

bool AudioBinding::load(int* errorNumber, std::string* errorText) {
    return bindFromOwnDirectoryFirst("libPLXAUD20.so", "PLXAUD20", [&](const std::string& path) {
        return loadFile(path, errorNumber, errorText);
    });
}

bool AudioBinding::loadFile(const std::string& path, int* errorNumber, std::string* errorText) {
    // Work goes into a copy, so a failed load leaves the present table as it was.
    AudioFunctions bound = fn_;
    const bool ok = bindSharedLibrary(
        path,
        [&bound](const SymbolLookup& lookup) {
            bool complete = true;
#define PLX_RESOLVE(ret, name, args) PLX_BIND_SYMBOL(lookup, bound, complete, name)
            PLX_AUDIO_FUNCTIONS(PLX_RESOLVE)
#undef PLX_RESOLVE
            return complete;
        },
        errorNumber, errorText);
    if (!ok) return false;
    fn_ = bound;
    loaded_ = true;
    return true;
}

}  // namespace plx
