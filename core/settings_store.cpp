// Reads the settings variables from the settings file key by key, and writes them back in one save.
#include "core/settings.h"

#include "platform/profile.h"

#include <array>
#include <charconv>
#include <limits>
#include <variant>
#include <vector>

namespace plx {

namespace {

constexpr std::size_t kBuffer = 50;
constexpr std::size_t kWelcomeBuffer = 100;

enum class Save {
    Text,        // unchanged
    Flag,        // "True" / "False" from the variable
    ToolWindow,  // "True" / "False" from what is visible at the moment of saving
    Plain,       // decimal, nothing before it
    Blanked,     // decimal, one leading blank before a non-negative number
};

enum class Tool { None, SelfView, Chat, DataRates };

struct Key {
    const char* section;
    const char* name;
    const char* def;
    std::size_t buffer;
    std::variant<std::string Settings::*, bool Settings::*, std::int16_t Settings::*> field;
    Save save;
    Tool tool = Tool::None;
};

// Table order is the order of reading and writing.
const std::array<Key, 28> kKeys{{
    {"Personal", "Name", "", kBuffer, &Settings::Name, Save::Text},
    {"Personal", "EMail", "", kBuffer, &Settings::EMail, Save::Text},
    {"Personal", "Location", "", kBuffer, &Settings::Location, Save::Text},
    {"Personal", "Comment", "", kBuffer, &Settings::Comment, Save::Text},
    {"Personal", "ShowOnList", "True", kBuffer, &Settings::ShowOnList, Save::Flag},
    {"Personal", "DirAddress", kDefaultDirectoryHost, kBuffer, &Settings::DirAddress, Save::Text},
    {"Personal", "DirPort", "2010", kBuffer, &Settings::DirPort, Save::Plain},
    {"Calling", "AutoAccept", "False", kBuffer, &Settings::AutoAccept, Save::Flag},
    {"Calling", "SendWelcome", "False", kBuffer, &Settings::SendWelcome, Save::Flag},
    {"Calling", "WelcomeMsg", "Thank you for calling me on Parlix.", kWelcomeBuffer, &Settings::WelcomeMsg, Save::Text},
    {"Calling", "AutoDecTime", "20", kBuffer, &Settings::AutoDecTime, Save::Blanked},
    {"Windows", "SaveWinPos", "False", kBuffer, &Settings::SaveWinPos, Save::Flag},
    {"Windows", "WinPosLeft", "0", kBuffer, &Settings::WinPosLeft, Save::Blanked},
    {"Windows", "WinPosTop", "0", kBuffer, &Settings::WinPosTop, Save::Blanked},
    {"Windows", "MoveAllWin", "True", kBuffer, &Settings::MoveAllWin, Save::Flag},
    {"Windows", "RememberWin", "True", kBuffer, &Settings::RememberWin, Save::Flag},
    {"Windows", "SelfViewOn", "True", kBuffer, &Settings::SelfViewOn, Save::ToolWindow, Tool::SelfView},
    {"Windows", "ChatToolOn", "False", kBuffer, &Settings::ChatToolOn, Save::ToolWindow, Tool::Chat},
    {"Windows", "DataRatesOn", "False", kBuffer, &Settings::DataRatesOn, Save::ToolWindow, Tool::DataRates},
    {"Network", "OpenRouterPorts", "True", kBuffer, &Settings::OpenRouterPorts, Save::Flag},
    {"Audio", "LowDelay", "True", kBuffer, &Settings::LowDelay, Save::Flag},
    {"Audio", "MicVolume", "5", kBuffer, &Settings::MicVolume, Save::Plain},
    {"Audio", "SpeakerVolume", "5", kBuffer, &Settings::SpeakerVolume, Save::Plain},
    {"Audio", "HandsFree", "False", kBuffer, &Settings::HandsFree, Save::Flag},
    {"Audio", "CleanPushToTalk", "False", kBuffer, &Settings::CleanPushToTalk, Save::Flag},
    {"Audio", "Wideband", "True", kBuffer, &Settings::Wideband, Save::Flag},
    {"Privacy", "OnlyPrivate", "False", kBuffer, &Settings::OnlyPrivate, Save::Flag},
    {"Video", "MaxKbps", "1000", kBuffer, &Settings::MaxKbps, Save::Plain},
}};

std::string cutAtZero(std::string value) {
    if (const auto zero = value.find('\0'); zero != std::string::npos) value.resize(zero);
    return value;
}

std::string toText(std::string value) {
    value = cutAtZero(std::move(value));
    while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.pop_back();
    return value;
}

// The leading number after blanks; no digits give 0. A number beyond 16 bits cannot be
// the value that was saved, so the key's default stands instead.
std::int16_t toNumber(const std::string& value, std::int16_t def) {
    std::size_t at = value.find_first_not_of(' ');
    if (at == std::string::npos) return 0;
    const char* first = value.data() + at;
    const char* last = value.data() + value.size();
    if (*first == '+') ++first;
    long n = 0;
    const auto [end, ec] = std::from_chars(first, last, n);
    if (ec == std::errc::result_out_of_range) return def;
    if (ec != std::errc() || end == first) return 0;
    if (n < std::numeric_limits<std::int16_t>::min() || n > std::numeric_limits<std::int16_t>::max()) return def;
    return static_cast<std::int16_t>(n);
}

std::string flagText(bool on) { return on ? "True" : "False"; }

bool visibleOf(const ToolWindowsVisible& visible, Tool tool) {
    switch (tool) {
    case Tool::SelfView: return visible.selfView;
    case Tool::Chat: return visible.chat;
    case Tool::DataRates: return visible.dataRates;
    case Tool::None: break;
    }
    return false;
}

}  // namespace

Settings readSettings(const profile::Document& file) {
    Settings s;
    const Settings defaults;
    for (const Key& k : kKeys) {
        const std::string value = cutAtZero(file.getString(k.section, k.name, k.def, k.buffer));
        if (auto text = std::get_if<std::string Settings::*>(&k.field)) {
            s.*(*text) = toText(value);
        } else if (auto flag = std::get_if<bool Settings::*>(&k.field)) {
            // Only the exact word counts, anywhere in the value: "true" is false.
            s.*(*flag) = value.find("True") != std::string::npos;
        } else if (auto number = std::get_if<std::int16_t Settings::*>(&k.field)) {
            s.*(*number) = toNumber(value, defaults.*(*number));
        }
    }
    return s;
}

LoadedSettings loadSettingsFile(const std::string& file) {
    // Called at start-up, once this copy is the only one: a temporary file beside ours is
    // what a killed save left.
    profile::removeStaleTemporaries(file);
    const profile::Document document(file);
    return {readSettings(document), document.unreadable()};
}

Settings loadSettings(const std::string& file) { return loadSettingsFile(file).settings; }

std::vector<SettingsEntry> settingsEntries(const Settings& settings, const ToolWindowsVisible& visible) {
    std::vector<SettingsEntry> entries;
    entries.reserve(kKeys.size());
    for (const Key& k : kKeys) {
        std::string text;
        switch (k.save) {
        case Save::Text: text = settings.*std::get<std::string Settings::*>(k.field); break;
        case Save::Flag: text = flagText(settings.*std::get<bool Settings::*>(k.field)); break;
        case Save::ToolWindow: text = flagText(visibleOf(visible, k.tool)); break;
        case Save::Plain: text = std::to_string(settings.*std::get<std::int16_t Settings::*>(k.field)); break;
        case Save::Blanked: {
            const int n = settings.*std::get<std::int16_t Settings::*>(k.field);
            text = (n >= 0 ? " " : "") + std::to_string(n);
            break;
        }
        }
        entries.push_back({k.section, k.name, std::move(text)});
    }
    return entries;
}

void writeSettings(profile::Document& file, const Settings& settings, const ToolWindowsVisible& visible) {
    for (const SettingsEntry& e : settingsEntries(settings, visible)) file.writeString(e.section, e.key, e.text);
}

bool saveSettings(const Settings& settings, const ToolWindowsVisible& visible, const std::string& file) {
    // Every key in memory, then one replacement of the file: a kill in the middle of saving
    // leaves the old file or the new one, never a mix.
    profile::Document document(file);
    writeSettings(document, settings, visible);
    return document.save();
}

}  // namespace plx
