// Compressed audio blocks: sizes, frames against libgsm itself, decoding rules.
#include "audio/gsm_wrapper.h"
#include "audio/plx_audio_api.h"

#include <gsm.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace plx::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A speech-like test signal: two tones and some noise, 8-bit unsigned.
Bytes testSignal(std::size_t n, unsigned seed = 1) {
    // The seed fixes the noise, so equal arguments give equal bytes and a test can tell blocks
    // apart by seed. The peaks add up to 70 + 30 + 6 = 106 around 128, so values stay between 22
    // and 234 and fit a byte without clipping.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-6, 6);
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        const double v = 70 * std::sin(2 * M_PI * 440 * t) + 30 * std::sin(2 * M_PI * 1250 * t) + noise(random);
        b[i] = static_cast<std::uint8_t>(std::lround(128 + v));
    }
    return b;
}

// A reference codec with a libgsm state of its own, apart from the wrapper's. The state carries
// history from frame to frame, so calls must come in the same order as the wrapper's for the
// results to match. The object owns the state and destroys it, so it must not be copied.
struct Codec {
    gsm state = gsm_create();
    ~Codec() { gsm_destroy(state); }
    // Turns each 160 samples into a 33-byte frame, so 320 samples give 66 bytes. The sample count
    // must be a multiple of 160, or the last copy would read past the vector; codecSamples pads
    // for that reason.
    Bytes encode(const std::vector<gsm_signal>& samples) {
        Bytes frames;
        for (std::size_t at = 0; at < samples.size(); at += 160) {
            gsm_signal frame[160];
            // The samples are copied because libgsm takes a pointer to non-const data.
            std::memcpy(frame, samples.data() + at, sizeof frame);
            gsm_byte out[33];
            gsm_encode(state, frame, out);
            frames.insert(frames.end(), out, out + 33);
        }
        return frames;
    }
    // The decoded samples are thrown away: the call is made for what decoding does to the codec
    // history. Bytes after the last whole frame are skipped.
    void decode(const Bytes& frames) {
        for (std::size_t at = 0; at + 33 <= frames.size(); at += 33) {
            gsm_byte in[33];
            std::memcpy(in, frames.data() + at, 33);
            gsm_signal out[160];
            gsm_decode(state, in, out);
        }
    }
};

// The codec samples the wrapper should hand libgsm: every sample (phone) or the even
// positions (radio), zero-padded to whole frames.
std::vector<gsm_signal> codecSamples(const Bytes& input, bool radio) {
    // In radio mode one frame covers 320 input bytes. For 321 bytes the count is (321 + 319) / 320
    // = 2 frames, or 320 samples: sample 160 comes from byte 320 and the rest stay zero. The
    // padding is the sample value 0, which is not what the midpoint byte 128 converts to.
    const std::size_t stride = radio ? 2 : 1;
    const std::size_t span = 160 * stride;
    const std::size_t frames = (input.size() + span - 1) / span;
    std::vector<gsm_signal> s(frames * 160, 0);
    for (std::size_t k = 0; k < s.size(); ++k)
        if (k * stride < input.size()) s[k] = audio::gsm::toCodecSample(input[k * stride]);
    return s;
}

// The wrapper keeps one codec between calls, so each test starts it anew and stops it afterwards.
// Tests that need a clean history halfway through call PLXStartGSM again.
class Gsm : public ::testing::Test {
protected:
    void SetUp() override { PLXStartGSM(); }
    void TearDown() override { PLXStopGSM(); }

