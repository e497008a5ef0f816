// The library's wideband exports on the virtual frame device: frames in order, the frame
// event, playback's queue, and the sixteen's devices left alone.
#include "audio/plx_audio_wideband.h"
#include "audio/wideband.h"
#include "platform/wave/virtual_frames.h"
#include "platform/wave/wave.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <numeric>
#include <vector>

namespace plx::test {
namespace {

std::vector<std::int16_t> frame(int first) {
    std::vector<std::int16_t> f(PLX_AUDIO_WIDEBAND_SAMPLES);
    std::iota(f.begin(), f.end(), static_cast<std::int16_t>(first));
    return f;
}

class Wideband : public ::testing::Test {
protected:
    wave::VirtualFrames device;
    void SetUp() override { audio::wideband::testing::useDevice(&device); }
    void TearDown() override {
        PLXCloseAudioIn16();
        PLXCloseAudioOut16();
        audio::wideband::testing::useDevice(nullptr);
    }
    bool readable() {
        pollfd p{PLXAudioIn16Event(), POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
    }
};

TEST_F(Wideband, FramesComeInOrderAndTheEventFollowsThem) {
    ASSERT_GE(PLXAudioIn16Event(), 0);
    ASSERT_EQ(PLXInitAudioIn16(), 0);
    EXPECT_EQ(PLXInitAudioIn16(), wave::kAllocated) << "one capture at a time";
    EXPECT_FALSE(readable());
    ASSERT_TRUE(device.record(frame(0)));
    ASSERT_TRUE(device.record(frame(1000)));
    EXPECT_EQ(PLXStatusAudioIn16(), 2);
    EXPECT_TRUE(readable());
    std::vector<std::int16_t> out(PLX_AUDIO_WIDEBAND_SAMPLES);
    ASSERT_EQ(PLXGetAudioIn16(out.data()), PLX_AUDIO_WIDEBAND_SAMPLES);
    EXPECT_EQ(out, frame(0));
    EXPECT_TRUE(readable()) << "one more waits";
    ASSERT_EQ(PLXGetAudioIn16(out.data()), PLX_AUDIO_WIDEBAND_SAMPLES);
    EXPECT_EQ(out, frame(1000));
    EXPECT_FALSE(readable()) << "the last was taken";
    EXPECT_EQ(PLXGetAudioIn16(out.data()), 0);
    EXPECT_EQ(PLXGetAudioIn16(nullptr), 0);

    ASSERT_TRUE(device.record(frame(5)));
    EXPECT_TRUE(readable());
    ASSERT_EQ(PLXCloseAudioIn16(), 0);
    EXPECT_FALSE(readable()) << "a closed capture's frames are dropped";
    EXPECT_EQ(PLXStatusAudioIn16(), 0);
    EXPECT_EQ(PLXCloseAudioIn16(), wave::kInvalidHandle);
}

TEST_F(Wideband, PlaybackQueuesInOrderAndReportsClosed) {
    EXPECT_EQ(PLXStatusAudioOut16(), -1);
    EXPECT_EQ(PLXSetAudioOut16(frame(0).data(), PLX_AUDIO_WIDEBAND_SAMPLES), 0) << "closed: nothing taken";
    ASSERT_EQ(PLXInitAudioOut16(), 0);
    EXPECT_EQ(PLXStatusAudioOut16(), 0);
    EXPECT_EQ(PLXSetAudioOut16(frame(0).data(), 320), 320);
    EXPECT_EQ(PLXSetAudioOut16(frame(320).data(), 100), 100);
    EXPECT_EQ(PLXSetAudioOut16(nullptr, 100), 0);
    EXPECT_EQ(PLXSetAudioOut16(frame(0).data(), -5), 0);
    EXPECT_EQ(PLXStatusAudioOut16(), 420);
    const std::vector<std::int16_t> heard = device.drain(1000);
    ASSERT_EQ(heard.size(), 420u);
    for (int i = 0; i < 420; ++i) ASSERT_EQ(heard[static_cast<std::size_t>(i)], i);
    ASSERT_EQ(PLXCloseAudioOut16(), 0);
    EXPECT_EQ(PLXStatusAudioOut16(), -1);
    EXPECT_FALSE(device.playbackOpen());
}

TEST_F(Wideband, DeviceFailuresAreReportedAndLeaveItClosed) {
    device.setOpenFailure(wave::kNoDriver, wave::kAllocated);
    EXPECT_EQ(PLXInitAudioIn16(), -10) << "no device, as the sixteen say it";
    EXPECT_EQ(PLXInitAudioOut16(), wave::kAllocated);
    EXPECT_EQ(PLXStatusAudioOut16(), -1);
    EXPECT_EQ(PLXCloseAudioIn16(), wave::kInvalidHandle);
    device.setOpenFailure(0, 0);
    EXPECT_EQ(PLXInitAudioIn16(), 0);
    EXPECT_EQ(PLXInitAudioOut16(), 0);
}

}  // namespace
}  // namespace plx::test
