// The PortAudio wave backend's promises, on an ALSA file device of the test's own: buffers
// filled and played in order, each reported once, reset hands back everything.
#include "alsa_config.h"
#include "platform/wave/portaudio_wave.h"
#include "platform/wave/wave.h"

#include <gtest/gtest.h>

#include <QFile>

#include <array>
#include <cstring>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace plx::test {
namespace {

using namespace std::chrono_literals;

// What the device callback has reported so far. The callback may run on another thread than the
// test, so both lists are touched only under the lock.
struct Completions {
    std::mutex lock;
    std::vector<wave::Header*> done;
    std::vector<std::uint32_t> messages;
};
// Global because record() ignores its instance argument and so has no other way to find the lists.
Completions completions;

// Open and close messages come without a header, so `messages` can grow longer than `done`, which
// holds just the returned buffers in the order they came back.
void record(std::int32_t, std::uint32_t message, std::uintptr_t, wave::Header* h) {
    std::lock_guard guard(completions.lock);
    completions.messages.push_back(message);
    if (h) completions.done.push_back(h);
}

// Returns a copy, so a test can index it while the callback goes on appending to the original.
std::vector<wave::Header*> finished() {
    std::lock_guard guard(completions.lock);
    return completions.done;
}

// Polls until at least n buffers are back, or gives up with false after 20 seconds. More than n
// also counts as success, so the tests check the exact number separately.
bool waitForDone(std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (finished().size() < n)
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        else
            std::this_thread::sleep_for(2ms);
    return true;
}

// Ties a header to the storage it describes. The header points into the vector, so a copied Buffer
// would still point at the original's bytes; and since the tests recognise a buffer by its
// header's address, it must stay in place while the device holds it.
struct Buffer {
    std::vector<std::uint8_t> bytes;
    wave::Header header;
    explicit Buffer(std::size_t n, std::uint8_t fill = 0) : bytes(n, fill) {
        header.data = bytes.data();
        header.bufferLength = static_cast<std::uint32_t>(n);
    }
};

// One backend serves the whole suite, so a stream or handle left over from one test is visible to
// the next.
class PortAudioWave : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QByteArray sound(8000, 0);
        // The pattern repeats every 256 bytes, but 1600 is not a multiple of 256: the three
        // capture buffers start with 1, 193 and 129, so swapped buffers would not match.
        for (int i = 0; i < sound.size(); ++i) sound[i] = static_cast<char>(i * 3 + 1);
        // PortAudio lists its devices when it is initialised, so the file device is set up before
        // the backend is made.
        files = useAlsaFileDevice(sound);
        system = wave::makeSystemBackend();
    }
    // Destroys the backend here instead of leaving it to static destruction at program exit.
    static void TearDownTestSuite() { system.reset(); }
    // The lists outlive a test; without clearing them, waitForDone() could return at once on
    // buffers from the previous one.
    void SetUp() override {
        std::lock_guard guard(completions.lock);
        completions.done.clear();
        completions.messages.clear();
    }
    static AlsaFiles files;
    static std::unique_ptr<wave::Backend> system;
    wave::Backend& device = *system;
};
AlsaFiles PortAudioWave::files;
std::unique_ptr<wave::Backend> PortAudioWave::system;

