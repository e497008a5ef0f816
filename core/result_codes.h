// How each part of the program says that something failed, and how one way maps onto the
// next. Each family stays as it is (some numbers reach the user or a library's callers);
// this is the map, and the asserts below keep the shared numbers from drifting apart.
//
// 1. bool + out-parameters: LibraryBinding::load and bindSharedLibrary (core/library_binding.h,
//    platform/shared_library.h) return false with an error number and a text: 48 when the
//    file cannot be loaded, 453 when a function is missing. The number ends the "Failed to
//    Load ..." box; the text goes to the plx.audio or plx.video log.
// 2. Wave result numbers (platform/wave/wave.h): kOk 0, kError 1, kAllocated 4 ...
//    kUnprepared 34. PortAudio's errors are mapped into them in one place (mapError in
//    platform/wave/portaudio_wave.cpp) and logged there with the call's name. The audio
//    library returns them unchanged from its exports; it adds PLX_AUDIO_NO_DEVICE (-10) when
//    the system has no device (plx_audio_api.h).
// 3. Bytes or 0: DataSender::send (core/ports.h) and tcp::TcpClient::write / TcpServer::write
//    (platform/tcp.h) return the bytes taken, 0 when nothing went out (not connected, or the
//    send buffer is full). Callers that must know say so in their own log area.
// 4. tcp::Error (platform/tcp.h): number and description, numbers in the classic socket
//    range (kErrAddressInUse 10048 ...; kErrNone 0). They reach the user in messages as they are.
// 5. files::FileError (platform/regular_file.h): the step that failed and errno. The activity
//    log turns it into a QFileDevice error number for "Could not save Log File, N : text";
//    the settings file reports it on the plx.settings log and keeps the old file.
// 6. The engine's exports (video_engine/plx_engine_api.h): each answer is described beside
//    its function; calls with unusable arguments answer 0, and PLXGrabFrameNoStop answers
//    PLX_CAMERA_MISSING (-10, the audio library's "no device") while the camera is gone.
// 7. The directory server: log lines at a level (directory_server/server_log.h), exit
//    status 2 for a wrong command line.
#pragma once

#include "audio/plx_audio_api.h"
#include "platform/tcp.h"
#include "platform/wave/wave.h"
#include "video_engine/plx_engine_api.h"

namespace plx::result_codes {

// The audio library passes the wave layer's number for a format it cannot do.
static_assert(PLX_AUDIO_BAD_FORMAT == wave::kBadFormat);
// "No device" is the library's own, outside the wave layer's numbers.
static_assert(PLX_AUDIO_NO_DEVICE < 0 && wave::kOk == 0);
static_assert(PLX_CAMERA_MISSING == PLX_AUDIO_NO_DEVICE);
static_assert(tcp::kErrNone == 0);

}  // namespace plx::result_codes