    // The buffer is sized for phone quality, the larger of the two, with room to spare: 1600 bytes
    // get 397, of which 331 are used. A negative count stands for the whole input, so a test of
    // negative counts has to call the library directly.
    Bytes compress(const Bytes& in, int32_t mode, int32_t count = -1) {
        Bytes out(1 + 33 * (in.size() / 160 + 2), 0xAA);
        const int32_t n = PLXCompressAudioGSM(in.data(), count < 0 ? static_cast<int32_t>(in.size()) : count, mode, out.data());
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
    // Sized for radio quality, where a frame gives 320 bytes, plus one frame more; phone blocks
    // fill half as much per frame.
    Bytes uncompress(const Bytes& block) {
        Bytes out(320 * (block.size() / 33 + 1), 0xAA);
        const int32_t n = PLXUnCompressAudioGSM(block.data(), static_cast<int32_t>(block.size()), out.data());
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
};

TEST_F(Gsm, CompressedSizes) {
    struct Case {
        int32_t count;
        int32_t mode;
        int32_t size;
        int first;
    };
    // The size is one mode byte plus 33 for each started frame of 160 input bytes, or 320 in radio
    // mode: 161 bytes give 1 + 2 * 33 = 67. Only the low 16 bits of count and mode matter, and the
    // count is signed: 0x10000 + 160 acts as 160, 0x8000 is negative and gives the mode byte
    // alone, and mode 0x10000 is phone quality. Mode 7 is written as 1.
    const Case cases[] = {
        {1600, 0, 331, 0}, {1600, 1, 166, 1}, {161, 0, 67, 0},  {160, 0, 34, 0},     {1, 0, 34, 0},
        {320, 1, 34, 1},   {321, 1, 67, 1},   {0, 0, 1, 0},     {0, 1, 1, 1},        {-5, 0, 1, 0},
        {1600, 7, 166, 1}, {1600, 0x10000, 331, 0}, {0x10000 + 160, 0, 34, 0}, {0x8000, 0, 1, 0},
    };
    const Bytes input = testSignal(1600);
    for (const Case& c : cases) {
        Bytes out(400, 0xAA);
        EXPECT_EQ(PLXCompressAudioGSM(input.data(), c.count, c.mode, out.data()), c.size) << c.count << "/" << c.mode;
        EXPECT_EQ(out[0], c.first) << c.count << "/" << c.mode;
        // A GSM frame begins with the signature 0xD in its upper four bits, so this finds a frame
        // that is missing or out of place.
        for (int32_t f = 0; 1 + 33 * f < c.size; ++f)
            EXPECT_EQ(out[static_cast<std::size_t>(1 + 33 * f)] >> 4, 0xD) << c.count << " frame " << f;
        EXPECT_EQ(out[static_cast<std::size_t>(c.size)], 0xAA) << "wrote beyond the block";
    }
}

TEST_F(Gsm, FramesEqualLibgsmForTheSameSamplesAndHistory) {
    for (int32_t mode : {0, 1}) {
        PLXStartGSM();  // fresh history for the wrapper and for the reference alike
        // It lives through all four blocks, so a wrapper that began each block with a fresh codec
        // would differ from the second block on.
        Codec reference;
        for (unsigned block = 0; block < 4; ++block) {
            const Bytes input = testSignal(1600, block + 10 * static_cast<unsigned>(mode));
            const Bytes out = compress(input, mode);
            const Bytes frames = reference.encode(codecSamples(input, mode != 0));
            ASSERT_EQ(Bytes(out.begin() + 1, out.end()), frames) << "mode " << mode << " block " << block;
        }
    }
}

TEST_F(Gsm, ShortBlockPadsTheLastFrameWithZeroSamples) {
    Codec reference;
    const Bytes input = testSignal(161);
    const Bytes out = compress(input, 0);
    ASSERT_EQ(out.size(), 67u);
    // The expected samples are built by hand here: 161 converted bytes, then 159 zeros to fill the
    // second frame.
    std::vector<gsm_signal> samples(320, 0);
    for (int k = 0; k < 161; ++k) samples[static_cast<std::size_t>(k)] = audio::gsm::toCodecSample(input[static_cast<std::size_t>(k)]);
    EXPECT_EQ(Bytes(out.begin() + 1, out.end()), reference.encode(samples));
}

TEST_F(Gsm, BothDirectionsShareOneCodecHistoryInCallOrder) {
    Codec reference;
    const Bytes a = testSignal(1600, 3), c = testSignal(1600, 5);
    Bytes b = compress(testSignal(1600, 4), 0);  // a block from elsewhere to decode
    // Making the block b has already used the codec, so the history is cleared before the sequence
    // under test.
    PLXStartGSM();

    const Bytes outA = compress(a, 0);
    uncompress(b);
    const Bytes outC = compress(c, 0);

    // The reference repeats the three calls on one state. If the wrapper decoded with a separate
    // state, its third block would follow directly on the first and the frames would differ.
    reference.encode(codecSamples(a, false));
    reference.decode(Bytes(b.begin() + 1, b.end()));
    EXPECT_EQ(Bytes(outC.begin() + 1, outC.end()), reference.encode(codecSamples(c, false)));
}

TEST_F(Gsm, FramesEqualToastOutput) {
    const QString toast = QStandardPaths::findExecutable("toast");
    if (toast.isEmpty()) GTEST_SKIP() << "toast not installed";
    for (int32_t mode : {0, 1}) {
        PLXStartGSM();
        const Bytes input = testSignal(4800, 77);
        const Bytes out = compress(input, mode);
        const auto samples = codecSamples(input, mode != 0);
        QFile file(QDir::current().filePath(QStringLiteral("toast-in-%1.raw").arg(mode)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(samples.data()), static_cast<qint64>(samples.size() * sizeof(gsm_signal)));
        file.close();
        QProcess process;
        // toast reads raw 16-bit samples with -l and writes the frames to standard output with -c.
        // It begins with a fresh history, hence the restart above, and writes no mode byte, hence
        // the difference of one in the sizes.
        process.start(toast, {"-l", "-c", file.fileName()});
        ASSERT_TRUE(process.waitForFinished(30000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        const QByteArray expected = process.readAllStandardOutput();
        ASSERT_EQ(out.size(), static_cast<std::size_t>(expected.size()) + 1) << "mode " << mode;
        EXPECT_EQ(std::memcmp(out.data() + 1, expected.constData(), static_cast<std::size_t>(expected.size())), 0) << "mode " << mode;
    }
}

TEST_F(Gsm, DecompressedSizes) {
    const Bytes phone = compress(testSignal(1600), 0);
    const Bytes radio = compress(testSignal(1600), 1);
    EXPECT_EQ(uncompress(phone).size(), 1600u);
    EXPECT_EQ(uncompress(radio).size(), 1600u);
    // The same five frames give 5 * 320 = 1600 bytes as radio and 5 * 160 = 800 as phone quality,
    // so the length shows which way the mode byte was read.
    Bytes two = radio;
    two[0] = 2;  // anything but 1 is phone quality
    EXPECT_EQ(uncompress(two).size(), 800u);
}

TEST_F(Gsm, RadioOddPositionsLieBetweenTheirNeighboursAndTheLastRepeats) {
    const Bytes out = uncompress(compress(testSignal(1600, 9), 1));
    ASSERT_EQ(out.size(), 1600u);
    // Even positions hold decoded samples and odd ones are filled in between them. The loop ends
    // before 1599, which has no right-hand neighbour and is checked on its own as a repeat.
    for (std::size_t j = 1; j + 1 < out.size(); j += 2) {
        EXPECT_GE(out[j], std::min(out[j - 1], out[j + 1])) << j;
        EXPECT_LE(out[j], std::max(out[j - 1], out[j + 1])) << j;
    }
    EXPECT_EQ(out[1599], out[1598]);
}

TEST_F(Gsm, RadioInterpolatesAcrossFrameBoundaries) {
    // A ramp keeps neighbours apart, so the sample between two frames must be an
    // average of the last decoded sample of one and the first of the next.
    Bytes ramp(1600);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint8_t>(40 + (i * 170) / 1600);
    const Bytes out = uncompress(compress(ramp, 1));
    ASSERT_EQ(out.size(), 1600u);
    // Each radio frame fills 320 bytes, so 319 lies between the last decoded sample of the first
    // frame, at 318, and the first of the second, at 320. The end of the block, 1599, is left out
    // because no frame follows it.
    for (std::size_t j : {319u, 639u, 959u, 1279u}) {
        EXPECT_GE(out[j], std::min(out[j - 1], out[j + 1])) << j;
        EXPECT_LE(out[j], std::max(out[j - 1], out[j + 1])) << j;
    }
}

TEST_F(Gsm, RoundTripKeepsTheSound) {
    for (int32_t mode : {0, 1}) {
        PLXStartGSM();
        const Bytes input = testSignal(16000, 21);
        Bytes output;
        for (std::size_t at = 0; at < input.size(); at += 1600) {
            const Bytes block(input.begin() + static_cast<std::ptrdiff_t>(at), input.begin() + static_cast<std::ptrdiff_t>(at + 1600));
            const Bytes decoded = uncompress(compress(block, mode));
            ASSERT_EQ(decoded.size(), 1600u);
            output.insert(output.end(), decoded.begin(), decoded.end());
        }
        // Correlation of input and output after the codec has settled (first 0.1 s).
        double sxy = 0, sxx = 0, syy = 0;
        for (std::size_t i = 800; i < input.size(); ++i) {
            // Taking off the midpoint 128 leaves the wave itself; otherwise the constant offset
            // would make any two signals look alike.
            const double x = input[i] - 128.0, y = output[i] - 128.0;
            sxy += x * y;
            sxx += x * x;
            syy += y * y;
        }
        // The sum is divided by the energy of both signals, so a change in loudness does not
        // count, while a changed shape or a shift in time does.
        EXPECT_GT(sxy / std::sqrt(sxx * syy), 0.8) << "mode " << mode;
    }
}

TEST_F(Gsm, OutputNeverReachesZeroOneOr255) {
    std::mt19937 random(5);
    for (int trial = 0; trial < 50; ++trial) {
        Bytes block(1 + 33 * 10);
        // Random bytes make frames that no encoder need ever produce, with any signature, and so
        // drive the decoder to levels speech may not reach. The mode alternates from trial to
        // trial.
        for (auto& b : block) b = static_cast<std::uint8_t>(random());
        block[0] = static_cast<std::uint8_t>(trial % 2);
        for (std::uint8_t b : uncompress(block)) {
            ASSERT_GE(b, 2);
            ASSERT_LE(b, 254);
        }
    }
    Bytes loud(1600);
    // A full-scale square wave: twenty bytes of 0, then twenty of 255, so both ends of the range
    // pass through the encoder too.
    for (std::size_t i = 0; i < loud.size(); ++i) loud[i] = (i / 20) % 2 ? 255 : 0;
    for (std::uint8_t b : uncompress(compress(loud, 0))) {
        ASSERT_GE(b, 2);
        ASSERT_LE(b, 254);
    }
}

TEST_F(Gsm, FramesDecodeWhateverTheirSignature) {
    const Bytes block = compress(testSignal(1600, 8), 0);
    PLXStartGSM();
    const Bytes expected = uncompress(block);
    Bytes unsigned_ = block;
    // Only the upper four bits hold the signature; the lower four belong to the frame's data and
    // must stay. libgsm itself refuses a frame without the signature, so the wrapper cannot pass
    // these on as they are.
    for (std::size_t f = 0; f < 10; ++f) unsigned_[1 + 33 * f] &= 0x0F;
    PLXStartGSM();
    EXPECT_EQ(uncompress(unsigned_), expected);
}

TEST_F(Gsm, IncompleteLastFrameIsSkippedAndNothingBeyondTheBlockIsRead) {
    const Bytes full = compress(testSignal(1600, 2), 0);
    struct Case {
        std::size_t size;
        std::size_t samples;
    };
    // The mode byte comes off first and only whole frames count: 77 bytes hold 76 / 33 = 2 frames,
    // or 320 samples, and 330 bytes, one short of ten frames, give 9 * 160 = 1440.
    const Case cases[] = {{0, 0}, {1, 0}, {2, 0}, {33, 0}, {34, 160}, {1 + 33 * 2 + 10, 320}, {330, 1440}};
    for (const Case& c : cases) {
        PLXStartGSM();
        // Exactly sized copies, so a read past the end shows under the address sanitizer.
        auto block = std::make_unique<std::uint8_t[]>(c.size == 0 ? 1 : c.size);
        std::memcpy(block.get(), full.data(), c.size);
        Bytes out(1700, 0xAA);
        EXPECT_EQ(PLXUnCompressAudioGSM(block.get(), static_cast<int32_t>(c.size), out.data()), static_cast<int32_t>(c.samples)) << c.size;
        EXPECT_EQ(out[c.samples], 0xAA) << c.size;
    }
}

TEST(GsmWithoutCodec, CompressWritesTheModeByteAloneAndDecompressNothing) {
    // This test does without the fixture, so it stops the codec itself in case one is still
    // running.
    PLXStopGSM();
    const Bytes input = testSignal(1600);
    for (int32_t mode : {0, 1}) {
        Bytes out(400, 0xAA);
        EXPECT_EQ(PLXCompressAudioGSM(input.data(), 1600, mode, out.data()), 1);
        EXPECT_EQ(out[0], mode);
        EXPECT_EQ(out[1], 0xAA);
    }
    Bytes block(331, 0x55);
    Bytes out(1600, 0xAA);
    EXPECT_EQ(PLXUnCompressAudioGSM(block.data(), 331, out.data()), 0);
    EXPECT_EQ(out[0], 0xAA);
    // Stopping with no codec running still answers 0, and a start afterwards brings compression
    // back: 1 + 10 * 33 = 331 bytes.
    EXPECT_EQ(PLXStopGSM(), 0);
    EXPECT_EQ(PLXStartGSM(), 0);
    EXPECT_EQ(PLXCompressAudioGSM(input.data(), 1600, 0, out.data()), 331);
    EXPECT_EQ(PLXStopGSM(), 0);
}

}  // namespace
}  // namespace plx::test
