// The whole receive path of a data connection: socket-sized reads of 57600-byte video
// messages through the TCP layer's end-marker search and piece cutting, the call's
// reassembly and the engine's classifier (which decodes and draws the frame), against a
// memcpy of the same reads in the same run.
#include "bench/camera_scene.h"
#include "bench/ratio.h"
#include "call/reassembly.h"
#include "video_engine/plx_engine_api.h"
#include "platform/tcp.h"

#include <QByteArray>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kFrame = 57600;
constexpr int kMessages = 16;

// Payload 0: pseudo-random bytes; 1: raw frames of the noisy camera scene (dark areas
// hold many '<' bytes). A stray "<E>" is broken up: the protocol cannot carry it.
std::string stream(int payloadKind) {
    std::string all;
    const auto scene = plx::bench::cameraScene(kMessages, true);
    std::uint32_t seed = 12345;
    for (int m = 0; m < kMessages; ++m) {
        std::string payload(kFrame, '\0');
        for (std::size_t i = 0; i < kFrame; ++i) {
            seed = seed * 1664525u + 1013904223u;
            payload[i] = payloadKind == 0 ? char(seed >> 24) : char(scene[std::size_t(m)][i]);
        }
        for (std::size_t at = payload.find("<E>"); at != std::string::npos; at = payload.find("<E>", at)) payload[at] = '(';
        char header[9];
        std::snprintf(header, sizeof header, "VID%05zu", kFrame);
        all += header;
        all += payload;
        all += "<E>";
    }
    return all;
}

// The stream as the socket hands it over, in reads of `size` bytes.
std::vector<QByteArray> reads(const std::string& bytes, std::size_t size) {
    std::vector<QByteArray> out;
    for (std::size_t at = 0; at < bytes.size(); at += size)
        out.emplace_back(bytes.data() + at, qsizetype(std::min(size, bytes.size() - at)));
    return out;
}

void ignoreShow(void*, const unsigned char* rgb, int, int, int) { benchmark::DoNotOptimize(rgb[0]); }
void ignoreClear(void*) {}
PlxSurface surface{nullptr, &ignoreShow, &ignoreClear};

// Args: read size, payload kind. Feeds the stream's reads through a framer into `sink`,
// which counts in `messages` what it got whole, and reports the speed against a memcpy
// of the same reads.
void measurePath(benchmark::State& state, const plx::tcp::Framer::Sink& sink, const std::int64_t& messages) {
    const std::string bytes = stream(int(state.range(1)));
    const std::vector<QByteArray> chunks = reads(bytes, std::size_t(state.range(0)));

    std::vector<char> copy(bytes.size());
    const double memcpySeconds = plx::bench::secondsPerCall([&] {
        std::size_t at = 0;
        for (const QByteArray& c : chunks) {
            std::memcpy(copy.data() + at, c.constData(), std::size_t(c.size()));
            at += std::size_t(c.size());
        }
        benchmark::DoNotOptimize(copy.data());
    });

    plx::tcp::Framer framer;
    framer.setMarker("<E>");
    const double seconds = plx::bench::timedLoop(state, [&] {
        for (const QByteArray& c : chunks) framer.feed(c, sink);
    });
    if (messages != std::int64_t(state.iterations()) * kMessages) state.SkipWithError("messages lost");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
    plx::bench::reportSpeed(state, "memcpy", memcpySeconds, seconds);
}

void BM_ReceivePath(benchmark::State& state) {
    static const intptr_t drawing = PLXDrawDibOpen();
    PLXDrawDibBegin(drawing, &surface, 160, 120, 160, 120, 24);
    plx::Reassembler reassembler;
    std::vector<std::uint8_t> work(PLX_WORK_AREA);
    std::int64_t frames = 0;
    const plx::Reassembler::Deliver deliver = [&](std::string_view message, std::int32_t expected) {
        std::int16_t kind = PLX_KIND_NONE;
        PLXProcessData(message.data(), expected, work.data(), PLX_WORK_AREA, &kind);
        frames += kind == PLX_KIND_VIDEO;
    };
    // The pieces go on as the TCP controls emit them, so the reassembly may keep them.
    measurePath(state, [&](const QByteArray& piece, bool complete) { reassembler.receive(piece, complete, deliver); },
                frames);
}

// The cutting alone, for telling its share of the path.
void BM_FramerOnly(benchmark::State& state) {
    std::int64_t complete = 0;
    measurePath(state,
                [&](const QByteArray& piece, bool done) {
                    benchmark::DoNotOptimize(piece.constData());
                    complete += done;
                },
                complete);
}

}  // namespace

BENCHMARK(BM_ReceivePath)->ArgNames({"read", "camera"})->ArgsProduct({{1448, 4096, 65536}, {0, 1}});
BENCHMARK(BM_FramerOnly)->ArgNames({"read", "camera"})->ArgsProduct({{1448, 4096, 65536}, {0, 1}});
BENCHMARK_MAIN();
