// The sixteen exports and the block event: thin forwards to capture, playback and the GSM wrapper.
#define PLX_AUDIO_BUILDING 1
#include "audio/plx_audio_api.h"

#include "audio/capture.h"
#include "audio/gsm_wrapper.h"
#include "audio/playback.h"

using namespace plx::audio;

extern "C" {

// Both directions share one codec state: before a start, or after a stop, compression gives at
// most the mode byte and decompression returns 0.
int32_t PLXStartGSM(void) { return gsm::start(); }
int32_t PLXStopGSM(void) { return gsm::stop(); }
// The output needs 1 byte plus 33 for each frame begun: 400 bytes at quality 0 make 3 frames, so
// 100 bytes.
int32_t PLXCompressAudioGSM(const uint8_t* input, int32_t count, int32_t quality, uint8_t* output) {
    return gsm::compress(input, count, quality, output);
}
int32_t PLXUnCompressAudioGSM(const uint8_t* block, int32_t count, uint8_t* output) {
    return gsm::uncompress(block, count, output);
}

// The other three arguments are ignored; the format comes from capture::init.
int32_t PLXInitAudioIn(int32_t, int32_t, int32_t* handle, int32_t) { return capture::init(handle); }
int32_t PLXStartAudioIn(int32_t handle) { return capture::start(handle); }
int32_t PLXStatusAudioIn(int32_t) { return capture::status(); }
// The destination needs room for a full block of 1600 bytes, since no size is passed.
int32_t PLXGetAudioIn(uint8_t* destination) { return capture::get(destination); }
int32_t PLXCloseAudioIn(int32_t handle) { return capture::close(handle); }
int32_t PLXResetAudioIn(int32_t handle) { return capture::reset(handle); }
int32_t PLXStopAudioIn(int32_t handle) { return capture::stop(handle); }
int32_t PLXAudioInEvent(void) { return capture::event(); }

int32_t PLXInitAudioOut(int32_t, int32_t, int32_t* handle) { return playback::init(handle); }
int32_t PLXStatusAudioOut(int32_t) { return playback::status(); }
// The handle is dropped here, so its value makes no difference.
int32_t PLXSetAudioOut(int32_t, const uint8_t* bytes, int32_t count) { return playback::set(bytes, count); }
int32_t PLXStopAudioOut(int32_t handle) { return playback::stop(handle); }
int32_t PLXCloseAudioOut(int32_t handle) { return playback::close(handle); }

}