TEST_F(PortAudioWave, CaptureFillsBuffersInOrderAndResetHandsBackTheRestEmpty) {
    ASSERT_GT(device.inDeviceCount(), 0);
    const wave::Format format;
    // With the last argument true this only asks whether the format would be accepted: no handle
    // is needed, and the device stays free for the real open below.
    ASSERT_EQ(device.openIn(nullptr, 0, format, nullptr, 0, true), wave::kOk);
    wave::Format stereo;
    stereo.channels = 2;
    EXPECT_EQ(device.openIn(nullptr, 0, stereo, nullptr, 0, true), wave::kBadFormat);

    std::int32_t h = 0;
    ASSERT_EQ(device.openIn(&h, wave::kMapper, format, &record, 0, false), wave::kOk);
    std::int32_t second = 0;
    EXPECT_EQ(device.openIn(&second, wave::kMapper, format, &record, 0, false), wave::kAllocated);

    std::array<Buffer, 3> buffers{Buffer(1600), Buffer(1600), Buffer(1600)};
    Buffer unstarted(1600, 0x77);
    for (auto& b : buffers) {
        ASSERT_EQ(device.prepareIn(h, &b.header), wave::kOk);
        ASSERT_EQ(device.addBuffer(h, &b.header), wave::kOk);
    }
    // A header that was not prepared is refused and does not join the queue, so exactly three
    // buffers are expected back.
    EXPECT_EQ(device.addBuffer(h, &unstarted.header), wave::kUnprepared);
    ASSERT_EQ(device.startIn(h), wave::kOk);
    ASSERT_TRUE(waitForDone(3));
    // The device is stopped before more buffers are armed, otherwise sound could run into the ones
    // that must come back empty.
    ASSERT_EQ(device.stopIn(h), wave::kOk);

    QFile in(files.capture);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray expected = in.read(4800);
    const auto got = finished();
    ASSERT_EQ(got.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i], &buffers[i].header) << i;
        EXPECT_EQ(got[i]->bytesRecorded, 1600u);
        EXPECT_TRUE(got[i]->flags & wave::kDone);
        EXPECT_FALSE(got[i]->flags & wave::kInQueue);
        // Buffer i must hold bytes 1600 * i up to 1600 * i + 1599 of the source, so a lost,
        // repeated or shifted byte shows up here.
        EXPECT_EQ(std::memcmp(buffers[i].bytes.data(), expected.constData() + 1600 * i, 1600), 0) << i;
    }

    // Armed while stopped: reset hands both back with nothing recorded.
    std::array<Buffer, 2> idle{Buffer(1600), Buffer(1600)};
    for (auto& b : idle) {
        ASSERT_EQ(device.prepareIn(h, &b.header), wave::kOk);
        ASSERT_EQ(device.addBuffer(h, &b.header), wave::kOk);
    }
    // While the device still owns buffers, both closing it and unpreparing one of them are
    // refused; the reset has to come first.
    EXPECT_EQ(device.closeIn(h), wave::kStillPlaying);
    EXPECT_EQ(device.unprepareIn(h, &idle[0].header), wave::kStillPlaying);
    ASSERT_EQ(device.resetIn(h), wave::kOk);
    const auto afterReset = finished();
    // Three filled buffers plus the two idle ones. There is no wait before this check, so the
    // reset must have reported both by the time it returned.
    ASSERT_EQ(afterReset.size(), 5u);
    EXPECT_EQ(afterReset[3], &idle[0].header);
    EXPECT_EQ(afterReset[4], &idle[1].header);
    EXPECT_EQ(idle[0].header.bytesRecorded, 0u);
    EXPECT_EQ(device.unprepareIn(h, &idle[0].header), wave::kOk);
    // Closing needs an empty queue, not unprepared headers: idle[1] is still prepared at this
    // point.
    EXPECT_EQ(device.closeIn(h), wave::kOk);
    EXPECT_EQ(device.closeIn(h), wave::kInvalidHandle);
    // Taken only after the last device call: record() locks the same mutex, so holding it across
    // closeIn() could deadlock on the close message.
    std::lock_guard guard(completions.lock);
    EXPECT_EQ(completions.messages.front(), wave::kInOpen);
    EXPECT_EQ(completions.messages.back(), wave::kInClose);
}

