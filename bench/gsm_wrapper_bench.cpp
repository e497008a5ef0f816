// The GSM wrapper against raw libgsm on the same frames: the wrapper's cost is the
// sample conversion, the mode byte and (radio) the interpolation. Compare each
// Wrapper* run with its Raw* run of the same quality.
#include "audio/gsm_wrapper.h"
#include "audio/plx_audio_api.h"

#include <benchmark/benchmark.h>
#include <gsm.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

std::vector<std::uint8_t> block() {
    std::vector<std::uint8_t> b(1600);
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<std::uint8_t>(128 + 90 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 8000));
    return b;
}

void WrapperCompress(benchmark::State& state) {
    const auto in = block();
    std::uint8_t out[400];
    PLXStartGSM();
    for (auto _ : state) {
        benchmark::DoNotOptimize(PLXCompressAudioGSM(in.data(), 1600, static_cast<int32_t>(state.range(0)), out));
        benchmark::ClobberMemory();
    }
    PLXStopGSM();
}

void RawEncode(benchmark::State& state) {
    const bool radio = state.range(0) != 0;
    const int frames = radio ? 5 : 10;
    // The same codec samples the wrapper hands libgsm, converted before timing.
    const auto in = block();
    gsm_signal samples[160 * 10];
    for (int k = 0; k < 160 * frames; ++k)
        samples[k] = plx::audio::gsm::toCodecSample(in[static_cast<std::size_t>(radio ? 2 * k : k)]);
    gsm g = gsm_create();
    gsm_byte out[33 * 10];
    for (auto _ : state) {
        for (int f = 0; f < frames; ++f) gsm_encode(g, samples + 160 * f, out + 33 * f);
        benchmark::ClobberMemory();
    }
    gsm_destroy(g);
}

void WrapperDecompress(benchmark::State& state) {
    const auto in = block();
    std::uint8_t compressed[400];
    PLXStartGSM();
    const int32_t n = PLXCompressAudioGSM(in.data(), 1600, static_cast<int32_t>(state.range(0)), compressed);
    std::uint8_t out[1600];
    for (auto _ : state) {
        benchmark::DoNotOptimize(PLXUnCompressAudioGSM(compressed, n, out));
        benchmark::ClobberMemory();
    }
    PLXStopGSM();
}

void RawDecode(benchmark::State& state) {
    const int frames = state.range(0) ? 5 : 10;
    const auto in = block();
    std::uint8_t compressed[400];
    PLXStartGSM();
    PLXCompressAudioGSM(in.data(), 1600, static_cast<int32_t>(state.range(0)), compressed);
    PLXStopGSM();
    gsm g = gsm_create();
    gsm_signal out[160 * 10];
    for (auto _ : state) {
        for (int f = 0; f < frames; ++f) gsm_decode(g, compressed + 1 + 33 * f, out + 160 * f);
        benchmark::ClobberMemory();
    }
    gsm_destroy(g);
}

}  // namespace

// Argument: 0 phone quality (10 frames), 1 radio quality (5 frames).
BENCHMARK(RawEncode)->Arg(0)->Arg(1);
BENCHMARK(WrapperCompress)->Arg(0)->Arg(1);
BENCHMARK(RawDecode)->Arg(0)->Arg(1);
BENCHMARK(WrapperDecompress)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
