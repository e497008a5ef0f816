// The GSM wrapper against raw libgsm on the same frames: the wrapper's cost is the
// sample conversion, the mode byte and (radio) the interpolation. Each Wrapper* run
// measures raw libgsm on the same blocks in the same run and reports time_vs_libgsm.
// Signals: a 440 Hz tone, and a speech-like signal (voiced pulses with a moving pitch
// through three formant resonators that glide between vowels, syllables and pauses).
#include "audio/gsm_wrapper.h"
#include "audio/plx_audio_api.h"
#include "bench/ratio.h"

#include <benchmark/benchmark.h>
#include <gsm.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kBlock = 1600;  // 200 ms at 8000 samples a second
constexpr int kBlocks = 10;

using Block = std::vector<std::uint8_t>;

std::vector<Block> tone() {
    Block b(kBlock);
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<std::uint8_t>(128 + 90 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 8000));
    return std::vector<Block>(kBlocks, b);
}

// Two-pole resonator at a formant frequency and bandwidth.
struct Resonator {
    double y1 = 0, y2 = 0;
    double step(double x, double frequency, double bandwidth) {
        const double r = std::exp(-M_PI * bandwidth / 8000.0);
        const double a1 = 2 * r * std::cos(2 * M_PI * frequency / 8000.0), a2 = -r * r;
        const double y = (1 - r) * x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

std::vector<Block> speech() {
    // Formants of /a/, /i/, /u/, /e/ (Hz); the voice glides from one to the next.
    constexpr std::array<std::array<double, 3>, 4> vowels{{{730, 1090, 2440}, {270, 2290, 3010}, {300, 870, 2240}, {530, 1840, 2480}}};
    std::vector<Block> out(kBlocks, Block(kBlock));
    Resonator f1, f2, f3;
    double phase = 0;
    unsigned noise = 1;
    for (std::size_t n = 0; n < kBlock * kBlocks; ++n) {
        const double t = double(n) / 8000.0;
        const double syllable = std::fmod(t, 0.25) / 0.25;  // four syllables a second
        const std::size_t v = std::size_t(t / 0.25) % vowels.size(), w = (v + 1) % vowels.size();
        const double glide = std::clamp((syllable - 0.6) / 0.4, 0.0, 1.0);
        const double pitch = 120 + 40 * std::sin(2 * M_PI * 0.7 * t) + 25 * std::sin(2 * M_PI * 3.1 * t);
        phase += pitch / 8000.0;
        double excitation = 0;
        if (phase >= 1) {
            phase -= 1;
            excitation = 1.0;  // one glottal pulse per pitch period
        }
        noise = noise * 1103515245u + 12345u;
        excitation += 0.02 * (double((noise >> 16) & 0x7fff) / 16384.0 - 1.0);  // breath
        double s = 0;
        const double f[3] = {vowels[v][0] + (vowels[w][0] - vowels[v][0]) * glide,
                             vowels[v][1] + (vowels[w][1] - vowels[v][1]) * glide,
                             vowels[v][2] + (vowels[w][2] - vowels[v][2]) * glide};
        s += f1.step(excitation, f[0], 80) * 1.0;
        s += f2.step(excitation, f[1], 100) * 0.6;
        s += f3.step(excitation, f[2], 140) * 0.3;
        // Loud in the middle of a syllable, silent in the gap between words.
        const double envelope = (std::fmod(t, 1.5) > 1.25) ? 0.0 : std::sin(M_PI * syllable);
        const double sample = 128 + 400 * envelope * s;
        out[n / kBlock][n % kBlock] = static_cast<std::uint8_t>(std::clamp(std::lround(sample), 0L, 255L));
    }
    return out;
}

const std::vector<Block>& signal(int which) {
    static const std::vector<Block> all[2] = {tone(), speech()};
    return all[which];
}

struct Raw {
    std::vector<std::array<gsm_signal, 1600>> samples;  // the codec samples the wrapper hands libgsm
    int frames;
};

Raw rawSamples(const std::vector<Block>& blocks, bool radio) {
    Raw raw{std::vector<std::array<gsm_signal, 1600>>(blocks.size()), radio ? 5 : 10};
    for (std::size_t b = 0; b < blocks.size(); ++b)
        for (int k = 0; k < 160 * raw.frames; ++k)
            raw.samples[b][std::size_t(k)] = plx::audio::gsm::toCodecSample(blocks[b][std::size_t(radio ? 2 * k : k)]);
    return raw;
}

double rawEncodeSeconds(const Raw& raw) {
    gsm g = gsm_create();
    gsm_byte out[33 * 10];
    std::size_t i = 0;
    const double seconds = plx::bench::secondsPerCall([&] {
        const auto& s = raw.samples[i++ % raw.samples.size()];
        for (int f = 0; f < raw.frames; ++f) gsm_encode(g, const_cast<gsm_signal*>(s.data()) + 160 * f, out + 33 * f);
        benchmark::ClobberMemory();
    });
    gsm_destroy(g);
    return seconds;
}

// The wrapper's compressed blocks, for decoding.
std::vector<Block> compressed(const std::vector<Block>& blocks, int quality) {
    std::vector<Block> out;
    PLXStartGSM();
    for (const Block& b : blocks) {
        Block c(400);
        c.resize(std::size_t(PLXCompressAudioGSM(b.data(), 1600, quality, c.data())));
        out.push_back(c);
    }
    PLXStopGSM();
    return out;
}

double rawDecodeSeconds(const std::vector<Block>& coded, int frames) {
    gsm g = gsm_create();
    gsm_signal out[160 * 10];
    std::size_t i = 0;
    const double seconds = plx::bench::secondsPerCall([&] {
        const Block& c = coded[i++ % coded.size()];
        for (int f = 0; f < frames; ++f) gsm_decode(g, const_cast<gsm_byte*>(c.data()) + 1 + 33 * f, out + 160 * f);
        benchmark::ClobberMemory();
    });
    gsm_destroy(g);
    return seconds;
}

// Args: signal (0 tone, 1 speech), quality (0 phone, 10 frames; 1 radio, 5 frames).
void WrapperCompress(benchmark::State& state) {
    const auto& blocks = signal(int(state.range(0)));
    const int quality = int(state.range(1));
    const double baseline = rawEncodeSeconds(rawSamples(blocks, quality != 0));
    std::uint8_t out[400];
    PLXStartGSM();
    std::size_t i = 0;
    const double seconds = plx::bench::timedLoop(state, [&] {
        benchmark::DoNotOptimize(PLXCompressAudioGSM(blocks[i++ % blocks.size()].data(), 1600, quality, out));
        benchmark::ClobberMemory();
    });
    PLXStopGSM();
    plx::bench::reportTime(state, "libgsm", baseline, seconds);
}

void WrapperDecompress(benchmark::State& state) {
    const int quality = int(state.range(1));
    const auto coded = compressed(signal(int(state.range(0))), quality);
    const double baseline = rawDecodeSeconds(coded, quality ? 5 : 10);
    std::uint8_t out[1600];
    PLXStartGSM();
    std::size_t i = 0;
    const double seconds = plx::bench::timedLoop(state, [&] {
        const Block& c = coded[i++ % coded.size()];
        benchmark::DoNotOptimize(PLXUnCompressAudioGSM(c.data(), int32_t(c.size()), out));
        benchmark::ClobberMemory();
    });
    PLXStopGSM();
    plx::bench::reportTime(state, "libgsm", baseline, seconds);
}

}  // namespace

BENCHMARK(WrapperCompress)->ArgNames({"speech", "radio"})->ArgsProduct({{0, 1}, {0, 1}});
BENCHMARK(WrapperDecompress)->ArgNames({"speech", "radio"})->ArgsProduct({{0, 1}, {0, 1}});

BENCHMARK_MAIN();