TEST_F(PortAudioWave, PlaybackPlaysBuffersInOrderAndReportsEachOnce) {
    ASSERT_GT(device.outDeviceCount(), 0);
    const wave::Format format;
    std::int32_t h = 0;
    ASSERT_EQ(device.openOut(&h, wave::kMapper, format, &record, 0, false), wave::kOk);
    std::array<Buffer, 3> buffers{Buffer(1000, 11), Buffer(500, 22), Buffer(1200, 33)};
    for (auto& b : buffers) {
        // The three buffers get the value ranges 11 to 17, 22 to 28 and 33 to 39. These do not
        // overlap, so one buffer's bytes cannot be found inside another's.
        for (std::size_t i = 0; i < b.bytes.size(); ++i) b.bytes[i] = static_cast<std::uint8_t>(b.bytes[i] + i % 7);
        ASSERT_EQ(device.prepareOut(h, &b.header), wave::kOk);
        ASSERT_EQ(device.write(h, &b.header), wave::kOk);
    }
    ASSERT_TRUE(waitForDone(3));
    std::this_thread::sleep_for(50ms);  // a duplicate report would show by now
    const auto got = finished();
    ASSERT_EQ(got.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(got[i], &buffers[i].header) << i;
    // With everything already played, the reset has nothing to hand back and must not report a
    // buffer a second time.
    ASSERT_EQ(device.resetOut(h), wave::kOk);
    EXPECT_EQ(finished().size(), 3u);
    ASSERT_EQ(device.closeOut(h), wave::kOk);
    EXPECT_EQ(device.write(h, &buffers[0].header), wave::kInvalidHandle);

    // In order; silence may sit between two buffers written after the stream started.
    QFile out(files.playback);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray played = out.readAll();
    qsizetype at = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const QByteArray bytes(reinterpret_cast<const char*>(buffers[i].bytes.data()), static_cast<qsizetype>(buffers[i].bytes.size()));
        // Each search starts where the previous match ended, so a buffer played too early is not
        // found and indexOf() gives -1.
        at = played.indexOf(bytes, at);
        ASSERT_GE(at, 0) << "buffer " << i;
        at += bytes.size();
    }
}

// A closed playback device keeps its stream for the next open of the same device, and a
// started stream first plays silence for all it fills at its start, so a starting
// device does not take the first block faster than it plays.
TEST_F(PortAudioWave, ClosedPlaybackStreamServesTheNextOpenAndStartsWithSilence) {
    auto* pa = dynamic_cast<wave::PortAudioWave*>(&device);
    ASSERT_NE(pa, nullptr);
    const wave::Format format;
    std::array<Buffer, 2> stretches{Buffer(800, 0), Buffer(800, 0)};
    std::uint64_t openedBefore = 0;
    for (std::size_t s = 0; s < stretches.size(); ++s) {
        SCOPED_TRACE(s);
        Buffer& b = stretches[s];
        // The stretches use 200 to 204 and 220 to 224, clear of each other, of the silence value
        // 128 and of the previous test's sound in the same file.
        for (std::size_t i = 0; i < b.bytes.size(); ++i) b.bytes[i] = static_cast<std::uint8_t>(200 + s * 20 + i % 5);
        std::int32_t h = 0;
        ASSERT_EQ(device.openOut(&h, wave::kMapper, format, &record, 0, false), wave::kOk);
        // Read after the first open, so a stream which that open had to create is already in the
        // baseline and only the second open could raise the number.
        if (s == 0) openedBefore = pa->streamsOpened();
        ASSERT_EQ(device.prepareOut(h, &b.header), wave::kOk);
        ASSERT_EQ(device.write(h, &b.header), wave::kOk);
        // Completions pile up over both passes, hence s + 1 rather than 1.
        ASSERT_TRUE(waitForDone(s + 1));
        ASSERT_EQ(device.closeOut(h), wave::kOk);
    }
    EXPECT_EQ(pa->streamsOpened(), openedBefore) << "the second open used the kept stream";

    QFile out(files.playback);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray played = out.readAll();
    // The 40 ms device buffer and half of the one period more a starting stream fills at once.
    constexpr qsizetype kLeadIn = 400;
    for (std::size_t s = 0; s < stretches.size(); ++s) {
        SCOPED_TRACE(s);
        const QByteArray bytes(reinterpret_cast<const char*>(stretches[s].bytes.data()), 800);
        const qsizetype at = played.indexOf(bytes);
        // There must be room for the whole lead-in before the stretch, or the slice below would
        // start before the file does.
        ASSERT_GE(at, kLeadIn);
        // 128 is the midpoint of unsigned 8-bit sound, that is, silence. The second stretch needs
        // this lead-in too, although it plays on the kept stream.
        EXPECT_EQ(played.mid(at - kLeadIn, kLeadIn), QByteArray(kLeadIn, static_cast<char>(128)));
    }
}

}  // namespace
}  // namespace plx::test
