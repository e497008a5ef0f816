// The levelled log of the libraries: one whole line per call, the threshold read from the
// environment.
#include "platform/level_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using plx::levellog::Level;

TEST(LevelLog, ThresholdFromTheEnvironment) {
    struct Case {
        const char* value;  // nullptr: unset
        Level level;
    };
    const Case cases[] = {
        {nullptr, Level::warn}, {"error", Level::error}, {"warning", Level::warn}, {"info", Level::info},
        {"debug", Level::debug}, {"", Level::warn},      {"DEBUG", Level::warn},   {"loud", Level::warn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            setenv("PLX_LEVEL_LOG_TEST", c.value, 1);
        else
            unsetenv("PLX_LEVEL_LOG_TEST");
        EXPECT_EQ(plx::levellog::thresholdFromEnvironment("PLX_LEVEL_LOG_TEST"), c.level);
    }
}

TEST(LevelLog, WritesPrefixTextAndOneLineEnd) {
    testing::internal::CaptureStderr();
    plx::levellog::write("PLXENG20: ", "%s: %d", "VIDIOC_DQBUF", 19);
    plx::levellog::write("", "%s", "plain");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "PLXENG20: VIDIOC_DQBUF: 19\nplain\n");
}

TEST(LevelLog, LongLinesAreNotCut) {
    const std::string text(5000, 'x');
    testing::internal::CaptureStderr();
    plx::levellog::write("p: ", "%s", text.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "p: " + text + "\n");
}

}  // namespace
