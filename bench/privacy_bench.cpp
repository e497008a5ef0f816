// What privacy costs a call: sealing and opening one 57,600-byte video frame wrapped as a
// data message, against copying the same bytes in the same run; and one whole handshake
// (both sides, as the two copies run it) once the data connection is open.
#include "bench/ratio.h"
#include "privacy/envelope.h"
#include "privacy/handshake.h"
#include "wire/wire_format.h"

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kFrame = 57600;

std::string frameMessage() {
    std::string payload(kFrame, '\0');
    std::uint32_t seed = 12345;
    for (auto& c : payload) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    std::string m;
    plx::wire::startDataMessage(m, plx::wire::kVideoRaw, payload.size());
    return m + payload;
}

plx::privacy::Key32 someKey() {
    plx::privacy::Key32 k{};
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i * 13 + 5);
    return k;
}

// Baseline: the same bytes copied once, as the sender and receiver already do at least.
void BM_CopyFrame(benchmark::State& state) {
    const std::string m = frameMessage();
    std::string out(m.size(), '\0');
    for (auto _ : state) {
        std::memcpy(out.data(), m.data(), m.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(m.size()));
}

void BM_SealAndOpenFrame(benchmark::State& state) {
    const std::string m = frameMessage();
    std::string out(m.size(), '\0');
    const double copy = plx::bench::secondsPerCall([&] {
        std::memcpy(out.data(), m.data(), m.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    });
    // The library's own seal and open of the same bytes: the floor under what we add.
    const plx::privacy::Key32 key = someKey();
    std::string box(m.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
    const unsigned char nonce[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES] = {};
    const auto* bytes = reinterpret_cast<const unsigned char*>(m.data());
    auto* boxed = reinterpret_cast<unsigned char*>(box.data());
    const double library = plx::bench::secondsPerCall([&] {
        unsigned long long n = 0;
        crypto_aead_xchacha20poly1305_ietf_encrypt(boxed, &n, bytes, m.size(), nullptr, 0, nullptr, nonce, key.data());
        if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(out.data()), &n, nullptr, boxed,
                                                       box.size(), nullptr, 0, nonce, key.data()) != 0)
            std::abort();
        benchmark::DoNotOptimize(out.data());
    });
    // Argument 1: the cipher two copies agree when both processors have AES instructions.
    const auto cipher = state.range(0) == 1 ? plx::privacy::Cipher::Aes256Gcm : plx::privacy::Cipher::XChaCha20Poly1305;
    if (cipher == plx::privacy::Cipher::Aes256Gcm && !plx::privacy::fastCipherAvailable()) {
        state.SkipWithError("no AES instructions on this processor");
        return;
    }
    plx::privacy::Sealer sealer(key, cipher);
    plx::privacy::Opener opener(key, cipher);
    const double seconds = plx::bench::timedLoop(state, [&] {
        const std::string sealed = sealer.seal(m);
        auto opened = opener.open(std::string_view(sealed).substr(plx::wire::kHeaderLength));
        if (!opened || opened->size() != m.size()) {
            state.SkipWithError("a sealed frame did not open");
            return;
        }
        benchmark::DoNotOptimize(opened->data());
    });
    plx::bench::reportTime(state, "copy", copy, seconds);
    plx::bench::reportTime(state, "library", library, seconds);
    state.counters["us_per_frame"] = seconds * 1e6;
    state.counters["us_copy"] = copy * 1e6;
    state.counters["us_library"] = library * 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(m.size()));
}

void BM_WholeHandshake(benchmark::State& state) {
    const auto callerId = plx::privacy::IdentityKey::ephemeralForThisRun();
    const auto calleeId = plx::privacy::IdentityKey::ephemeralForThisRun();
    const double seconds = plx::bench::timedLoop(state, [&] {
        plx::privacy::Handshake caller(plx::privacy::Role::Caller, callerId, PLX_CAP_PRIVATE);
        plx::privacy::Handshake callee(plx::privacy::Role::Callee, calleeId, PLX_CAP_PRIVATE);
        const auto offer = plx::wire::parseUpgrade(caller.offer());
        const auto answer = callee.answer(*offer);
        const auto reveal = caller.reveal(*plx::wire::parseUpgrade(*answer));
        if (!reveal || !callee.acceptReveal(*plx::wire::parseUpgrade(*reveal)) || caller.code() != callee.code()) {
            state.SkipWithError("the handshake did not complete");
            return;
        }
        benchmark::DoNotOptimize(callee.keys().send.data());
    });
    state.counters["us_per_handshake"] = seconds * 1e6;
}

BENCHMARK(BM_CopyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SealAndOpenFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeHandshake)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (!plx::privacy::init()) return EXIT_FAILURE;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
