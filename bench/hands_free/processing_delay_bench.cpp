// What the capture clean-up itself adds, apart from any device or network: speech-like
// sound through the library's CaptureProcessing in the blocks each path hands it (GSM: 200
// ms of 8-bit sound at 8000 samples/s; wideband: 20 ms of 16-bit at 16000), with the
// push-to-talk clean-up (noise suppression and gain) and with hands-free's (echo
// cancellation too, and voice detection; nothing playing). Prints "RESULT key=value":
//   <path>_<mode>_delay_ms   the lag of the output against the input at their largest
//                            correlation (the library's own look-ahead), ms
//   <path>_<mode>_cpu_pct    the processing's thread CPU time against the sound's length
#include "audio/capture_processing.h"
#include "audio/plx_audio_processing.h"
#include "tests/audio/babble.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// The lag (samples, 0..maxLag) of out against in with the largest normalised correlation.
int bestLag(const std::vector<double>& in, const std::vector<double>& out, int maxLag, std::size_t from) {
    int best = 0;
    double bestR = -2;
    for (int lag = 0; lag <= maxLag; ++lag) {
        double xy = 0, xx = 1e-9, yy = 1e-9;
        for (std::size_t i = from; i + static_cast<std::size_t>(lag) < out.size() && i < in.size(); ++i) {
            const double x = in[i], y = out[i + static_cast<std::size_t>(lag)];
            xy += x * y, xx += x * x, yy += y * y;
        }
        const double r = xy / std::sqrt(xx * yy);
        if (r > bestR) bestR = r, best = lag;
    }
    return best;
}

void measure(const char* path, int rate, std::size_t block, bool eightBit, const char* mode, std::int32_t flags) {
    constexpr double kSeconds = 20;
    const std::vector<double> talk = plx::test::babble(kSeconds, 11, rate);
    plx::audio::CaptureProcessing p(rate);
    if (!p.setFlags(flags)) {
        std::printf("no processing at %d samples/s\n", rate);
        return;
    }
    const std::int64_t nsPerSample = 1000000000 / rate;
    std::vector<double> in, out;
    double cpu = 0;
    for (std::size_t at = 0; at + block <= talk.size(); at += block) {
        const std::int64_t lastNs = (std::int64_t{10} * rate + static_cast<std::int64_t>(at + block)) * nsPerSample;
        if (eightBit) {
            std::vector<std::uint8_t> b(block);
            for (std::size_t i = 0; i < block; ++i)
                b[i] = static_cast<std::uint8_t>(std::clamp(std::lround(talk[at + i] / 256) + 128, 0L, 255L));
            for (std::uint8_t v : b) in.push_back((v - 128) * 256.0);
            const double t0 = threadCpuSeconds();
            p.block(b.data(), b.size(), lastNs);
            cpu += threadCpuSeconds() - t0;
            for (std::uint8_t v : b) out.push_back((v - 128) * 256.0);
        } else {
            std::vector<std::int16_t> b(block);
            for (std::size_t i = 0; i < block; ++i) b[i] = static_cast<std::int16_t>(talk[at + i]);
            for (std::int16_t v : b) in.push_back(v);
            const double t0 = threadCpuSeconds();
            p.block(b.data(), b.size(), lastNs);
            cpu += threadCpuSeconds() - t0;
            for (std::int16_t v : b) out.push_back(v);
        }
    }
    // After the first 2 s, once the gain and the noise estimate have settled.
    const int lag = bestLag(in, out, rate / 20, static_cast<std::size_t>(2 * rate));
    const std::string key = std::string(path) + "_" + mode;
    std::printf("RESULT %s_delay_ms=%.2f\n", key.c_str(), 1000.0 * lag / rate);
    std::printf("RESULT %s_cpu_pct=%.3f\n", key.c_str(), 100 * cpu / kSeconds);
}

}  // namespace

int main() {
    constexpr std::int32_t kClean = PLX_AUDIO_NOISE_SUPPRESS | PLX_AUDIO_GAIN_CONTROL;
    constexpr std::int32_t kHandsFree = kClean | PLX_AUDIO_ECHO_CANCEL | PLX_AUDIO_VOICE_DETECT;
    measure("gsm", 8000, 1600, true, "clean", kClean);
    measure("gsm", 8000, 1600, true, "handsfree", kHandsFree);
    measure("wideband", 16000, 320, false, "clean", kClean);
    measure("wideband", 16000, 320, false, "handsfree", kHandsFree);
    return 0;
}
