// The offline ceiling of the wideband path for the speech benchmark:
//   plx_wideband_coder <in.wav> <out.wav> phone|radio|<bits per second>
// in.wav is 16-bit mono at 16000 samples/s; out.wav is the same speech through the copies'
// Opus encoder and decoder at the Audio tab's phone or radio rate (or the rate given).
#include "media/wideband_codec.h"
#include "support/pulse_fixture.h"
#include "support/wideband_ceiling.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: plx_wideband_coder <in.wav> <out.wav> phone|radio|<bits per second>\n");
        return 2;
    }
    const std::string rate = argv[3];
    const int bits = rate == "phone" ? plx::kWidebandPhoneBitrate
                     : rate == "radio" ? plx::kWidebandRadioBitrate
                                       : std::atoi(argv[3]);
    if (bits < 6000 || bits > 510000) {
        std::fprintf(stderr, "plx_wideband_coder: %s is not a rate (phone, radio, or 6000..510000)\n", argv[3]);
        return 2;
    }
    std::vector<std::int16_t> samples;
    int sampleRate = 0;
    if (!plx::test::readWav(argv[1], samples, sampleRate) || sampleRate != plx::kWidebandRate) {
        std::fprintf(stderr, "plx_wideband_coder: %s is not a 16-bit mono WAV file at %d samples/s\n", argv[1],
                     plx::kWidebandRate);
        return 1;
    }
    const std::vector<std::int16_t> coded = plx::test::codeWideband(samples, bits);
    if (coded.size() != samples.size()) {
        std::fprintf(stderr, "plx_wideband_coder: no Opus coder\n");
        return 1;
    }
    return plx::test::writeWav(argv[2], coded, plx::kWidebandRate) ? 0 : 1;
}
