// The exported C functions of the engine: each reaches the one engine context. The
// program calls them from its window thread only; the capture thread meets them at the
// FrameStore alone.
#include "video_engine/plx_engine_api.h"

#include "video_engine/driver_dialogs.h"
#include "video_engine/engine_context.h"
#include "video_engine/frame_codec.h"

#include <cstring>

namespace {

using namespace plx::engine;

EngineOptions libraryOptions() {
    EngineOptions options;
    options.dialogs = qtDriverDialogs();
    return options;
}

// The library's one piece of state: built when the library loads, destroyed when it
// unloads (or the program exits). A program that calls in before PLXInitialize or after
// PLXTerminate still finds a working engine.
EngineContext g_engine{libraryOptions()};

EngineContext& engine() { return g_engine; }

}  // namespace

extern "C" {

int32_t PLXInitialize(intptr_t) { return 1; }

int32_t PLXTerminate(void) {
    engine().terminate();
    return 1;
}

int32_t PLXFlushEvents(void) { return 0; }  // nothing is queued between calls

intptr_t PLXCreateCaptureWindow(PlxSurface* parent) { return engine().createCaptureWindow(parent); }

int16_t PLXDriverConnect(intptr_t capWnd, int16_t driver) { return engine().driverConnect(capWnd, driver); }

int32_t PLXDriverGetName(intptr_t capWnd, char* text, int16_t length) {
    return engine().driverGetName(capWnd, text, length);
}

int16_t PLXInitCapture(intptr_t, intptr_t capWnd) { return engine().initCapture(capWnd); }

int16_t PLXPreview(intptr_t capWnd, int16_t) { return engine().preview(capWnd); }

int32_t PLXPreviewRate(intptr_t, int16_t) { return 0; }  // the preview follows the frames

int32_t PLXSetCapStatus(int16_t on) {
    engine().setCapStatus(on != 0);
    return 1;
}

int32_t PLXGrabFrameNoStop(intptr_t capWnd) { return engine().grabFrame(capWnd); }

int32_t PLXGetFrameNum(void) { return engine().frameNumber(); }

int32_t PLXGetFrame(int16_t, uint8_t* frame, int32_t size) { return engine().getFrame(frame, size); }

int16_t PLXDlgVideoFormat(intptr_t capWnd) { return engine().videoFormatDialog(capWnd); }

int32_t PLXDlgVideoSource(intptr_t capWnd) { return engine().videoSourceDialog(capWnd); }

int32_t PLXCloseCapture(intptr_t capWnd) { return engine().closeCapture(capWnd); }

int32_t PLXSetCompType(int16_t) { return 0; }  // one coding for every type

int32_t PLXDeltaFrame(const uint8_t* reference, const uint8_t* frame, int32_t count, int16_t threshold,
                      uint8_t* difference) {
    if (!reference || !frame || !difference || count <= 0) return 0;
    deltaFrame(reference, frame, std::size_t(count), threshold, difference);
    return count;
}

int32_t PLXEncodeDeltaFrame(int32_t count, const uint8_t* difference, int32_t* size, uint8_t* output) {
    if (size) *size = 0;
    if (!difference || !size || count != int32_t(kFrameBytes)) return 0;
    *size = int32_t(encodeDeltaFrame({difference, kFrameBytes}, output));
    return *size;
}

int32_t PLXApplyDelta(const uint8_t* reference, const uint8_t* difference, int32_t count, uint8_t* result) {
    if (!reference || !difference || !result || count <= 0) return 0;
    applyDelta(reference, difference, std::size_t(count), result);
    return count;
}

int32_t PLXEncodeFullFrame(int32_t count, const uint8_t* frame, int32_t* size, uint8_t* output) {
    if (size) *size = 0;
    if (!frame || !size || count != int32_t(kFrameBytes)) return 0;
    *size = int32_t(encodeFullFrame({frame, kFrameBytes}, output));
    return *size;
}

int32_t PLXCopyBuffer(const uint8_t* source, int32_t count, uint8_t* destination) {
    if (!source || !destination || count <= 0) return 0;
    std::memmove(destination, source, std::size_t(count));
    return count;
}

int32_t PLXLongtoString(const uint8_t* bytes, int32_t count, char* text) {
    if (!bytes || !text || count <= 0) return 0;
    std::memmove(text, bytes, std::size_t(count));
    return count;
}

int32_t PLXProcessData(const char* message, int32_t expectedLength, uint8_t* workArea, int32_t workSize,
                       int16_t* kind) {
    return engine().processData(message, expectedLength, workArea, workSize, kind);
}

intptr_t PLXDrawDibOpen(void) { return engine().drawing().open(); }

int32_t PLXSetDibSize(int16_t, int16_t) { return 0; }  // frames are scaled to the display size

int32_t PLXDrawDibBegin(intptr_t drawing, PlxSurface* dc, int16_t displayWidth, int16_t displayHeight, int16_t,
                        int16_t, int16_t bits) {
    return engine().drawing().begin(drawing, dc, displayWidth, displayHeight, bits) ? 1 : 0;
}

int32_t PLXDrawDibRealize(intptr_t drawing, PlxSurface* dc) { return engine().drawRealize(drawing, dc); }

int32_t PLXDrawDibClose(intptr_t drawing) { return engine().drawing().close(drawing) ? 1 : 0; }

int32_t PLXVideoQuality(int16_t quality) { return engine().videoQuality(quality); }

int32_t PLXLargeCapture(int16_t on) {
    engine().largeCapture(on != 0);
    return 1;
}

int32_t PLXLargeFrame(uint8_t* rgb, int32_t size, int16_t* width, int16_t* height) {
    return engine().largeFrame(rgb, size, width, height);
}

intptr_t PLXVp8EncoderOpen(int16_t width, int16_t height, int32_t kbps, int16_t fps) {
    return engine().vp8EncoderOpen(width, height, kbps, fps);
}

int32_t PLXVp8EncoderRate(intptr_t encoder, int32_t kbps, int16_t fps) { return engine().vp8EncoderRate(encoder, kbps, fps); }

int32_t PLXVp8Encode(intptr_t encoder, const uint8_t* rgb, int32_t size, uint32_t timeMs, int16_t forceKeyframe,
                     uint8_t* output, int32_t outSize, int16_t* keyframe) {
    return engine().vp8Encode(encoder, rgb, size, timeMs, forceKeyframe != 0, output, outSize, keyframe);
}

int32_t PLXVp8EncoderClose(intptr_t encoder) { return engine().vp8EncoderClose(encoder); }

int32_t PLXVp8Decode(const uint8_t* frame, int32_t size, int16_t width, int16_t height) {
    return engine().vp8Decode(frame, size, width, height);
}

int32_t PLXVp8DecoderReset(void) {
    engine().vp8DecoderReset();
    return 1;
}

}  // extern "C"
