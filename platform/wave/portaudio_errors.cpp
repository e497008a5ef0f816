#include "platform/wave/portaudio_errors.h"

#include "platform/wave/wave.h"
#include "platform/wave/wave_log.h"

namespace plx::wave::pa {

void logError(const char* call, PaError e) { audioLog(LogLevel::error, "%s: %s", call, Pa_GetErrorText(e)); }

void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

int mapError(PaError e) {
    switch (e) {
    case paNoError: return kOk;
    case paInvalidSampleRate:
    case paSampleFormatNotSupported:
    case paInvalidChannelCount: return kBadFormat;
    case paDeviceUnavailable: return kAllocated;
    case paInsufficientMemory: return kNoMemory;
    case paInvalidDevice: return kNoDriver;
    default: return kError;
    }
}

}  // namespace plx::wave::pa
