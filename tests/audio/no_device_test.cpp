// With no ALSA device defined, both device openings answer "no device".
#include "alsa_config.h"
#include "audio/plx_audio_api.h"

#include <gtest/gtest.h>

namespace plx::test {
namespace {

TEST(NoAlsaDevice, InitReturnsNoDeviceAndLeavesTheHandle) {
    useNoAlsaDevice();
    int32_t handle = 1234;
    EXPECT_EQ(PLXInitAudioIn(0, 0, &handle, 0), -10);
    EXPECT_EQ(PLXInitAudioOut(0, 0, &handle), -10);
    EXPECT_EQ(handle, 1234);
    EXPECT_EQ(PLXStatusAudioIn(0), 0);
    EXPECT_EQ(PLXStatusAudioOut(0), 0);
}

}  // namespace
}  // namespace plx::test
