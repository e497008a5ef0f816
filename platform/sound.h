// Asynchronous sound-file player: returns at once; a missing file plays nothing.
#pragma once

#include <memory>
#include <string>

namespace plx {

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void playAsync(const std::string& wavFile) = 0;
    // Ends the sound still playing, if any.
    virtual void stop() = 0;
};

// Plays WAV files through the default sound output.
std::unique_ptr<SoundPlayer> makeSoundPlayer();

}  // namespace plx
