// The larger picture of calls between two copies: VP8 coding as the program does it (RGB to
// I420, real-time coding, decoding, I420 to RGB) of the camera scene at 640 x 480 and
// 320 x 240, at the rate the coder is asked for. Per frame, in the same run:
//   ms_per_frame      encode + decode of one frame (one core)
//   core_pct_30fps    that at 30 frames a second, in % of one core
//   psnr_db           the peer's picture against the scene without noise (after 1 s)
//   kbps              what the coder made of its target
//   time_vs_plain     over the plain path's time per 160 x 120 camera frame in the same
//                     run (noise filter, difference, coding, decoding: engine_codec_bench)
// And the rate control on a simulated link (queue drained at the link's rate, speech every
// 200 ms): frame_delay_median_ms from capture to the last byte out after 5 s, and
// speech_wait_median_ms / speech_wait_p95_ms, how long speech waited behind what was queued.
#include "bench/camera_scene.h"
#include "bench/ratio.h"
#include "media/video_rate.h"
#include "video_engine/frame_codec.h"
#include "video_engine/temporal_filter.h"
#include "video_engine/vp8_codec.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

namespace {

using namespace plx::engine;
using Frame = std::vector<uint8_t>;
constexpr uint32_t kSceneFrames = 120;

const std::vector<Frame>& scene(int width, bool clean) {
    static const std::vector<Frame> large[2] = {plx::bench::cameraSceneSized(kSceneFrames, true, 640, 480),
                                                plx::bench::cameraSceneSized(kSceneFrames, false, 640, 480)};
    static const std::vector<Frame> small[2] = {plx::bench::cameraSceneSized(kSceneFrames, true, 320, 240),
                                                plx::bench::cameraSceneSized(kSceneFrames, false, 320, 240)};
    return width == 640 ? large[clean] : small[clean];
}

double psnr(const Frame& a, const Frame& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += double(a[i] - b[i]) * double(a[i] - b[i]);
    const double mse = sum / double(a.size());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The plain path per 160 x 120 camera frame, the baseline.
double plainSecondsPerFrame() {
    static const double seconds = [] {
        const auto frames = plx::bench::cameraScene(kSceneFrames, true);
        TemporalFilter filter;
        Frame reference(kFrameBytes), frame(kFrameBytes), difference(kFrameBytes), coded(kFrameBytes),
            decoded(kFrameBytes), shown(kFrameBytes);
        std::size_t i = 0;
        return plx::bench::secondsPerCall([&] {
            frame = frames[i++ % frames.size()];
            filter.apply(frame.data());
            deltaFrame(reference.data(), frame.data(), kFrameBytes, 3, difference.data());
            const std::size_t n = encodeDeltaFrame(difference, coded.data());
            if (n > 0 && decodeFrame({coded.data(), n}, decoded.data()))
                applyDelta(reference.data(), decoded.data(), kFrameBytes, shown.data());
            applyDelta(reference.data(), difference.data(), kFrameBytes, reference.data());
        });
    }();
    return seconds;
}

// args: width, kbps, fps
void BM_Vp8CameraScene(benchmark::State& state) {
    const int width = int(state.range(0)), height = width * 3 / 4, kbps = int(state.range(1)), fps = int(state.range(2));
    const auto& noisy = scene(width, false);
    const auto& clean = scene(width, true);
    auto encoder = Vp8Encoder::open(width, height, {kbps, fps});
    Vp8Decoder decoder;
    if (!encoder) {
        state.SkipWithError("no encoder");
        return;
    }
    uint32_t i = 0;
    double bytes = 0, psnrSum = 0;
    int psnrCount = 0, failures = 0;
    const double seconds = plx::bench::timedLoop(state, [&] {
        const uint32_t at = i % kSceneFrames;
        bool key = false;
        const auto coded = encoder->encode(noisy[at].data(), i * uint32_t(1000 / fps), false, 99985, key);
        bytes += double(coded.size());
        if (coded.empty() || !decoder.decode(coded, width, height)) ++failures;
        // Quality from the second second on, every fourth frame (the measure is not timed
        // work of the program, so it is kept small).
        if (i >= uint32_t(fps) && i % 4 == 0 && !coded.empty()) {
            state.PauseTiming();
            psnrSum += psnr(decoder.picture(), clean[at]);
            ++psnrCount;
            state.ResumeTiming();
        }
        ++i;
    });
    const double plain = plainSecondsPerFrame();
    state.counters["ms_per_frame"] = seconds * 1e3;
    state.counters["core_pct_30fps"] = seconds * 30 * 100;
    state.counters["psnr_db"] = psnrCount ? psnrSum / psnrCount : 0;
    state.counters["kbps"] = i ? bytes * 8 / 1000 / (double(i) / fps) : 0;
    state.counters["time_vs_plain"] = seconds / plain;
    state.counters["failures"] = failures;
}
BENCHMARK(BM_Vp8CameraScene)
    ->Args({640, 1000, 30})
    ->Args({640, 500, 15})
    ->Args({320, 250, 15})
    ->Iterations(600)
    ->Unit(benchmark::kMillisecond);

// The program's rate control over a simulated TCP link with the real coder: frames are
// sized by VP8 at the target the control sets. arg: link kbit/s (0: not limited).
void BM_RateOnLink(benchmark::State& state) {
    const int linkKbps = int(state.range(0));
    const auto& noisy = scene(640, false);
    for (auto _ : state) {
        plx::VideoRate rate(1000);
        std::unique_ptr<Vp8Encoder> encoder;
        int encoderWidth = 0;
        std::size_t queued = 0;
        std::uint64_t written = 0;
        double credit = 0;
        struct InFlight {
            std::uint64_t lastByte;
            int capturedMs;
        };
        std::deque<InFlight> frames;
        std::uint64_t drained = 0;
        std::vector<double> frameDelays, speechWaits;
        std::vector<uint8_t> halved(320 * 240 * 3);
        bool keyNext = true;
        for (int t = 0; t < 30 * 100; ++t) {  // 30 s of 10 ms ticks
            const int now = t * 10;
            if (linkKbps == 0) {
                drained += queued;
                queued = 0;
            } else {
                credit += linkKbps * 1000.0 / 8.0 / 100.0;
                const std::size_t out = std::min<std::size_t>(queued, std::size_t(credit));
                queued -= out;
                credit -= double(out);
                drained += out;
                if (queued == 0) credit = 0;
            }
            while (!frames.empty() && frames.front().lastByte <= drained) {
                if (now >= 5000) frameDelays.push_back(now - frames.front().capturedMs);
                frames.pop_front();
            }
            rate.sample(queued, written, plx::VideoRate::Ms(now));
            if (t % 20 == 0) {  // a speech block of 200 ms: ten GSM frames in its message
                if (now >= 5000) speechWaits.push_back(linkKbps ? double(queued) * 8.0 / linkKbps : 0.0);
                queued += 342;
                written += 342;
                rate.speechSent(plx::VideoRate::Ms(now));  // as the program's data link tells it
            }
            if (t % 3 != 0) continue;  // the camera gives a picture every 30 ms
            if (!rate.mayCode(queued, plx::VideoRate::Ms(now), keyNext)) continue;
            const int width = rate.mode().size.width;
            if (width != encoderWidth) {
                encoder = Vp8Encoder::open(width, width * 3 / 4, {rate.targetKbps(), rate.mode().fps});
                encoderWidth = width;
                keyNext = true;
            }
            encoder->setRate({rate.targetKbps(), rate.mode().fps});
            const uint8_t* picture = noisy[(t / 3) % kSceneFrames].data();
            if (width == 320) {
                const uint8_t* big = picture;
                uint8_t* out = halved.data();
                for (int y = 0; y < 480; y += 2)
                    for (int x = 0; x < 640; x += 2)
                        for (int c = 0; c < 3; ++c)
                            *out++ = uint8_t((big[(y * 640 + x) * 3 + c] + big[(y * 640 + x + 1) * 3 + c] +
                                              big[((y + 1) * 640 + x) * 3 + c] + big[((y + 1) * 640 + x + 1) * 3 + c] + 2) / 4);
                picture = halved.data();
            }
            bool key = false;
            const auto coded = encoder->encode(picture, uint32_t(now), keyNext, 99985, key);
            if (coded.empty()) continue;
            keyNext = false;
            rate.coded(plx::VideoRate::Ms(now));
            queued += coded.size() + 25;
            written += coded.size() + 25;
            frames.push_back({written, now});
        }
        auto median = [](std::vector<double> v) {
            if (v.empty()) return -1.0;
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        state.counters["frame_delay_median_ms"] = median(frameDelays);
        state.counters["speech_wait_median_ms"] = median(speechWaits);
        std::sort(speechWaits.begin(), speechWaits.end());
        state.counters["speech_wait_p95_ms"] = speechWaits.empty() ? -1.0 : speechWaits[speechWaits.size() * 95 / 100];
        state.counters["final_kbps"] = rate.targetKbps();
        state.counters["final_width"] = rate.mode().size.width;
        state.counters["final_fps"] = rate.mode().fps;
    }
}
BENCHMARK(BM_RateOnLink)->Arg(0)->Arg(512)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
