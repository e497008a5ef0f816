// Any bytes as a sound file: the player's load step never crashes, never takes more than
// its limits allow, and what it returns is consistent.
#include "platform/sound_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    plx::SoundClip clip;
    const bool ok = plx::decodeSoundClip(data, size, clip);
    if (!ok) {
        if (!clip.samples.empty()) std::abort();
        return 0;
    }
    if (clip.channels < 1 || clip.channels > 8 || clip.rate <= 0) std::abort();
    if (clip.samples.empty() || clip.samples.size() % static_cast<std::size_t>(clip.channels) != 0) std::abort();
    const std::size_t frames = clip.samples.size() / static_cast<std::size_t>(clip.channels);
    if (frames >= static_cast<std::size_t>(plx::kLongestClipSeconds) * static_cast<std::size_t>(clip.rate)) std::abort();
    return 0;
}
