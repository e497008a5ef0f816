// What both PortAudio backends say about errors: the log line, the silenced ALSA scan, and
// PortAudio's codes mapped to the wave layer's results.
#pragma once

#include <portaudio.h>

namespace plx::wave::pa {

void logError(const char* call, PaError e);
// ALSA reports every plugin it cannot open while PortAudio scans the devices; none of
// that is for the user.
void quietAlsa(const char*, int, const char*, int, const char*, ...);
int mapError(PaError e);

}  // namespace plx::wave::pa
