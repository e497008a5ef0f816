// Reading a sound file for the player: 16-bit samples of a short notification sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plx {

struct SoundClip {
    std::vector<std::int16_t> samples;  // interleaved frames
    int channels = 1;
    int rate = 8000;
};

// Longest sound the player takes: a notification, not an album.
inline constexpr int kLongestClipSeconds = 60;

// A file libsndfile can read, with 1 to 8 channels and at most kLongestClipSeconds of
// sound. False for a missing, unreadable or unfitting file: then nothing plays.
bool loadSoundClip(const std::string& path, SoundClip& clip);
// The same from bytes in memory.
bool decodeSoundClip(const void* data, std::size_t size, SoundClip& clip);

}  // namespace plx
