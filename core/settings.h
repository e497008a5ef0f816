// The program-wide settings variables: the user profile and the preferences.
#pragma once

#include "platform/profile.h"
#include "wire/plx_wire.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plx {

// No directory until the user names one: a made-up default only fails at every start.
inline constexpr const char* kDefaultDirectoryHost = "";

struct Settings {
    // Personal
    std::string Name;
    std::string EMail;
    std::string Location;
    std::string Comment;
    bool ShowOnList = true;
    std::string DirAddress = kDefaultDirectoryHost;
    std::int16_t DirPort = PLX_DIRECTORY_PORT;
    // Calling
    bool AutoAccept = false;
    bool SendWelcome = false;
    std::string WelcomeMsg = "Thank you for calling me on Parlix.";
    std::int16_t AutoDecTime = 20;
    // Windows
    bool SaveWinPos = false;
    std::int16_t WinPosLeft = 0;
    std::int16_t WinPosTop = 0;
    bool MoveAllWin = true;
    bool RememberWin = true;
    bool SelfViewOn = true;
    bool ChatToolOn = false;
    bool DataRatesOn = false;
    // Network
    bool OpenRouterPorts = true;  // ask the home router to forward the call ports to us
    // Audio
    bool LowDelay = true;  // start playback after a jitter margin, not after five blocks
    std::int16_t MicVolume = 5;
    std::int16_t SpeakerVolume = 5;
    bool Wideband = true;  // offer 16 kHz speech to another Parlix copy when the library has it
    // Privacy
    bool OnlyPrivate = false;  // a call that cannot be made private ends before any media
    // Video
    std::int16_t MaxKbps = 1000;  // ceiling of the larger picture's rate between two copies
    // Hands-free: the microphone is open for the whole call and only speech is sent;
    // otherwise push to talk, the talk button opening it.
    bool HandsFree = false;
    // Noise suppression and gain on the voice in push to talk too.
    bool CleanPushToTalk = false;
};

// Volume slider positions: the lowest mutes, the middle is the sound as recorded.
inline constexpr std::int16_t kVolumeLow = 0, kVolumeMiddle = 5, kVolumeHigh = 10;

// Which tool windows are visible when the settings are saved.
struct ToolWindowsVisible {
    bool selfView = false;
    bool chat = false;
    bool dataRates = false;
};

inline constexpr const char* kSettingsFile = "plx.ini";

// One key as saving writes it.
struct SettingsEntry {
    const char* section;
    const char* key;
    std::string text;
};

// What start-up read from the settings file.
struct LoadedSettings {
    Settings settings;
    // The file exists but could not be read: the settings are the defaults, and the file
    // still holds the user's, so nothing this run saves may replace it.
    bool fileUnreadable = false;
};

// Reads every key in table order from the profile file (bare name: the settings directory),
// after removing the temporary files an interrupted save left there.
LoadedSettings loadSettingsFile(const std::string& file = kSettingsFile);
// loadSettingsFile(file).settings.
Settings loadSettings(const std::string& file = kSettingsFile);
// Reads every key in table order from a profile held in memory.
Settings readSettings(const profile::Document& file);

// Every key in table order with the text saving writes; the tool-window flags come from
// what is visible.
std::vector<SettingsEntry> settingsEntries(const Settings& settings, const ToolWindowsVisible& visible);
// Writes every key into the profile held in memory, as saving does.
void writeSettings(profile::Document& file, const Settings& settings, const ToolWindowsVisible& visible);
// Writes every key and replaces the file once, atomically. A failure is only returned:
// there is nobody to tell at shut-down. A file that cannot be read now is left as it is.
bool saveSettings(const Settings& settings, const ToolWindowsVisible& visible,
                  const std::string& file = kSettingsFile);

}  // namespace plx
