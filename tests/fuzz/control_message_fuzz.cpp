// The control-message parser and the field routines on any text.
#include "wire/wire_format.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = plx::wire::parseControl(text);
    if (parsed.code.size() > 3 || text.substr(0, parsed.code.size()) != parsed.code) std::abort();
    if (parsed.separators != plx::wire::separatorCount(text)) std::abort();
    for (int n = -1; n <= 8; ++n) {
        const std::string f = plx::wire::field(text, n);
        // A field is a part of the text and never holds a separator.
        if (f.find(';') != std::string::npos) std::abort();
        if (!f.empty() && text.find(f) == std::string_view::npos) std::abort();
    }
    (void)plx::wire::readLengthField(text);
    (void)plx::wire::hasValidHeader(text);
    return 0;
}
