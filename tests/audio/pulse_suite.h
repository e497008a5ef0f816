// A private PulseAudio server for all the tests of a suite, which this process uses from
// before the library's first sound call; sinkRate 0 is the server's own default.
#pragma once

#include "support/pulse_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace plx::test {

template <int SinkRate = 0>
class PulseSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = SinkRate > 0 ? std::make_unique<PulseFixture>(SinkRate) : std::make_unique<PulseFixture>();
        started = server->start();
        if (started) server->useInThisProcess();  // before the library's first sound call
    }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override { ASSERT_TRUE(started) << server->why(); }

    static inline std::unique_ptr<PulseFixture> server;
    static inline bool started = false;
};

}  // namespace plx::test
