// Arbitrary compressed audio blocks: the decoder reads only the block and writes only
// the output its size implies (320 bytes for each whole or partial frame). The same bytes
// as sound go through the coder in both qualities and back, so the sample conversions and
// the radio quality's interpolation are driven too.
#include "audio/gsm_wrapper.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool started = (plx::audio::gsm::start(), true);
    (void)started;
    const std::size_t n = size > 32767 ? 32767 : size;
    // Exactly sized copies: one byte too far shows under the address sanitizer.
    auto block = std::make_unique<std::uint8_t[]>(n ? n : 1);
    for (std::size_t i = 0; i < n; ++i) block[i] = data[i];
    const std::size_t frames = n > 1 ? (n - 1 + 32) / 33 : 0;
    const std::size_t room = 320 * frames;
    auto output = std::make_unique<std::uint8_t[]>(room ? room : 1);
    const std::int32_t written = plx::audio::gsm::uncompress(block.get(), static_cast<std::int32_t>(n), output.get());
    if (written < 0 || static_cast<std::size_t>(written) > room) std::abort();
    const std::size_t perFrame = (n > 1 && block[0] == 1) ? 320 : 160;
    if (static_cast<std::size_t>(written) != perFrame * (n > 1 ? (n - 1) / 33 : 0)) std::abort();

    for (std::int32_t quality : {0, 1}) {
        const std::size_t samples = n > 8000 ? 8000 : n;  // a 1 s block at the most
        const std::size_t span = quality ? 320 : 160;
        const std::size_t coded = samples ? 1 + 33 * ((samples + span - 1) / span) : 1;
        auto frame = std::make_unique<std::uint8_t[]>(coded);
        const std::int32_t got = plx::audio::gsm::compress(block.get(), static_cast<std::int32_t>(samples), quality,
                                                           frame.get());
        if (got != static_cast<std::int32_t>(coded)) std::abort();
        const std::size_t back = (coded - 1) / 33 * span;
        auto sound = std::make_unique<std::uint8_t[]>(back ? back : 1);
        if (plx::audio::gsm::uncompress(frame.get(), got, sound.get()) != static_cast<std::int32_t>(back)) std::abort();
    }
    return 0;
}
