// The rate read-outs against a hand-driven clock and a scripted frame number.
#include "fake_video_engine.h"
#include "media/data_rates.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

namespace plx {
namespace {

using namespace std::chrono_literals;
using test::FakeVideoEngine;

// DataRates gets the window as a lookup and the time as a callback, so a test can move `now` by
// hand or drop the window after construction.
class DataRatesTest : public ::testing::Test {
protected:
    FakeVideoEngine engine;
    MediaCounters counters;
    // The clock starts far from the epoch, so a first step is due at once: the overflow test below
    // gets its read-out without moving the time.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1000h;
    std::unique_ptr<FrmRates> window = std::make_unique<FrmRates>();
    // Declared last because members are initialised in declaration order and `rates` is built from
    // the ones above.
    DataRates rates{counters, engine.fn, [this] { return window.get(); }, [this] { return now; }};

    QString shown(FrmRates::Row row) const { return window->readout(row); }
};

TEST(RateText, OneDecimalOverTheWindow) {
    struct Case {
        std::int64_t count, seconds;
        const char* text;
    };
    // The count is divided by the window length and shown with one decimal, whole results
    // included: 14 over 5 s gives "2.8" and 10 over 5 s gives "2.0".
    const Case cases[] = {{14, 5, "2.8"}, {0, 5, "0.0"}, {10, 5, "2.0"}, {16, 5, "3.2"},
                          {7, 10, "0.7"}, {250, 10, "25.0"}, {1, 10, "0.1"}};
    for (const Case& c : cases) EXPECT_EQ(rateText(c.count, c.seconds), QString::fromLatin1(c.text)) << c.count;
}

struct CapturedCase {
    std::int32_t from, to;
    const char* text;
};

TEST_F(DataRatesTest, CapturedRateCountsFramesOverFiveSecondsModulo4096) {
    // The engine's frame number wraps at 4096, so 4090 to 10 is 16 frames and 16 / 5 = 3.2;
    // likewise 4095 to 0 is one frame, 0.2.
    const CapturedCase cases[] = {{100, 114, "2.8"}, {4090, 10, "3.2"}, {0, 0, "0.0"}, {4095, 0, "0.2"}};
    for (const CapturedCase& c : cases) {
        SCOPED_TRACE(c.text);
        engine.frameNumber = c.from;
        // One `rates` object serves all cases, so the previous deadline must have passed for this
        // step to take `from` as its new starting number.
        now += 1h;  // well past any deadline
        rates.capturedRateStep();
        engine.frameNumber = c.to;
        now += 5s;
        rates.capturedRateStep();  // not yet past the deadline
        now += 10ms;
        rates.capturedRateStep();
        EXPECT_EQ(shown(FrmRates::FpsCap), QString::fromLatin1(c.text));
    }
}

TEST_F(DataRatesTest, CapturedRateWaitsFiveSecondsBetweenUpdates) {
    engine.frameNumber = 200;
    rates.capturedRateStep();  // first time: remembers the number, shows nothing counted
    EXPECT_EQ(shown(FrmRates::FpsCap), "0.0");
    engine.frameNumber = 225;
    now += 4900ms;
    rates.capturedRateStep();
    EXPECT_EQ(shown(FrmRates::FpsCap), "0.0");
    // At 5.1 s the 25 frames are divided by the nominal 5 s, not by the time elapsed, which would
    // give 4.9.
    now += 200ms;
    rates.capturedRateStep();
    EXPECT_EQ(shown(FrmRates::FpsCap), "5.0");
}

TEST_F(DataRatesTest, CallRatesAverageTheLastTenSecondsAndZeroTheCounters) {
    // Sets the deadline ten seconds ahead; without it the first ratesStep would be due at once.
    rates.idle();
    counters = MediaCounters{500, 1250, 7, 23};  // bytes sent, received; frames sent, received
    now += 9s;
    rates.ratesStep();  // ten seconds after the call opened, not nine
    EXPECT_EQ(shown(FrmRates::ThOut), "0.0");
    now += 1010ms;
    rates.ratesStep();
    // Throughput is in whole bits per second over the ten seconds: 500 x 8 / 10 = 400 and 1250 x 8
    // / 10 = 1000. Frame rates keep a decimal, 7 / 10 = 0.7.
    EXPECT_EQ(shown(FrmRates::ThOut), "400");
    EXPECT_EQ(shown(FrmRates::ThIn), "1000");
    EXPECT_EQ(shown(FrmRates::FpsOut), "0.7");
    EXPECT_EQ(shown(FrmRates::FpsIn), "2.3");
    EXPECT_EQ(counters.bytesSent, 0);
    EXPECT_EQ(counters.bytesReceived, 0);
    EXPECT_EQ(counters.framesSent, 0);
    EXPECT_EQ(counters.framesReceived, 0);
    counters.bytesSent = 3;
    now += 5s;
    rates.ratesStep();
    EXPECT_EQ(counters.bytesSent, 3);  // the next window is still open
}

TEST_F(DataRatesTest, ThroughputOfABusyLinkDoesNotOverflow) {
    // The product is 2,400,000,000, above the signed 32-bit limit of 2,147,483,647; a tenth of it
    // is the 240000000 expected below.
    counters.bytesSent = 300'000'000;  // x 8 is past 32 bits
    rates.ratesStep();
    EXPECT_EQ(shown(FrmRates::ThOut), "240000000");
}

TEST_F(DataRatesTest, IdleTicksKeepPushingTheRatesDeadline) {
    for (int i = 0; i < 30; ++i) {
        now += 1s;
        rates.idle();
    }
    // The last idle tick decides the deadline: nothing is counted 9 s after it, while at 11 s the
    // 50 frames give 50 / 10 = 5.0.
    counters.framesSent = 50;
    now += 9s;
    rates.ratesStep();
    EXPECT_EQ(counters.framesSent, 50);
    now += 2s;
    rates.ratesStep();
    EXPECT_EQ(shown(FrmRates::FpsOut), "5.0");
}

TEST_F(DataRatesTest, ResetClearsTheCallReadoutsButKeepsTheCapturedRate) {
    engine.frameNumber = 0;
    rates.capturedRateStep();
    engine.frameNumber = 14;
    now += 6s;
    rates.capturedRateStep();
    counters = MediaCounters{1000, 1000, 30, 30};
    rates.ratesStep();
    // Asserted first, because the "0.0" checks after the reset prove nothing unless a rate was on
    // show.
    ASSERT_EQ(shown(FrmRates::ThOut), "800");
    counters = MediaCounters{1, 2, 3, 4};
    rates.resetReadouts();
    for (FrmRates::Row row : {FrmRates::FpsIn, FrmRates::FpsOut, FrmRates::ThIn, FrmRates::ThOut})
        EXPECT_EQ(shown(row), "0.0") << row;
    EXPECT_EQ(shown(FrmRates::FpsCap), "2.8");
    EXPECT_EQ(counters.bytesSent + counters.bytesReceived + counters.framesSent + counters.framesReceived, 0);
}

TEST_F(DataRatesTest, SpeechDelayShowsWholeMillisecondsTwiceASecondAndResetsToZero) {
    EXPECT_EQ(shown(FrmRates::SpeechDelay), "0");
    rates.speechDelayStep(84.6);
    EXPECT_EQ(shown(FrmRates::SpeechDelay), "85");
    now += 100ms;
    rates.speechDelayStep(140);
    EXPECT_EQ(shown(FrmRates::SpeechDelay), "85") << "held for half a second";
    now += 400ms;
    rates.speechDelayStep(140);
    EXPECT_EQ(shown(FrmRates::SpeechDelay), "140");
    rates.resetReadouts();
    EXPECT_EQ(shown(FrmRates::SpeechDelay), "0");
}

TEST_F(DataRatesTest, WithoutTheWindowTheStepsStillRunAndShowNothing) {
    // The lookup now returns null, which each step has to accept; the reset must still zero the
    // counters.
    window.reset();
    rates.capturedRateStep();
    rates.ratesStep();
    counters.bytesSent = 100;
    rates.resetReadouts();
    EXPECT_EQ(counters.bytesSent, 0);
}

TEST(DataRatesClock, TheDefaultClockIsMonotonicAndUpdatesAtOnce) {
    FakeVideoEngine engine;
    MediaCounters counters;
    FrmRates window;
    DataRates rates(counters, engine.fn, [&] { return &window; });
    // A text no rate produces, so the "0.0" below can only come from the step having written it.
    window.setReadout(FrmRates::FpsCap, QStringLiteral("x"));
    rates.capturedRateStep();
    EXPECT_EQ(window.readout(FrmRates::FpsCap), "0.0");
}

}  // namespace
}  // namespace plx
