// The call-duration counter and the once-a-second gate.
#include "app/call_duration.h"

#include <gtest/gtest.h>

namespace {

using plx::CallDuration;
using plx::SecondGate;

// Each tick adds a second and returns what must be redrawn. The reading was 0:0, so this tick asks
// for zeros everywhere before the seconds; minutes stay empty because they did not change.
TEST(CallDuration, FirstTickAfterResetZeroesEveryDigitThenDrawsTheSeconds) {
    CallDuration d;
    d.reset();
    const CallDuration::Draw first = d.tick();
    EXPECT_TRUE(first.zeroAll);
    EXPECT_FALSE(first.minutes.has_value());
    ASSERT_TRUE(first.seconds.has_value());
    EXPECT_EQ(*first.seconds, 1);

    const CallDuration::Draw second = d.tick();
    EXPECT_FALSE(second.zeroAll);
    EXPECT_FALSE(second.minutes.has_value());
    // An empty pair becomes -1, which no reading can equal, so a missing redraw fails the check.
    EXPECT_EQ(second.seconds.value_or(-1), 2);
}

TEST(CallDuration, CountsAndWraps) {
    struct Case {
        int ticks;
        int minutes, seconds;
    };
    const Case cases[] = {
        {59, 0, 59},
        {60, 1, 0},
        {61, 1, 1},
        {61 * 60, 1, 0},        // minutes wrap at 60: 61 minutes show 01:00
        {60 * 60 - 1, 59, 59},
        {60 * 60, 0, 0},        // 59:59 wraps to 00:00
    };
    for (const Case& c : cases) {
        CallDuration d;
        d.reset();
        for (int i = 0; i < c.ticks; ++i) d.tick();
        EXPECT_EQ(d.minutes(), c.minutes) << c.ticks << " ticks";
        EXPECT_EQ(d.seconds(), c.seconds) << c.ticks << " ticks";
    }
}

TEST(CallDuration, MinuteChangeRedrawsBothPairs) {
    CallDuration d;
    d.reset();
    for (int i = 0; i < 59; ++i) d.tick();
    const CallDuration::Draw draw = d.tick();  // 01:00
    EXPECT_EQ(draw.minutes.value_or(-1), 1);
    EXPECT_EQ(draw.seconds.value_or(-1), 0);
}

TEST(CallDuration, WrapToZeroDrawsZeroesAgain) {
    CallDuration d;
    d.reset();
    for (int i = 0; i < 60 * 60 - 1; ++i) d.tick();
    const CallDuration::Draw draw = d.tick();  // 59:59 -> 00:00
    EXPECT_EQ(draw.minutes.value_or(-1), 0);
    EXPECT_EQ(draw.seconds.value_or(-1), 0);
    // Shown values are now 0:0, so the next tick draws all zeros first again.
    EXPECT_TRUE(d.tick().zeroAll);
}

// The returned function captures this, so the clock must stay in place and outlive the gate. Each
// test therefore declares the clock first.
struct FakeClock {
    std::int64_t now = 1'000'000;
    SecondGate::Clock fn() {
        return [this] { return now; };
    }
};

TEST(SecondGate, FiresOnceASecondAfterItStarts) {
    FakeClock clock;
    SecondGate gate(clock.fn());
    EXPECT_FALSE(gate.due());
    // 990 + 10 makes exactly 1000 ms, and the gate fires at that bound rather than past it.
    clock.now += 990;
    EXPECT_FALSE(gate.due());
    clock.now += 10;
    EXPECT_TRUE(gate.due());
    EXPECT_FALSE(gate.due());
    clock.now += 999;
    EXPECT_FALSE(gate.due());
    clock.now += 1;
    EXPECT_TRUE(gate.due());
}

TEST(SecondGate, LateTicksDoNotDrift) {
    FakeClock clock;
    SecondGate gate(clock.fn());
    int fired = 0;
    // 10 ms ticks that each come 3 ms late: over 100 s the gate still fires 100 times.
    for (int i = 0; i < 10000; ++i) {
        clock.now += 10;
        if (i % 3 == 0) clock.now += 3;
        if (gate.due()) ++fired;
    }
    // Of the indices 0 to 9999, 3334 divide by 3, so 100,000 + 10,002 = 110,002 ms pass and 110
    // firings are due. A gate that restarted at each late tick would need 110,111 ms for 110
    // firings and reach 109.
    const std::int64_t elapsed = 10000 * 10 + 3334 * 3;
    EXPECT_EQ(fired, static_cast<int>(elapsed / 1000));
}

TEST(SecondGate, PushForwardDelaysTheNextSecond) {
    FakeClock clock;
    SecondGate gate(clock.fn());
    clock.now += 5000;
    // Five seconds have gone by since construction, so without this call the gate would be due at
    // once. The next second now counts from here.
    gate.pushForward();
    EXPECT_FALSE(gate.due());
    clock.now += 999;
    EXPECT_FALSE(gate.due());
    clock.now += 1;
    EXPECT_TRUE(gate.due());
}

TEST(SecondGate, AfterALongStallOneSecondAtATime) {
    FakeClock clock;
    SecondGate gate(clock.fn());
    clock.now += 60'000;  // the machine slept
    EXPECT_TRUE(gate.due());
    EXPECT_FALSE(gate.due());  // no burst of sixty seconds
}

}  // namespace
