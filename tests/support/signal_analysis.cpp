/*
 * Makes test sounds and measures recordings of them, with functions that keep no state between
 * calls. For a delay measurement, clickStarts gives the times sent, makeClickTrack renders a burst
 * at each, findOnsets recovers the times from a recording, pairDelays matches the two lists and
 * spread sums up the result. For a steady tone, makeTone supplies the signal, estimateFrequency
 * checks its pitch and findGaps looks for dropouts. Positions are counted in samples and divided
 * by the rate to give seconds.
 */
#include "support/signal_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace plx::test {

// The amplitude must stay within 32767, the limit of a 16-bit sample. A fractional sample count is
// cut off, not rounded.
std::vector<std::int16_t> makeTone(int rate, double seconds, double hz, double amplitude) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    return out;
}

std::vector<double> clickStarts(const ClickTrack& t) {
    std::vector<double> starts;
    // A click is listed only if it fits whole before the end. With the defaults the last of 46
    // starts at 59.0 s, as the next, at 60.3 s, would overrun 60 s. The period must be above zero,
    // or the loop does not advance.
    for (double at = t.firstAt; at + t.clickSeconds <= t.seconds; at += t.period) starts.push_back(at);
    return starts;
}

std::vector<std::int16_t> makeClickTrack(const ClickTrack& t) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(t.seconds * t.rate), 0);
    // 160 samples with the defaults (0.02 s at 8000). It must come to at least 2, because the
    // window below divides by length - 1.
    const auto length = static_cast<std::size_t>(t.clickSeconds * t.rate);
    for (double at : clickStarts(t)) {
        const auto start = static_cast<std::size_t>(std::lround(at * t.rate));
        for (std::size_t k = 0; k < length && start + k < out.size(); ++k) {
            const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(k) / (length - 1));
            // Starts on a peak so the onset is sharp: the window rises from zero anyway.
            const double v = std::cos(2 * std::numbers::pi * t.clickHz * static_cast<double>(k) / t.rate);
            // The root of a Hann window is a half sine, which rises faster than the window itself
            // and so gives a clearer onset.
            out[start + k] = static_cast<std::int16_t>(t.amplitude * std::sqrt(window) * v);
        }
    }
    return out;
}

namespace {
// Peak of |sample| over a sliding window of n samples ending at each sample.
std::vector<int> envelope(const std::vector<std::int16_t>& s, std::size_t n) {
    std::vector<int> env(s.size(), 0);
    for (std::size_t i = 0; i < s.size(); ++i) {
        int peak = 0;
        // The test on i + 1 keeps the unsigned subtraction from wrapping during the first n
        // samples. Widening to int lets -32768 have an absolute value.
        for (std::size_t k = (i + 1 > n ? i + 1 - n : 0); k <= i; ++k) peak = std::max(peak, std::abs(int{s[k]}));
        env[i] = peak;
    }
    return env;
}
}  // namespace

std::vector<double> findOnsets(const std::vector<std::int16_t>& samples, int rate, double relative, double quiet) {
    std::vector<double> onsets;
    if (samples.empty() || rate <= 0) return onsets;
    // 1 ms is 8 samples at 8000, a full period of the default 1000 Hz click, so the envelope does
    // not dip between its cycles. The minimum of 1 serves rates under 1000.
    const std::vector<int> env = envelope(samples, static_cast<std::size_t>(std::max(1, rate / 1000)));
    const int loudest = *std::max_element(env.begin(), env.end());
    if (loudest == 0) return onsets;
    const double threshold = relative * loudest;
    const auto quietSamples = static_cast<std::size_t>(quiet * rate);
    std::size_t below = quietSamples;  // the start counts as quiet
    for (std::size_t i = 0; i < env.size(); ++i) {
        if (env[i] > threshold) {
            // Each loud sample resets the count, so the rest of a click adds no onset. With quiet
            // 0.3 at 8000, 2400 samples must pass below the threshold first.
            if (below >= quietSamples) onsets.push_back(static_cast<double>(i) / rate);
            below = 0;
        } else {
            ++below;
        }
    }
    return onsets;
}

std::vector<double> pairDelays(const std::vector<double>& sent, const std::vector<double>& received, double maxDelay) {
    std::vector<double> delays;
    std::size_t r = 0;
    for (double s : sent) {
        while (r < received.size() && received[r] < s) ++r;
        // A received onset that is too late stays unused and can still match the next click: sent
        // 0.5 and 1.8, received 1.9, maxDelay 1 gives the single delay 0.1.
        if (r < received.size() && received[r] - s <= maxDelay) delays.push_back(received[r++] - s);
    }
    return delays;
}

Spread spread(std::vector<double> v) {
    Spread s;
    s.count = v.size();
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    s.min = v.front();
    s.max = v.back();
    // An even count takes the mean of the middle two: 1, 2, 4, 10 gives 3.
    s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    return s;
}

double estimateFrequency(const std::vector<std::int16_t>& samples, int rate) {
    if (samples.size() < 2 || rate <= 0) return 0;
    double mean = 0;
    for (std::int16_t s : samples) mean += s;
    // Taking off the mean keeps a constant offset from shifting or hiding the crossings.
    mean /= static_cast<double>(samples.size());
    double first = -1, last = -1;
    std::size_t crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const double a = samples[i - 1] - mean, b = samples[i] - mean;
        if (a < 0 && b >= 0) {  // rising crossings only: one per period
            // A straight line between the two samples places the crossing: a = -1 and b = 3 put it
            // a quarter sample after i - 1.
            const double at = static_cast<double>(i - 1) + a / (a - b);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    // n crossings span n - 1 periods: 11 crossings over 80 samples at 8000 give 10 * 8000 / 80 =
    // 1000 Hz.
    return static_cast<double>(crossings - 1) * rate / (last - first);
}

std::vector<double> findGaps(const std::vector<std::int16_t>& samples, int rate, double minSeconds, int level) {
    std::vector<double> gaps;
    auto loud = [&](std::int16_t s) { return std::abs(int{s}) > level; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    if (first == samples.end()) return gaps;
    // base() points one past the last loud sample, so silence after the sound is not taken for a
    // gap.
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    const auto minRun = static_cast<std::size_t>(minSeconds * rate);
    std::size_t run = 0;
    for (auto it = first; it != last; ++it) {
        if (!loud(*it)) {
            // Equality reports a run once, however long it lasts. At 8000 with minRun 80, silence
            // from sample 1000 reaches 80 at sample 1079, and 1079 + 1 - 80 gives back the start,
            // 0.125 s.
            if (++run == minRun) gaps.push_back(static_cast<double>((it - samples.begin()) + 1 - minRun) / rate);
        } else {
            run = 0;
        }
    }
    return gaps;
}

std::vector<std::int16_t> loudPart(const std::vector<std::int16_t>& samples, int level) {
    auto loud = [&](std::int16_t s) { return std::abs(int{s}) > level; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    if (first == samples.end()) return {};
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    return {first, last};
}

std::vector<std::int16_t> fromUnsigned8(const std::uint8_t* bytes, std::size_t n) {
    std::vector<std::int16_t> out(n);
    // 128 is silence and becomes 0; the ends 0 and 255 become -32768 and 32512, so the result fits
    // 16 bits.
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::int16_t>((int{bytes[i]} - 128) * 256);
    return out;
}

}  // namespace plx::test
