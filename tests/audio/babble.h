// Speech-like test sound: a voiced buzz whose pitch glides, in syllables of 150-300 ms
// with now and then a pause. The same seed gives the same sound.
#pragma once

#include <cmath>
#include <random>
#include <vector>

namespace plx::test {

inline std::vector<double> babble(double seconds, unsigned seed, int rate = 8000) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> u(0, 1);
    const int n = static_cast<int>(seconds * rate);
    std::vector<double> out(static_cast<std::size_t>(n));
    double phase = 0, envelope = 0;
    int syllableLeft = 0;
    double pitch = 120, target = 0;
    for (int i = 0; i < n; ++i) {
        if (syllableLeft-- <= 0) {
            syllableLeft = static_cast<int>((0.15 + 0.15 * u(random)) * rate);
            target = u(random) < 0.8 ? 0.5 + 0.5 * u(random) : 0;  // now and then a pause
            pitch = 100 + 120 * u(random);
        }
        envelope += (target - envelope) * 0.002 * 8000 / rate;
        phase += 2 * M_PI * pitch / rate;
        double v = 0;
        for (int h = 1; h <= 12; ++h) v += std::sin(h * phase) / h;
        out[static_cast<std::size_t>(i)] = 9000 * envelope * (v + 0.2 * (u(random) - 0.5));
    }
    return out;
}

}  // namespace plx::test
