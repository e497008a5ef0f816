// Hands-free figures between two real copies on private sound servers (see
// tests/e2e/hands_free_rig.h); run by bench/hands_free/run.sh, which repeats it and
// summarises. Each case prints "RESULT key=value" lines:
//   Echo60 / Echo150: Bob's room at 60 ms -6 dB / 150 ms 0 dB; Ann talks, Bob is silent. The
//     echo Ann gets back after 2 s, Bob's microphone open unprocessed (push to talk held)
//     against hands-free: echo return loss enhancement.
//   DoubleTalk: both talk at once, Bob hands-free; first with no room, then in the 60 ms
//     one. Bob's speech at Ann: its level (over the loud part, and over the stretch aligned
//     with what he said) and its spectral distance to what Bob said.
//   Noise: Bob in push to talk, held, his microphone hearing a steady noise 10 dB under his
//     speech; without and with the clean-up. The SNR and speech level at Ann.
// With PLX_BENCH_WIDEBAND=1 both copies offer wideband speech, so every call agrees it and
// the figures are the wideband path's (still recorded at 8000 samples/s). With
// PLX_BENCH_KEEP=DIR each case's recordings are copied there (CASE-N-at-a.wav, ...) to be
// looked at afterwards.
#include "tests/e2e/hands_free_rig.h"

#include <algorithm>
#include <complex>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include <QDateTime>
#include <QFile>

#include <unistd.h>

namespace {

using plx::e2e::dB;
using plx::e2e::energy;

constexpr int kRate = 8000;

std::vector<std::int16_t> readFile(const std::string& path) {
    std::vector<std::int16_t> s;
    int rate = 0;
    plx::test::readWav(path, s, rate);
    return s;
}

// Power (per sample) of samples [from, to).
double power(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
    to = std::min(to, s.size());
    if (from >= to) return 1;
    return energy(std::vector<std::int16_t>(s.begin() + static_cast<std::ptrdiff_t>(from), s.begin() + static_cast<std::ptrdiff_t>(to))) /
           static_cast<double>(to - from);
}

// The first sample louder than level; size() when none.
std::size_t onset(const std::vector<std::int16_t>& s, int level = 1000) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (std::abs(s[i]) > level) return i;
    return s.size();
}

// The lag (samples) of b against a with the largest correlation of their 10 ms envelopes.
long envelopeLag(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
    auto envelope = [](const std::vector<std::int16_t>& s) {
        std::vector<double> e(s.size() / 80);
        for (std::size_t i = 0; i < e.size(); ++i)
            for (std::size_t j = 0; j < 80; ++j) e[i] += std::abs(s[i * 80 + j]);
        return e;
    };
    const std::vector<double> ea = envelope(a), eb = envelope(b);
    long best = 0;
    double bestSum = -1;
    for (long lag = 0; lag < static_cast<long>(eb.size()); ++lag) {
        double sum = 0;
        for (std::size_t i = 0; i < ea.size() && i + static_cast<std::size_t>(lag) < eb.size(); ++i) sum += ea[i] * eb[i + static_cast<std::size_t>(lag)];
        if (sum > bestSum) bestSum = sum, best = lag;
    }
    return best * 80;
}

// Mean log-spectral distance (dB) between what was said and what was heard, over the 32 ms
// frames where the speech is within 30 dB of its loudest, both at equal energy.
double spectralDistance(const std::vector<std::int16_t>& said, const std::vector<std::int16_t>& heard) {
    const long lag = envelopeLag(said, heard);
    constexpr int kFrame = 256, kBins = 128;
    std::vector<double> window(kFrame);
    for (int i = 0; i < kFrame; ++i) window[static_cast<std::size_t>(i)] = 0.5 - 0.5 * std::cos(2 * M_PI * i / kFrame);
    auto spectrum = [&](const std::vector<std::int16_t>& s, long at, double scale) {
        std::vector<double> p(kBins, 1e-3);
        for (int k = 1; k < kBins; ++k) {
            std::complex<double> sum = 0;
            for (int n = 0; n < kFrame; ++n) {
                const long i = at + n;
                const double v = i >= 0 && i < static_cast<long>(s.size()) ? s[static_cast<std::size_t>(i)] * scale : 0;
                sum += v * window[static_cast<std::size_t>(n)] * std::polar(1.0, -2 * M_PI * k * n / kFrame);
            }
            p[static_cast<std::size_t>(k)] += std::norm(sum);
        }
        return p;
    };
    const double saidE = energy(said), heardE = energy(std::vector<std::int16_t>(
        heard.begin() + std::min<long>(lag, static_cast<long>(heard.size())),
        heard.begin() + std::min<long>(lag + static_cast<long>(said.size()), static_cast<long>(heard.size()))));
    const double scale = std::sqrt(saidE / heardE);
    double loudest = 0;
    for (std::size_t at = 0; at + kFrame <= said.size(); at += kFrame / 2) loudest = std::max(loudest, power(said, at, at + kFrame));
    double total = 0;
    int frames = 0;
    for (std::size_t at = 0; at + kFrame <= said.size(); at += kFrame / 2) {
        if (power(said, at, at + kFrame) < loudest / 1000) continue;
        const auto p = spectrum(said, static_cast<long>(at), 1), q = spectrum(heard, static_cast<long>(at) + lag, scale);
        double sum = 0;
        for (int k = 1; k < kBins; ++k) sum += std::pow(dB(p[static_cast<std::size_t>(k)] / q[static_cast<std::size_t>(k)]), 2);
        total += std::sqrt(sum / (kBins - 1));
        ++frames;
    }
    return frames ? total / frames : 0;
}

