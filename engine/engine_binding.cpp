/*
 * Fills a table of engine function pointers so that each can be called whether or not the library
 * is there. The constructor first points all of them at no-ops, then replaces three with small
 * local versions. load() passes candidate paths to loadFile(), which replaces the whole table only
 * after a successful binding.
 */
#include "engine/engine_binding.h"

#include "platform/shared_library.h"

#include <cstring>

namespace plx {

namespace {

// Without the engine, audio and chat messages are still classified here; the payload of an
// audio message goes to the work area, bounded by its size.
int32_t fallbackProcessData(const char* message, int32_t expectedLength, uint8_t* workArea,
                            int32_t workSize, int16_t* kind) {
    // Set first, so that each refusal below returns 0 together with "none".
    if (kind) *kind = PLX_KIND_NONE;
    if (!message || expectedLength < 8 || expectedLength > 8 + 99999) return 0;
    // The five digits must give the payload length, or the message is not one.
    int32_t payload = 0;
    for (int i = 3; i < 8; ++i) {
        if (message[i] < '0' || message[i] > '9') return 0;
        payload = payload * 10 + (message[i] - '0');
    }
    // "TXT00005Hello" is 13 bytes long: the digits give 5, and 13 - 8 is 5, so it passes.
    if (payload != expectedLength - 8) return 0;
    if (std::memcmp(message, "TXT", 3) == 0) {
        // Chat text is not copied; the caller gets only its kind and length.
        if (kind) *kind = PLX_KIND_CHAT;
        return payload;
    }
    if (std::memcmp(message, "AUD", 3) == 0) {
        if (!workArea || payload > workSize) return 0;
        if (payload > 0) std::memcpy(workArea, message + 8, static_cast<std::size_t>(payload));
        if (kind) *kind = PLX_KIND_AUDIO;
        return payload;
    }
    return 0;
}

int32_t fallbackCopyBuffer(const uint8_t* source, int32_t count, uint8_t* destination) {
    if (source && destination && count > 0) std::memcpy(destination, source, static_cast<std::size_t>(count));
    return 0;
}

int32_t fallbackLongtoString(const uint8_t* bytes, int32_t count, char* text) {
    if (bytes && text && count > 0) std::memcpy(text, bytes, static_cast<std::size_t>(count));
    return 0;
}

}  // namespace

EngineBinding::EngineBinding() {
#define PLX_BIND_NOOP(ret, name, args) fn_.name = &NoOpFunction<decltype(fn_.name)>::call;
    PLX_ENGINE_FUNCTIONS(PLX_BIND_NOOP)
#undef PLX_BIND_NOOP
    fn_.PLXProcessData = &fallbackProcessData;
    // These must follow the no-op pass, which would overwrite them.
    fn_.PLXCopyBuffer = &fallbackCopyBuffer;
    fn_.PLXLongtoString = &fallbackLongtoString;
}

bool EngineBinding::load(int* errorNumber, std::string* errorText) {
    return bindFromOwnDirectoryFirst("libPLXENG20.so", "PLXENG20", [&](const std::string& path) {
        return loadFile(path, errorNumber, errorText);
    });
}

bool EngineBinding::loadFile(const std::string& path, int* errorNumber, std::string* errorText) {
    // Symbols are resolved into a copy, so a library that lacks some of them cannot leave fn_ half
    // replaced.
    EngineFunctions bound = fn_;
    const bool ok = bindSharedLibrary(
        path,
        [&bound](const SymbolLookup& lookup) {
            bool complete = true;
#define PLX_RESOLVE(ret, name, args) PLX_BIND_SYMBOL(lookup, bound, complete, name)
            PLX_ENGINE_FUNCTIONS(PLX_RESOLVE)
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
