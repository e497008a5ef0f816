#include "media/time_stretch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace plx::tsm {

namespace {

// A join is cross-faded over at least 5 ms, and over a whole period when that is longer:
// the match is judged over the same span.
constexpr int kMinFadeDivisor = 200;

struct Lags {
    int lo, hi, fadeMin;
};

Lags lagsFor(int rate) { return {std::max(2, rate / kMaxPitchHz), std::max(3, rate / kMinPitchHz), std::max(4, rate / kMinFadeDivisor)}; }

int fadeFor(int lag, const Lags& l) { return std::max(lag, l.fadeMin); }

// Normalised correlation of x[a, a+n) with x[b, b+n).
double match(std::span<const std::int16_t> x, std::size_t a, std::size_t b, int n) {
    double ab = 0, aa = 0, bb = 0;
    for (int i = 0; i < n; ++i) {
        const double u = x[a + static_cast<std::size_t>(i)], v = x[b + static_cast<std::size_t>(i)];
        ab += u * v;
        aa += u * u;
        bb += v * v;
    }
    // Silence matches itself at any lag.
    if (aa < 1 || bb < 1) return aa < 1 && bb < 1 ? 1.0 : 0.0;
    return ab / std::sqrt(aa * bb);
}

// Lags whose match is this close to the best one count as whole periods too.
constexpr double kGoodMatch = 0.05;

bool peak(const std::vector<double>& s, std::size_t i) {
    return (i == 0 || s[i] >= s[i - 1]) && (i + 1 == s.size() || s[i] >= s[i + 1]);
}

// The block's period: the shortest lag at a peak of the match that is about as good as the best.
int blockPeriod(std::span<const std::int16_t> x, const Lags& l) {
    const int n = static_cast<int>(x.size());
    std::vector<double> score;
    double best = -2;
    for (int lag = l.lo; lag <= l.hi && 2 * lag < n; ++lag) {
        score.push_back(match(x, 0, static_cast<std::size_t>(lag), n - lag));
        best = std::max(best, score.back());
    }
    for (std::size_t i = 0; i < score.size(); ++i)
        if (peak(score, i) && score[i] >= best - kGoodMatch) return l.lo + static_cast<int>(i);
    return l.lo;
}

std::int16_t clamp16(double v) { return static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0))); }

struct Spliced {
    std::vector<std::int16_t> out;
    int made = 0;  // samples added (negative: taken out)
};

// Repeats (wanted > 0) or leaves out (wanted < 0) whole periods at joins spread over the
// block. Each join takes, of the lags that match well, the one nearest its share of what is
// left, so the last join ends close to the change wanted.
// limit (when >= 0): the most change made, or one period when that is more.
Spliced splice(std::span<const std::int16_t> x, int wanted, int rate, int limit) {
    Spliced r;
    const int n = static_cast<int>(x.size());
    const Lags l = lagsFor(rate);
    r.out.reserve(static_cast<std::size_t>(std::max(0, n + wanted)));
    if (wanted == 0 || n < 2 * (l.lo + l.fadeMin)) {
        r.out.assign(x.begin(), x.end());
        return r;
    }
    const int sign = wanted > 0 ? 1 : -1;
    const int period = blockPeriod(x, l);
    // Joins at least two periods and a fade apart.
    const int room = std::max(1, n / (2 * period + l.fadeMin));
    const int joins = std::clamp(static_cast<int>(std::lround(sign * wanted / static_cast<double>(period))), 1, room);
    int left = wanted;  // still to make
    int cursor = 0;     // the input up to here is in the output
    std::vector<double> score(static_cast<std::size_t>(l.hi + 1));
    for (int j = 0; j < 2 * room && 2 * sign * left >= period && cursor < n; ++j) {
        const int joinsLeft = std::max(1, joins - j);
        // Room is kept behind each join for the fades and the sound the later ones leave out.
        const int need = joinsLeft * l.fadeMin + (sign < 0 ? -left : 0);
        const int q = cursor + std::max(0, n - cursor - need) / (joinsLeft + 1);
        double best = -2;
        for (int lag = l.lo; lag <= l.hi; ++lag) {
            const int fade = fadeFor(lag, l);
            const int from = sign > 0 ? q - lag : q + lag;  // where the joined-on sound starts
            const bool fits = from >= 0 && q + fade <= n && from + fade <= n;
            score[static_cast<std::size_t>(lag)] =
                fits ? match(x, static_cast<std::size_t>(q), static_cast<std::size_t>(from), fade) : -3;
            best = std::max(best, score[static_cast<std::size_t>(lag)]);
        }
        if (best < -2) break;  // no room left in the block
        const double share = sign * left / static_cast<double>(joinsLeft);
        const int most = limit < 0 ? l.hi : std::max(limit, period) - sign * r.made;
        int lag = 0;
        for (int k = l.lo; k <= std::min(l.hi, most); ++k)
            if (score[static_cast<std::size_t>(k)] >= best - kGoodMatch && peak(score, static_cast<std::size_t>(k)) &&
                (lag == 0 || std::fabs(k - share) < std::fabs(lag - share)))
                lag = k;
        if (lag == 0) break;  // nothing that matches is within the limit
        const int fade = fadeFor(lag, l);
        const int from = sign > 0 ? q - lag : q + lag;
        r.out.insert(r.out.end(), x.begin() + cursor, x.begin() + q);
        for (int i = 0; i < fade; ++i) {
            const double w = 0.5 - 0.5 * std::cos(std::numbers::pi * (i + 0.5) / fade);
            r.out.push_back(clamp16(x[static_cast<std::size_t>(q + i)] * (1 - w) + x[static_cast<std::size_t>(from + i)] * w));
        }
        cursor = from + fade;
        left -= sign * lag;
        r.made += sign * lag;
    }
    r.out.insert(r.out.end(), x.begin() + std::min(cursor, n), x.end());
    return r;
}

// Linear interpolation that keeps the first and last samples.
std::vector<std::int16_t> interpolate(std::span<const std::int16_t> in, std::size_t outCount) {
    std::vector<std::int16_t> out(outCount);
    if (in.empty()) return out;
    if (in.size() < 2 || outCount < 2) {
        std::fill(out.begin(), out.end(), in.front());
        return out;
    }
    const double step = static_cast<double>(in.size() - 1) / static_cast<double>(outCount - 1);
    for (std::size_t i = 0; i < outCount; ++i) {
        const double pos = static_cast<double>(i) * step;
        const auto at = std::min(static_cast<std::size_t>(pos), in.size() - 2);
        const double frac = pos - static_cast<double>(at);
        out[i] = clamp16(in[at] + (in[at + 1] - in[at]) * frac);
    }
    return out;
}

}  // namespace

std::vector<std::int16_t> fitLength(std::span<const std::int16_t> block, std::size_t targetLength, int sampleRate) {
    if (targetLength == block.size()) return {block.begin(), block.end()};
    Spliced s = splice(block, static_cast<int>(targetLength) - static_cast<int>(block.size()), sampleRate, -1);
    if (s.out.size() == targetLength) return std::move(s.out);
    return interpolate(s.out, targetLength);
}

std::vector<std::int16_t> Stretcher::adjust(std::span<const std::int16_t> block, int wantedSamples, int limit) {
    Spliced s = splice(block, wantedSamples + owed_, rate_, limit);
    // What one period cannot make waits for the next block; no more than a period is owed.
    const int most = lagsFor(rate_).hi;
    owed_ = std::clamp(wantedSamples + owed_ - s.made, -most, most);
    return std::move(s.out);
}

}  // namespace plx::tsm