// CPU time (user + system) the copy's process has used, in seconds.
double cpuSeconds(const plx::e2e::Copy& c) {
    std::ifstream stat("/proc/" + std::to_string(c.process->processId()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field; ++i)
        if (i == 14 || i == 15) ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class Bench : public plx::e2e::HandsFreeRig {
protected:
    void TearDown() override {
        if (!IsSkipped() && a.process && a.process->state() != QProcess::NotRunning) stopCopies();
        HandsFreeRig::TearDown();
    }
    static void result(const char* key, double value) { std::printf("RESULT %s=%.2f\n", key, value); }
    static bool wideband() { return qEnvironmentVariableIntValue("PLX_BENCH_WIDEBAND") == 1; }
    void begin(int delayMs, double gainDb) { start(delayMs, gainDb, "10.81.0.1", "10.81.0.2", wideband()); }
    // Copies the recordings of talk(.., tag) to PLX_BENCH_KEEP, if set, under the case's name.
    void keep(const char* name, const std::string& tag) {
        const QString dir = qEnvironmentVariable("PLX_BENCH_KEEP");
        if (dir.isEmpty()) return;
        const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch());
        for (const char* side : {"a", "b"})
            QFile::copy(root.path() + "/at-" + side + "-" + QString::fromStdString(tag) + ".wav",
                        dir + "/" + name + "-" + stamp + "-" + QString::fromStdString(tag) + "-at-" + side + ".wav");
    }
    // A call; one that agrees wideband has its handshake settle before anyone talks.
    void callAndSettle(int n) {
        call(n);
        if (wideband()) QTest::qWait(2000);
    }

    const char* kAnn = "Hello Bob, this is Ann calling from the lab. I wanted to ask you about the meeting on "
                       "Thursday, and whether the new design is ready. Can you hear me well, or do I hear myself?";
    const char* kBob = "Yes Ann, I can hear you. The design is nearly ready, we only have to check the last part.";

    void echoCase(int delayMs, double gainDb, const char* key) {
        begin(delayMs, gainDb);
        if (IsSkipped() || HasFatalFailure()) return;
        const std::string words = speech("ann", "en", kAnn);
        double back[2] = {0, 0}, cpu[2] = {0, 0};
        for (int n = 1; n <= 2; ++n) {
            if (n == 2) option(b, "optHandsFree");
            callAndSettle(n);
            if (n == 1) {
                ASSERT_EQ(b.drive("rightclick frmMain/i8Button"), "");
            }
            ASSERT_EQ(a.drive("rightclick frmMain/i8Button"), "");
            const double cpu0 = cpuSeconds(b), t0 = wallSeconds();
            const Heard h = talk(words, "", std::to_string(n));
            keep(key, std::to_string(n));
            cpu[n - 1] = 100 * (cpuSeconds(b) - cpu0) / (wallSeconds() - t0);
            ASSERT_EQ(a.drive("rightclick frmMain/i8Button"), "");
            if (n == 1) {
                ASSERT_EQ(b.drive("rightclick frmMain/i8Button"), "");
            }
            hangUp(n);
            // After 2 s of convergence from the moment Ann's speech reached Bob's speaker.
            const std::size_t from = onset(h.atB) + 2 * kRate;
            back[n - 1] = energy(h.atA, from);
            result((std::string(key) + (n == 1 ? "_return_plain_db" : "_return_handsfree_db")).c_str(),
                   dB(energy(h.atB, from) / back[n - 1]));
        }
        result((std::string(key) + "_erle_db").c_str(), dB(back[0] / back[1]));
        // Bob's whole program, its microphone open either way: what the processing costs.
        result((std::string(key) + "_cpu_plain_pct").c_str(), cpu[0]);
        result((std::string(key) + "_cpu_handsfree_pct").c_str(), cpu[1]);
    }
};

TEST_F(Bench, Echo60) { echoCase(60, -6, "echo60"); }
TEST_F(Bench, Echo150) { echoCase(150, 0, "echo150"); }

TEST_F(Bench, DoubleTalk) {
    begin(0, 0);
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string ann = speech("ann", "en", kAnn), bob = speech("bob", "en+m3", kBob);
    const std::vector<std::int16_t> said = readFile(bob);
    // What Bob said, at the rate it is heard: resampled by the server like the feed.
    std::vector<std::int16_t> said8k;
    ASSERT_TRUE(plx::e2e::run({"sox", QString::fromStdString(bob), "-r", "8000", "-c", "1", "-b", "16",
                               root.path() + "/bob8k.wav"}));
    said8k = readFile((root.path() + "/bob8k.wav").toStdString());
    option(b, "optHandsFree");
    double level[2] = {0, 0}, spanLevel[2] = {0, 0}, distance[2] = {0, 0};
    for (int n = 1; n <= 2; ++n) {
        if (n == 2) {
            ASSERT_TRUE(pulseB.addEcho(60, -6)) << pulseB.why();
        }
        callAndSettle(n);
        ASSERT_EQ(a.drive("rightclick frmMain/i8Button"), "");
        const Heard h = talk(ann, bob, std::to_string(n));
        keep("doubletalk", std::to_string(n));
        ASSERT_EQ(a.drive("rightclick frmMain/i8Button"), "");
        hangUp(n);
        const std::vector<std::int16_t> heard = plx::test::loudPart(h.atA, 300);
        level[n - 1] = dB(energy(heard) / static_cast<double>(std::max<std::size_t>(heard.size(), 1)));
        // Over the stretch where Bob's speech is, aligned as for the distance: a single late
        // blip of echo stretches the loud part above over seconds of silence.
        const auto at = static_cast<std::size_t>(envelopeLag(said8k, h.atA));
        spanLevel[n - 1] = dB(power(h.atA, at, at + said8k.size()));
        distance[n - 1] = spectralDistance(said8k, h.atA);
    }
    result("doubletalk_level_change_db", level[1] - level[0]);
    result("doubletalk_span_level_change_db", spanLevel[1] - spanLevel[0]);
    result("doubletalk_distance_noecho_db", distance[0]);
    result("doubletalk_distance_echo_db", distance[1]);
    result("doubletalk_distance_change_pct", 100 * (distance[1] - distance[0]) / distance[0]);
}

TEST_F(Bench, Noise) {
    begin(0, 0);
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string bob = speech("bob", "en+m3", kBob);
    // 2 s of noise alone, then Bob over it; the noise 10 dB under his speech's power.
    const QString speech8k = root.path() + "/bob8k.wav", noisy = root.path() + "/noisy.wav";
    ASSERT_TRUE(plx::e2e::run({"sox", QString::fromStdString(bob), "-r", "8000", "-c", "1", "-b", "16", speech8k,
                               "pad", "2", "0"}));
    const std::vector<std::int16_t> s = readFile(speech8k.toStdString());
    const double speechPower = power(s, 2 * kRate, s.size());
    const double noiseRms = std::sqrt(speechPower / 10);
    std::vector<std::int16_t> mixed(s.size());
    unsigned state = 1;
    double low = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const double white = (static_cast<double>(state >> 8) / (1u << 24) - 0.5) * std::sqrt(12.0);
        low = 0.9 * low + 0.1 * white;  // a fan's rumble rather than hiss; its RMS is 0.229 of the white's
        mixed[i] = static_cast<std::int16_t>(std::clamp(s[i] + low * noiseRms / 0.2294, -32768.0, 32767.0));
    }
    std::vector<std::int16_t> noiseOnly(mixed.begin(), mixed.begin() + 2 * kRate);
    result("noise_input_snr_db", dB(speechPower / power(noiseOnly, 0, noiseOnly.size())));
    ASSERT_TRUE(plx::test::writeWav(noisy.toStdString(), mixed, kRate));
    double snr[2] = {0, 0}, level[2] = {0, 0};
    for (int n = 1; n <= 2; ++n) {
        if (n == 2) option(b, "chkCleanPushToTalk");
        callAndSettle(n);
        ASSERT_EQ(b.drive("rightclick frmMain/i8Button"), "");
        const Heard h = talk("", noisy.toStdString(), std::to_string(n));
        keep("noise", std::to_string(n));
        ASSERT_EQ(b.drive("rightclick frmMain/i8Button"), "");
        hangUp(n);
        // Bob's speech starts 2 s into the feed: where it is heard at Ann, by the envelope.
        const long at = envelopeLag(s, h.atA);
        const std::size_t speechFrom = static_cast<std::size_t>(at) + 2 * kRate;
        const double noise = power(h.atA, speechFrom - 1400, speechFrom - 200);
        const double both = power(h.atA, speechFrom, speechFrom + s.size() - 2 * kRate);
        snr[n - 1] = dB(std::max(both - noise, 1.0) / noise);
        level[n - 1] = dB(std::max(both - noise, 1.0));
        result(n == 1 ? "noise_snr_plain_db" : "noise_snr_clean_db", snr[n - 1]);
    }
    result("noise_snr_gain_db", snr[1] - snr[0]);
    result("noise_speech_level_change_db", level[1] - level[0]);
}

}  // namespace
