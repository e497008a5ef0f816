// The private-profile reader on any file text, with the settings store's conversions: the
// file reads back as it was, a value never comes back longer than its buffer or cut inside
// a UTF-8 character, and settings saved from what was loaded load the same again.
#include "core/settings.h"
#include "platform/profile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Characters as the reader counts them: a whole UTF-8 sequence is one, any other byte one.
std::size_t sequenceAt(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c >= 0xC0 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF8 ? 4 : 1;
    if (n == 1 || i + n > s.size()) return 1;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

std::size_t characters(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); i += sequenceAt(s, i)) ++n;
    return n;
}

bool wholeUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = sequenceAt(s, i);
        if (n == 1 && static_cast<unsigned char>(s[i]) >= 0x80) return false;
        i += n;
    }
    return true;
}

// A line break inside a text value is saved as a blank.
std::string saved(std::string text) {
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

bool sameSettings(const plx::Settings& a, const plx::Settings& b) {
    return saved(a.Name) == b.Name && saved(a.EMail) == b.EMail && saved(a.Location) == b.Location &&
           saved(a.Comment) == b.Comment && a.ShowOnList == b.ShowOnList && saved(a.DirAddress) == b.DirAddress &&
           a.DirPort == b.DirPort && a.AutoAccept == b.AutoAccept && a.SendWelcome == b.SendWelcome &&
           saved(a.WelcomeMsg) == b.WelcomeMsg && a.AutoDecTime == b.AutoDecTime && a.SaveWinPos == b.SaveWinPos &&
           a.WinPosLeft == b.WinPosLeft && a.WinPosTop == b.WinPosTop && a.MoveAllWin == b.MoveAllWin &&
           a.RememberWin == b.RememberWin && a.SelfViewOn == b.SelfViewOn && a.ChatToolOn == b.ChatToolOn &&
           a.DataRatesOn == b.DataRatesOn;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const plx::profile::Document file = plx::profile::Document::fromText(text);

    // Read back as it was; only a missing final line end is added.
    const std::string again = file.text();
    if (again != text && again != std::string(text) + "\n") std::abort();

    // Every key of the table, and some the program does not know, at several buffer sizes.
    const std::string def = "d\xc3\xa9" "fault";
    for (const plx::SettingsEntry& e : plx::settingsEntries(plx::Settings{}, {})) {
        for (const char* section : {e.section, "Audio"}) {
            const std::string whole = file.getString(section, e.key, def, text.size() + def.size() + 2);
            for (std::size_t buffer : {0, 1, 2, 5, 50, 100}) {
                const std::string value = file.getString(section, e.key, def, buffer);
                if (characters(value) + 1 > std::max<std::size_t>(buffer, 1)) std::abort();
                if (whole.compare(0, value.size(), value) != 0) std::abort();  // a prefix of the value
                if (wholeUtf8(whole) && !wholeUtf8(value)) std::abort();       // never half a character
                if (characters(whole) < buffer && value != whole) std::abort();
            }
        }
    }

    // Loading, saving what was loaded into the same file and loading again gives the same.
    const plx::Settings loaded = plx::readSettings(file);
    plx::profile::Document rewritten = plx::profile::Document::fromText(text);
    plx::writeSettings(rewritten, loaded, {loaded.SelfViewOn, loaded.ChatToolOn, loaded.DataRatesOn});
    const plx::Settings reloaded = plx::readSettings(plx::profile::Document::fromText(rewritten.text()));
    if (!sameSettings(loaded, reloaded)) std::abort();
    return 0;
}
