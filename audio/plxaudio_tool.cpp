// plxaudio: records seconds of sound through the audio library to a raw file (8-bit
// unsigned mono, 8000 samples/s), plays such a file through it, or passes it through the
// library's coder as a call does (blocks of 1600 samples, phone or radio quality).
//   plxaudio record <seconds> <file>
//   plxaudio play <file>
//   plxaudio code <in> <out> [phone|radio]
#include "audio/plx_audio_api.h"
#include "platform/level_log.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

int usage() {
    plx::levellog::write("", "usage: plxaudio record <seconds> <file>\n       plxaudio play <file>\n"
                             "       plxaudio code <in> <out> [phone|radio]");
    return 2;
}

int record(double seconds, const char* path) {
    std::ofstream out(path, std::ios::binary);
    if (!out) {
        plx::levellog::write("plxaudio: ", "cannot write %s", path);
        return 1;
    }
    int32_t handle = 0;
    if (int32_t r = PLXInitAudioIn(0, 0, &handle, 0); r != 0) {
        plx::levellog::write("plxaudio: ", "PLXInitAudioIn failed: %d", r);
        return 1;
    }
    const long wanted = static_cast<long>(seconds * 8000);
    long got = 0;
    std::vector<uint8_t> block(PLX_AUDIO_BLOCK_BYTES);
    // Blocks come every 200 ms; allow the device some slack before giving up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds + 5.0);
    while (got < wanted && std::chrono::steady_clock::now() < deadline) {
        const int32_t n = PLXGetAudioIn(block.data());
        if (n == 0) {
            std::this_thread::sleep_for(10ms);
            continue;
        }
        const long keep = std::min<long>(n, wanted - got);
        out.write(reinterpret_cast<const char*>(block.data()), keep);
        got += keep;
    }
    PLXCloseAudioIn(handle);
    plx::levellog::write("plxaudio: ", "recorded %ld bytes", got);
    return got == wanted ? 0 : 1;
}

int play(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        plx::levellog::write("plxaudio: ", "cannot read %s", path);
        return 1;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return 0;
    int32_t handle = 0;
    if (int32_t r = PLXInitAudioOut(0, 0, &handle); r != 0) {
        plx::levellog::write("plxaudio: ", "PLXInitAudioOut failed: %d", r);
        return 1;
    }
    // Blocks of 2 s: few enough that the device rarely drains between two of them.
    constexpr std::size_t kPlayBlock = 16000;
    for (std::size_t at = 0; at < bytes.size(); at += kPlayBlock) {
        const auto n = static_cast<int32_t>(std::min(kPlayBlock, bytes.size() - at));
        // A device that has played everything closes itself: open it again.
        if (PLXStatusAudioOut(0) == 0 && PLXInitAudioOut(0, 0, &handle) != 0) {
            plx::levellog::write("plxaudio: ", "PLXInitAudioOut failed");
            return 1;
        }
        if (int32_t r = PLXSetAudioOut(0, bytes.data() + at, n); r != 0) {
            plx::levellog::write("plxaudio: ", "PLXSetAudioOut failed: %d", r);
            PLXCloseAudioOut(handle);
            return 1;
        }
    }
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration<double>(static_cast<double>(bytes.size()) / 8000.0 + 5.0);
    while (PLXStatusAudioOut(0) == 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    const bool drained = PLXStatusAudioOut(0) == 0;
    if (!drained) PLXCloseAudioOut(handle);
    return drained ? 0 : 1;
}

int code(const char* from, const char* to, int32_t quality) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    if (!in || !out) {
        plx::levellog::write("plxaudio: ", "cannot read %s or write %s", from, to);
        return 1;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PLXStartGSM();
    // A radio block's sound takes twice as many frames: room for the largest.
    std::vector<uint8_t> block(2 * PLX_AUDIO_BLOCK_BYTES), sound(2 * PLX_AUDIO_BLOCK_BYTES);
    for (std::size_t at = 0; at < bytes.size(); at += PLX_AUDIO_BLOCK_BYTES) {
        const auto n = static_cast<int32_t>(std::min<std::size_t>(PLX_AUDIO_BLOCK_BYTES, bytes.size() - at));
        const int32_t packed = PLXCompressAudioGSM(bytes.data() + at, n, quality, block.data());
        const int32_t got = packed > 0 ? PLXUnCompressAudioGSM(block.data(), packed, sound.data()) : 0;
        // The decoder gives whole frames: the tail of a short last block is its padding.
        out.write(reinterpret_cast<const char*>(sound.data()), std::clamp<int32_t>(got, 0, n));
    }
    PLXStopGSM();
    return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "record") == 0) {
        char* end = nullptr;
        const double seconds = std::strtod(argv[2], &end);
        if (end == argv[2] || *end != '\0' || seconds <= 0 || seconds > 3600) return usage();
        return record(seconds, argv[3]);
    }
    if (argc == 3 && std::strcmp(argv[1], "play") == 0) return play(argv[2]);
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "code") == 0) {
        if (argc == 5 && std::strcmp(argv[4], "phone") != 0 && std::strcmp(argv[4], "radio") != 0) return usage();
        return code(argv[2], argv[3], argc == 5 && std::strcmp(argv[4], "radio") == 0 ? 1 : 0);
    }
    return usage();
}
