/* Functions of the PLXENG20 engine that the program calls, with C linkage. Handles are
   opaque values (intptr_t); a surface is a PlxSurface*. */
#ifndef PLX_ENGINE_API_H
#define PLX_ENGINE_API_H

#include <stdint.h>

#include "video_engine/plx_surface.h"
#include "wire/plx_wire.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What PLXGrabFrameNoStop answers while the camera has gone away (unplugged); the next
   grabs keep trying to open it again. The audio library's "no device". */
#define PLX_CAMERA_MISSING (-10)

/* PLXVideoQuality: frames in colour, or grey (R = G = B) in the same messages and sizes;
   PLX_QUALITY_ASK changes nothing. It answers the quality in force. */
#define PLX_QUALITY_COLOR 0
#define PLX_QUALITY_BLACK_WHITE 1
#define PLX_QUALITY_ASK (-1)

#define PLX_ENGINE_FUNCTIONS(X) \
    X(int32_t, PLXInitialize, (intptr_t instance)) \
    X(int32_t, PLXTerminate, (void)) \
    X(int32_t, PLXFlushEvents, (void)) \
    X(intptr_t, PLXCreateCaptureWindow, (PlxSurface * parent)) \
    X(int16_t, PLXDriverConnect, (intptr_t capWnd, int16_t driver)) \
    X(int32_t, PLXDriverGetName, (intptr_t capWnd, char* text, int16_t length)) \
    X(int16_t, PLXInitCapture, (intptr_t instance, intptr_t capWnd)) \
    X(int16_t, PLXPreview, (intptr_t capWnd, int16_t value)) \
    X(int32_t, PLXPreviewRate, (intptr_t capWnd, int16_t value)) \
    X(int32_t, PLXSetCapStatus, (int16_t on)) \
    X(int32_t, PLXGrabFrameNoStop, (intptr_t capWnd)) \
    X(int32_t, PLXGetFrameNum, (void)) \
    X(int32_t, PLXGetFrame, (int16_t value, uint8_t* frame, int32_t size)) \
    X(int16_t, PLXDlgVideoFormat, (intptr_t capWnd)) \
    X(int32_t, PLXDlgVideoSource, (intptr_t capWnd)) \
    X(int32_t, PLXCloseCapture, (intptr_t capWnd)) \
    X(int32_t, PLXSetCompType, (int16_t type)) \
    X(int32_t, PLXDeltaFrame, (const uint8_t* reference, const uint8_t* frame, int32_t count, int16_t threshold, uint8_t* difference)) \
    X(int32_t, PLXEncodeDeltaFrame, (int32_t count, const uint8_t* difference, int32_t* size, uint8_t* output)) \
    X(int32_t, PLXApplyDelta, (const uint8_t* reference, const uint8_t* difference, int32_t count, uint8_t* result)) \
    X(int32_t, PLXEncodeFullFrame, (int32_t count, const uint8_t* frame, int32_t* size, uint8_t* output)) \
    X(int32_t, PLXCopyBuffer, (const uint8_t* source, int32_t count, uint8_t* destination)) \
    X(int32_t, PLXLongtoString, (const uint8_t* bytes, int32_t count, char* text)) \
    X(int32_t, PLXProcessData, (const char* message, int32_t expectedLength, uint8_t* workArea, int32_t workSize, int16_t* kind)) \
    X(intptr_t, PLXDrawDibOpen, (void)) \
    X(int32_t, PLXSetDibSize, (int16_t width, int16_t height)) \
    X(int32_t, PLXDrawDibBegin, (intptr_t drawing, PlxSurface * dc, int16_t displayWidth, int16_t displayHeight, int16_t pictureWidth, int16_t pictureHeight, int16_t bits)) \
    X(int32_t, PLXDrawDibRealize, (intptr_t drawing, PlxSurface * dc)) \
    X(int32_t, PLXDrawDibClose, (intptr_t drawing)) \
    X(int32_t, PLXVideoQuality, (int16_t quality))

/* The larger picture of calls between two copies, beside the functions above (a program
   treats an engine without all of them as not offering it):
   PLXLargeCapture: 1 the capture also keeps each picture at 640 x 480 (320 x 240 from a
     smaller camera) and the Self View shows it, 0 no more.
   PLXLargeFrame: copies the newest larger picture (RGB24) if it is new since the last call
     and fits `size`; its byte count and size, 0 for none.
   PLXVp8EncoderOpen: a VP8 coder (real time) for pictures of that size; 0 when refused.
   PLXVp8EncoderRate: target rate and frames a second from the next frame on; 1 done.
   PLXVp8Encode: codes one picture taken at `timeMs`; the VP8 frame's byte count in
     `output` (at most outSize: a larger one is dropped and the next is a keyframe), 0 for
     none; *keyframe 1 for a keyframe.
   PLXVp8Decode: decodes one VP8 frame of a picture of width x height and draws it on the
     prepared drawing surfaces; 1 drawn, 0 not decodable (ask the peer for a keyframe).
   PLXVp8DecoderReset: forgets the received stream (a new call). */
#define PLX_SHARP_ENGINE_FUNCTIONS(X) \
    X(int32_t, PLXLargeCapture, (int16_t on)) \
    X(int32_t, PLXLargeFrame, (uint8_t * rgb, int32_t size, int16_t* width, int16_t* height)) \
    X(intptr_t, PLXVp8EncoderOpen, (int16_t width, int16_t height, int32_t kbps, int16_t fps)) \
    X(int32_t, PLXVp8EncoderRate, (intptr_t encoder, int32_t kbps, int16_t fps)) \
    X(int32_t, PLXVp8Encode, (intptr_t encoder, const uint8_t* rgb, int32_t size, uint32_t timeMs, int16_t forceKeyframe, uint8_t* output, int32_t outSize, int16_t* keyframe)) \
    X(int32_t, PLXVp8EncoderClose, (intptr_t encoder)) \
    X(int32_t, PLXVp8Decode, (const uint8_t* frame, int32_t size, int16_t width, int16_t height)) \
    X(int32_t, PLXVp8DecoderReset, (void))

#define PLX_DECLARE_ENGINE_FUNCTION(ret, name, args) ret name args;
PLX_ENGINE_FUNCTIONS(PLX_DECLARE_ENGINE_FUNCTION)
PLX_SHARP_ENGINE_FUNCTIONS(PLX_DECLARE_ENGINE_FUNCTION)
#undef PLX_DECLARE_ENGINE_FUNCTION

#ifdef __cplusplus
}
#endif

#endif
