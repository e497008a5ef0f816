#pragma once

#include <QElapsedTimer>
#include <QTest>

namespace plx::test {

// Lets events run, a step at a time, until the condition holds or the time is up.
template <typename Condition>
bool waitUntil(Condition condition, int ms = 10000, int step = 10) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms) return condition();
        QTest::qWait(step);
    }
    return true;
}

}  // namespace plx::test
