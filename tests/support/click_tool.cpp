// Command-line front of the click-track helpers, for shell benchmarks:
//   plx_click_tool make <out.wav> <seconds>            a click every 1.3 s at 8000 samples/s
//   plx_click_tool delays <sent.wav> <heard.wav> [max]  pairs the clicks and prints
//                                                       "clicks N min S median S max S"
//   plx_click_tool gaps <heard.wav> [min-seconds]       "gaps N" then each gap's start
//   plx_click_tool late-gaps <heard.wav> <after> <until> [min]  "gaps N": gaps starting more
//                                                       than `after` seconds past the first
//                                                       sound and before `until` (seconds)
//   plx_click_tool frequency <file.wav>                 the loud part's tone frequency
#include "support/pulse_fixture.h"
#include "support/signal_analysis.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace plx::test;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: plx_click_tool make <out.wav> <seconds>\n"
                 "       plx_click_tool delays <sent.wav> <heard.wav> [max-delay]\n"
                 "       plx_click_tool gaps <heard.wav> [min-seconds]\n"
                 "       plx_click_tool late-gaps <heard.wav> <after-seconds> <until-seconds> [min-seconds]\n"
                 "       plx_click_tool frequency <file.wav>\n");
    return 2;
}

bool load(const char* path, std::vector<std::int16_t>& samples, int& rate) {
    if (readWav(path, samples, rate) && rate > 0) return true;
    std::fprintf(stderr, "plx_click_tool: %s is not a 16-bit mono WAV file\n", path);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string verb = argv[1];
    if (verb == "make" && argc == 4) {
        ClickTrack t;
        t.seconds = std::atof(argv[3]);
        if (t.seconds <= 0) return usage();
        return writeWav(argv[2], makeClickTrack(t), t.rate) ? 0 : 1;
    }
    if (verb == "delays" && (argc == 4 || argc == 5)) {
        std::vector<std::int16_t> sent, heard;
        int sentRate = 0, heardRate = 0;
        if (!load(argv[2], sent, sentRate) || !load(argv[3], heard, heardRate)) return 1;
        const double maxDelay = argc == 5 ? std::atof(argv[4]) : 1.25;
        const Spread s =
            spread(pairDelays(findOnsets(sent, sentRate), findOnsets(heard, heardRate), maxDelay));
        std::printf("clicks %zu min %.4f median %.4f max %.4f\n", s.count, s.min, s.median, s.max);
        return s.count > 0 ? 0 : 1;
    }
    if (verb == "gaps" && (argc == 3 || argc == 4)) {
        std::vector<std::int16_t> heard;
        int rate = 0;
        if (!load(argv[2], heard, rate)) return 1;
        const auto gaps = findGaps(heard, rate, argc == 4 ? std::atof(argv[3]) : 0.01);
        std::printf("gaps %zu\n", gaps.size());
        for (double g : gaps) std::printf("%.4f\n", g);
        return 0;
    }
    if (verb == "late-gaps" && (argc == 5 || argc == 6)) {
        std::vector<std::int16_t> heard;
        int rate = 0;
        if (!load(argv[2], heard, rate)) return 1;
        const auto gaps = findGaps(heard, rate, argc == 6 ? std::atof(argv[5]) : 0.01);
        const double until = std::atof(argv[4]);
        std::size_t at = 0;
        while (at < heard.size() && std::abs(int{heard[at]}) <= 200) ++at;
        const double first = static_cast<double>(at) / rate;
        std::size_t late = 0;
        for (double g : gaps) late += g > first + std::atof(argv[3]) && g < until ? 1 : 0;
        std::printf("gaps %zu\n", late);
        return 0;
    }
    if (verb == "frequency" && argc == 3) {
        std::vector<std::int16_t> sound;
        int rate = 0;
        if (!load(argv[2], sound, rate)) return 1;
        std::printf("%.2f\n", estimateFrequency(loudPart(sound), rate));
        return 0;
    }
    return usage();
}
