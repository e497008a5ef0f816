// A fresh virtual wave device for each test, installed under the audio library; after the
// test every device is closed and the library is back in its load-time state.
#pragma once

#include "audio/plx_audio_api.h"
#include "audio/test_hooks.h"
#include "platform/wave/virtual_wave.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace plx::test {

// One way opening a direction of the device fails, and what the library returns for it.
struct OpenFailure {
    const char* what;
    int devices;          // of that direction
    bool refuse;          // the format is refused
    int openFailure;      // what opening that direction returns
    std::int32_t expected;
};

// The ways capture and playback fail to open alike.
inline std::vector<OpenFailure> openFailures(const char* noDevice) {
    return {{noDevice, 0, false, 0, PLX_AUDIO_NO_DEVICE},
            {"format refused", 1, true, 0, PLX_AUDIO_BAD_FORMAT},
            {"device busy", 1, false, wave::kAllocated, wave::kAllocated}};
}

enum class Direction { Capture, Playback };

class VirtualAudio : public ::testing::Test {
protected:
    void SetUp() override { audio::testing::useDevice(&device); }
    void TearDown() override {
        if (device.inOpen()) PLXCloseAudioIn(inHandle);
        if (device.outOpen()) PLXCloseAudioOut(outHandle);
        EXPECT_TRUE(audio::testing::waitWorkerIdle());
        audio::testing::failAllocations(0);
        audio::capture::testing::forget();
        audio::testing::useDevice(nullptr);
    }

    // Bytes 0, 1, 2, ... from a running counter, so every block is distinguishable.
    std::vector<std::uint8_t> signal(std::size_t n) {
        std::vector<std::uint8_t> bytes(n);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(next_++ * 7 + 3);
        return bytes;
    }

    // The device fails to open in `direction` as c says; the other direction opens.
    void failOpening(Direction direction, const OpenFailure& c) {
        const bool in = direction == Direction::Capture;
        device.setDeviceCounts(in ? c.devices : 1, in ? 1 : c.devices);
        device.setRefuseFormat(in && c.refuse, !in && c.refuse);
        device.setOpenFailure(in ? c.openFailure : 0, in ? 0 : c.openFailure);
    }

    wave::VirtualWave device;
    std::int32_t inHandle = 0;
    std::int32_t outHandle = 0;

private:
    unsigned next_ = 0;
};

}  // namespace plx::test
