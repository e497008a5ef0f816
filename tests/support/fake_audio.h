// A sound library stand-in for the tests: fake device and coder functions that record
// what they are handed in one shared state.
#pragma once

#include "core/audio_binding.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace plx::test::fake_audio {

// What the fake library functions see and answer; plain function pointers cannot carry
// state of their own.
struct FakeAudio {
    std::deque<std::vector<std::uint8_t>> recorded;  // blocks waiting in the capture device
    std::vector<std::int32_t> qualities;              // quality of every compression
    std::vector<std::uint8_t> lastCompressed;
    std::vector<std::uint8_t> lastInput;               // the sound the coder was given
    int compressions = 0;
    int uncompressions = 0;
    std::int32_t initOutResult = 0;
    int initOutCalls = 0;
    std::vector<std::int32_t> closedOut;  // handles given to PLXCloseAudioOut
    std::int32_t statusOut = 0;
    std::vector<std::int32_t> setOutResults;  // answers in order; 0 once they run out
    std::vector<std::pair<std::int32_t, std::uint8_t>> handedOut;  // count and first byte
    bool endless = false;  // a device faster than real time: a block always waits
    std::deque<std::int32_t> initInResults;  // answers in order; 0 once they run out
    std::vector<std::string> devices;         // capture openings and closings, playback closings
    std::vector<std::int32_t> uncompressedCounts;  // the compressed counts, in order
    std::vector<std::int32_t> handlesOut;          // the handle of every PLXSetAudioOut
    std::vector<std::int32_t> processing;          // every PLXSetAudioProcessing's flags
    std::int32_t processingResult = 0;
    std::deque<std::int32_t> voices;  // PLXAudioInVoice's answers in order; 1 once they run out
};
inline FakeAudio fake;

inline std::int32_t fakeStatusIn(std::int32_t) {
    return fake.endless ? 10 : static_cast<std::int32_t>(fake.recorded.size());
}

inline std::int32_t fakeGetIn(std::uint8_t* destination) {
    if (fake.endless && fake.recorded.empty()) fake.recorded.push_back(std::vector<std::uint8_t>(1600, 128));
    if (fake.recorded.empty()) return 0;
    const std::vector<std::uint8_t> block = std::move(fake.recorded.front());
    fake.recorded.pop_front();
    std::memcpy(destination, block.data(), block.size());
    return static_cast<std::int32_t>(block.size());
}

// Block sizes as the coder makes them; the bytes are a running pattern so that each block
// is told apart from the others.
inline std::int32_t fakeCompress(const std::uint8_t* input, std::int32_t count, std::int32_t quality, std::uint8_t* output) {
    fake.qualities.push_back(quality);
    fake.lastInput.assign(input, input + count);
    const int span = quality ? 320 : 160;
    const int size = 1 + 33 * ((count + span - 1) / span);
    output[0] = quality ? 1 : 0;
    for (int i = 1; i < size; ++i) output[i] = static_cast<std::uint8_t>(input[0] + fake.compressions + i);
    ++fake.compressions;
    fake.lastCompressed.assign(output, output + size);
    return size;
}

// Writes every byte the block decompresses to, so a too-small output area shows.
inline std::int32_t fakeUncompress(const std::uint8_t* block, std::int32_t count, std::uint8_t* output) {
    ++fake.uncompressions;
    fake.uncompressedCounts.push_back(count);
    const int frames = (count - 1) / 33;
    const int size = (block[0] == 1 ? 320 : 160) * frames;
    std::memset(output, block[1], static_cast<std::size_t>(size));
    return size;
}

inline std::int32_t fakeInitOut(std::int32_t, std::int32_t, std::int32_t* handle) {
    ++fake.initOutCalls;
    if (fake.initOutResult == 0) *handle = 7;
    return fake.initOutResult;
}

inline std::int32_t fakeStatusOut(std::int32_t) { return fake.statusOut; }

inline std::int32_t fakeCloseOut(std::int32_t handle) {
    fake.closedOut.push_back(handle);
    fake.devices.push_back("close out");
    return 0;
}

inline std::int32_t fakeInitIn(std::int32_t, std::int32_t, std::int32_t* handle, std::int32_t) {
    fake.devices.push_back("open in");
    std::int32_t result = 0;
    if (!fake.initInResults.empty()) {
        result = fake.initInResults.front();
        fake.initInResults.pop_front();
    }
    if (result == 0) *handle = 5;
    return result;
}

inline std::int32_t fakeCloseIn(std::int32_t handle) {
    fake.devices.push_back("close in " + std::to_string(handle));
    return 0;
}

inline std::int32_t fakeSetOut(std::int32_t handle, const std::uint8_t* bytes, std::int32_t count) {
    const std::size_t call = fake.handedOut.size();
    fake.handedOut.emplace_back(count, bytes[0]);
    fake.handlesOut.push_back(handle);
    return call < fake.setOutResults.size() ? fake.setOutResults[call] : 0;
}

inline std::int32_t fakeSetProcessing(std::int32_t flags) {
    fake.processing.push_back(flags);
    return fake.processingResult;
}

inline std::int32_t fakeVoice() {
    if (fake.voices.empty()) return 1;
    const std::int32_t v = fake.voices.front();
    fake.voices.pop_front();
    return v;
}

// The binding keeps its table private and hands out a const view; the binding object
// itself is not const, so writing through that view is sound.
inline AudioFunctions& functionsOf(AudioBinding& binding) { return const_cast<AudioFunctions&>(binding.fn()); }

// The fake's functions: the devices, and the coder too when `coderToo`.
inline void bindFakes(AudioFunctions& f, bool coderToo) {
    f.PLXInitAudioIn = &fakeInitIn;
    f.PLXCloseAudioIn = &fakeCloseIn;
    f.PLXStatusAudioIn = &fakeStatusIn;
    f.PLXGetAudioIn = &fakeGetIn;
    f.PLXInitAudioOut = &fakeInitOut;
    f.PLXStatusAudioOut = &fakeStatusOut;
    f.PLXCloseAudioOut = &fakeCloseOut;
    f.PLXSetAudioOut = &fakeSetOut;
    f.PLXSetAudioProcessing = &fakeSetProcessing;
    f.PLXAudioInVoice = &fakeVoice;
    if (coderToo) {
        f.PLXCompressAudioGSM = &fakeCompress;
        f.PLXUnCompressAudioGSM = &fakeUncompress;
    }
}

inline void bindFakes(AudioBinding& binding, bool coderToo) { bindFakes(functionsOf(binding), coderToo); }

}  // namespace plx::test::fake_audio
