// The exported C functions of the engine. The program calls them from its window thread
// only; the capture thread meets them at the FrameStore alone.
#include "video_engine/plx_engine_api.h"

#include "video_engine/capture_session.h"
#include "video_engine/drawing.h"
#include "video_engine/frame_codec.h"
#include "video_engine/message_classifier.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace plx::engine;

constexpr intptr_t kCaptureWindow = 1;  // there is one capture window

struct EngineState {
    FrameStore store;
    PlxSurface* captureSurface = nullptr;
    bool captureWindowOpen = false;
    std::unique_ptr<CaptureSource> connected;  // connected, not yet started
    std::string deviceName;
    std::unique_ptr<CaptureSession> session;
    bool capturing = true;
    MessageClassifier classifier;
    Drawing drawing;
    std::array<uint8_t, kFrameBytes> preview{};

    // The session goes first: its thread writes into the store.
    ~EngineState() { session.reset(); }

    void closeCapture() {
        session.reset();
        connected.reset();
        deviceName.clear();
        store.reset();
    }
    // Keeps the Self View live: draws the newest picture when one came since the last.
    void pumpPreview() {
        if (session && captureSurface && store.takeNewestForPreview(preview.data()))
            showFrame(captureSurface, preview.data());
    }
};

EngineState& engine() {
    static EngineState state;
    return state;
}

bool isCaptureWindow(intptr_t capWnd) { return capWnd == kCaptureWindow && engine().captureWindowOpen; }

}  // namespace

extern "C" {

int32_t PLXInitialize(intptr_t) {
    engine();
    return 1;
}

int32_t PLXTerminate(void) {
    EngineState& e = engine();
    e.closeCapture();
    e.captureSurface = nullptr;
    e.captureWindowOpen = false;
    e.drawing.detachSurfaces();
    return 1;
}

int32_t PLXFlushEvents(void) { return 0; }  // nothing is queued between calls

intptr_t PLXCreateCaptureWindow(PlxSurface* parent) {
    EngineState& e = engine();
    e.captureSurface = parent;
    e.captureWindowOpen = true;
    return kCaptureWindow;
}

int16_t PLXDriverConnect(intptr_t capWnd, int16_t driver) {
    EngineState& e = engine();
    if (!isCaptureWindow(capWnd) || driver != 0) return 0;
    if (e.session || e.connected) return 1;
    e.connected = connectSource();
    if (!e.connected) return 0;
    e.deviceName = e.connected->name();
    return 1;
}

int32_t PLXDriverGetName(intptr_t capWnd, char* text, int16_t length) {
    EngineState& e = engine();
    if (!text || length <= 0) return 0;
    // Blank-padded like a fixed-length text, and still a terminated C string.
    const std::size_t room = std::size_t(length) - 1;
    const std::string& name = isCaptureWindow(capWnd) ? e.deviceName : std::string();
    const std::size_t n = std::min(name.size(), room);
    std::memcpy(text, name.data(), n);
    std::memset(text + n, ' ', room - n);
    text[room] = '\0';
    return int32_t(n);
}

int16_t PLXInitCapture(intptr_t, intptr_t capWnd) {
    EngineState& e = engine();
    if (!isCaptureWindow(capWnd)) return 1;
    if (e.session) return 0;
    if (!e.connected) return 1;
    auto session = std::make_unique<CaptureSession>(std::move(e.connected), e.store);
    if (session->start() != 0) return 1;  // held by another program, or broken
    session->setCapturing(e.capturing);
    e.session = std::move(session);
    return 0;
}

int16_t PLXPreview(intptr_t capWnd, int16_t) {
    EngineState& e = engine();
    if (!isCaptureWindow(capWnd) || !e.session || !e.captureSurface) return 0;
    e.store.takeNewestForPreview(e.preview.data());
    showFrame(e.captureSurface, e.preview.data());
    return 1;
}

int32_t PLXPreviewRate(intptr_t, int16_t) { return 0; }  // the preview follows the frames

int32_t PLXSetCapStatus(int16_t on) {
    EngineState& e = engine();
    e.capturing = on != 0;
    if (e.session) e.session->setCapturing(e.capturing);
    return 1;
}

int32_t PLXGrabFrameNoStop(intptr_t capWnd) {
    EngineState& e = engine();
    if (!isCaptureWindow(capWnd) || !e.session) return 0;
    e.pumpPreview();
    if (!e.session->formatUsable()) {
        e.store.grabUnusable();
        return 1;
    }
    return e.store.grab() ? 1 : 0;
}

int32_t PLXGetFrameNum(void) {
    EngineState& e = engine();
    e.pumpPreview();
    return int32_t(e.store.frameNumber());
}

int32_t PLXGetFrame(int16_t, uint8_t* frame, int32_t size) {
    EngineState& e = engine();
    if (!frame || size < int32_t(kFrameBytes) || !e.session) return 0;
    return e.store.copyGrabbed(frame) ? int32_t(kFrameBytes) : 0;
}

int16_t PLXDlgVideoFormat(intptr_t) { return 0; }  // the engine has no dialogs of its own
int32_t PLXDlgVideoSource(intptr_t) { return 0; }

int32_t PLXCloseCapture(intptr_t capWnd) {
    if (!isCaptureWindow(capWnd)) return 0;
    engine().closeCapture();
    return 1;
}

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
    EngineState& e = engine();
    const Classified c = e.classifier.process(message, expectedLength, workArea, workSize);
    if (c.kind == Kind::Video) e.drawing.draw(e.classifier.lastFrame().data());
    if (kind) *kind = int16_t(c.kind);
    return c.result;
}

intptr_t PLXDrawDibOpen(void) { return engine().drawing.open(); }

int32_t PLXSetDibSize(int16_t, int16_t) { return 0; }  // frames are scaled to the display size

int32_t PLXDrawDibBegin(intptr_t drawing, PlxSurface* dc, int16_t displayWidth, int16_t displayHeight, int16_t,
                        int16_t, int16_t bits) {
    return engine().drawing.begin(drawing, dc, displayWidth, displayHeight, bits) ? 1 : 0;
}

int32_t PLXDrawDibRealize(intptr_t drawing, PlxSurface* dc) {
    EngineState& e = engine();
    // Nothing to show again before the first frame; the program's logo covers the picture.
    const uint8_t* frame = e.classifier.hasFrame() ? e.classifier.lastFrame().data() : nullptr;
    return e.drawing.realize(drawing, dc, frame) ? 1 : 0;
}

int32_t PLXDrawDibClose(intptr_t drawing) { return engine().drawing.close(drawing) ? 1 : 0; }

}  // extern "C"
