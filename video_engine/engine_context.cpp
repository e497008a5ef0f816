#include "video_engine/engine_context.h"

#include "video_engine/capture_source.h"
#include "video_engine/engine_log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace plx::engine {

namespace {
constexpr intptr_t kCaptureWindow = 1;  // there is one capture window
}

EngineContext::EngineContext(EngineOptions options)
    : ops_(options.ops ? std::move(options.ops) : makeLibv4l2Ops()),
      settingsPath_(options.settingsPath.empty() ? engineSettingsPath() : options.settingsPath),
      retryEvery_(options.retryEvery),
      dialogs_(std::move(options.dialogs)) {}

// The session goes first: its thread writes into the store.
EngineContext::~EngineContext() { session_.reset(); }

// The handle is always 1, so the open flag is what refuses it before createCaptureWindow and after
// terminate.
bool EngineContext::isCaptureWindow(intptr_t capWnd) const { return capWnd == kCaptureWindow && captureWindowOpen_; }

// Replaces the settings in memory with the file's, so a change must be saved before the next call.
// The store gets the grey flag here because it keeps its own copy.
void EngineContext::loadSettings() {
    settings_ = loadEngineSettings(settingsPath_);
    settingsLoaded_ = true;
    store_.setGrey(settings_.blackAndWhite);
}

// A change stored before the capture start still keeps what the file holds.
void EngineContext::loadSettingsOnce() {
    if (!settingsLoaded_) loadSettings();
}

void EngineContext::saveSettings() {
    if (!saveEngineSettings(settingsPath_, settings_))
        engineLog(LogLevel::error, "cannot write %s", settingsPath_.c_str());
}

// A choice made in a dialog comes first; without one, the stored source is used after the
// overrides have been applied to it.
SourceChoice EngineContext::source() {
    if (chosenThisRun_) return *chosenThisRun_;
    return sourceWithOverrides(settings_.source);
}

std::unique_ptr<CaptureSource> EngineContext::connect() {
    const SourceChoice choice = source();
    // A format and control values belong to the camera they were chosen for.
    const bool forThis = choice.kind == SourceKind::Camera && !choice.device.empty() && choice.device == settings_.source.device;
    return connectSource(choice, *ops_, forThis ? settings_.format : CaptureFormat{},
                         forThis ? settings_.controls : std::map<uint32_t, int32_t>{});
}

bool EngineContext::startSession(std::unique_ptr<CaptureSource> source) {
    if (!source) return false;
    deviceName_ = source->name();
    devicePath_ = source->path();
    // A picture left from an earlier capture (another format or source) is not sent.
    store_.dropPending();
    source->setWantLarge(largeWanted_);
    auto session = std::make_unique<CaptureSession>(std::move(source), store_);
    if (session->start() != 0) return false;  // held by another program, or broken
    session->setCapturing(capturing_);
    session_ = std::move(session);
    return true;
}

void EngineContext::reconnect() {
    if (startSession(connect())) {
        missing_ = false;
        // A warning, not a note: it ends the "camera went away" warning, which the user has seen.
        engineLog(LogLevel::warn, "capturing again from %s", deviceName_.c_str());
        return;
    }
    nextRetry_ = std::chrono::steady_clock::now() + retryEvery_;
}

void EngineContext::stopCapture() {
    session_.reset();
    connected_.reset();
    missing_ = false;
}

// Puts capture back in the state it was in, but with the present settings: idle stays idle,
// connected is connected again without starting, and running or missing is started. Both flags are
// read first because stopCapture clears what they are made from.
void EngineContext::restartCapture() {
    const bool started = session_ || missing_;
    const bool wasConnected = started || connected_;
    stopCapture();
    if (!wasConnected) return;
    if (!started) {
        connected_ = connect();
        deviceName_ = connected_ ? connected_->name() : std::string();
        devicePath_ = connected_ ? connected_->path() : std::string();
        return;
    }
    if (!startSession(connect())) {
        // Like a camera that went away: grabs report it and keep trying.
        missing_ = true;
        nextRetry_ = std::chrono::steady_clock::now() + retryEvery_;
    }
}

void EngineContext::terminate() {
    stopCapture();
    encoders_.clear();
    vp8DecoderReset();
    deviceName_.clear();
    devicePath_.clear();
    store_.reset();
    captureSurface_ = nullptr;
    captureWindowOpen_ = false;
    drawing_.detachSurfaces();
}

intptr_t EngineContext::createCaptureWindow(PlxSurface* parent) {
    captureSurface_ = parent;
    captureWindowOpen_ = true;
    return kCaptureWindow;
}

int16_t EngineContext::driverConnect(intptr_t capWnd, int16_t driver) {
    if (!isCaptureWindow(capWnd) || driver != 0) return 0;
    if (missing_) {
        reconnect();
        return missing_ ? 0 : 1;
    }
    // Connecting twice succeeds without reading the settings again or disturbing the source in
    // use.
    if (session_ || connected_) return 1;
    loadSettings();
    connected_ = connect();
    if (!connected_) return 0;
    deviceName_ = connected_->name();
    devicePath_ = connected_->path();
    return 1;
}

// With length 8 and a three-letter name, room is 7: three letters, four blanks, then the
// terminator at index 7, and the result is 3. Longer names are cut to room.
int32_t EngineContext::driverGetName(intptr_t capWnd, char* text, int16_t length) const {
    if (!text || length <= 0) return 0;
    // Blank-padded like a fixed-length text, and still a terminated C string.
    const std::size_t room = std::size_t(length) - 1;
    const std::string& name = isCaptureWindow(capWnd) ? deviceName_ : std::string();
    const std::size_t n = std::min(name.size(), room);
    std::memcpy(text, name.data(), n);
    std::memset(text + n, ' ', room - n);
    text[room] = '\0';
    return int32_t(n);
}

int16_t EngineContext::initCapture(intptr_t capWnd) {
    if (!isCaptureWindow(capWnd)) return 1;
    if (session_) return 0;
    if (missing_) {
        reconnect();
        return missing_ ? 1 : 0;
    }
    if (!connected_) return 1;
    // The move empties connected_ whether or not the start succeeds, so after a failure
    // driverConnect must come before another initCapture.
    return startSession(std::move(connected_)) ? 0 : 1;
}

void EngineContext::pumpPreview() {
    // Keeps the Self View live: draws the newest picture when one came since the last.
    if (!session_ || !captureSurface_) return;
    if (largeWanted_ && store_.takeLargeForPreview(largePreview_, previewWidth_, previewHeight_) &&
        captureSurface_->show) {
        store_.takeNewestForPreview(preview_.data());  // taken, so it is not shown after the larger one
        captureSurface_->show(captureSurface_->context, largePreview_.data(), previewWidth_, previewHeight_,
                              previewWidth_ * 3);
        return;
    }
    if (store_.takeNewestForPreview(preview_.data()) && !(largeWanted_ && !largePreview_.empty()))
        showFrame(captureSurface_, preview_.data());
}

int16_t EngineContext::preview(intptr_t capWnd) {
    if (!isCaptureWindow(capWnd) || !session_ || !captureSurface_) return 0;
    store_.takeNewestForPreview(preview_.data());
    if (largeWanted_ && !largePreview_.empty() && captureSurface_->show) {
        captureSurface_->show(captureSurface_->context, largePreview_.data(), previewWidth_, previewHeight_,
                              previewWidth_ * 3);
        return 1;
    }
    showFrame(captureSurface_, preview_.data());
    return 1;
}

void EngineContext::largeCapture(bool on) {
    largeWanted_ = on;
    if (!on) largePreview_.clear();
    if (session_) session_->setWantLarge(on);
}

int32_t EngineContext::largeFrame(uint8_t* rgb, int32_t size, int16_t* width, int16_t* height) {
    if (!session_ || !largeWanted_ || !rgb) return 0;
    int w = 0, h = 0;
    const int32_t n = store_.takeLarge(rgb, size, w, h);
    if (n > 0) {
        if (width) *width = int16_t(w);
        if (height) *height = int16_t(h);
    }
    return n;
}

intptr_t EngineContext::vp8EncoderOpen(int width, int height, int kbps, int fps) {
    auto encoder = Vp8Encoder::open(width, height, {kbps, fps});
    if (!encoder) return 0;
    const intptr_t handle = nextEncoder_++;
    encoders_[handle] = std::move(encoder);
    return handle;
}

int32_t EngineContext::vp8EncoderRate(intptr_t encoder, int kbps, int fps) {
    const auto it = encoders_.find(encoder);
    return it != encoders_.end() && it->second->setRate({kbps, fps}) ? 1 : 0;
}

int32_t EngineContext::vp8Encode(intptr_t encoder, const uint8_t* rgb, int32_t size, uint32_t timeMs,
                                 bool forceKeyframe, uint8_t* output, int32_t outSize, int16_t* keyframe) {
    if (keyframe) *keyframe = 0;
    const auto it = encoders_.find(encoder);
    if (it == encoders_.end() || !rgb || !output || outSize <= 0) return 0;
    Vp8Encoder& e = *it->second;
    if (size != e.width() * e.height() * 3) return 0;
    bool key = false;
    const auto coded = e.encode(rgb, timeMs, forceKeyframe, std::size_t(outSize), key);
    if (coded.empty()) return 0;
    std::memcpy(output, coded.data(), coded.size());
    if (keyframe) *keyframe = key ? 1 : 0;
    return int32_t(coded.size());
}

int32_t EngineContext::vp8EncoderClose(intptr_t encoder) { return encoders_.erase(encoder) > 0 ? 1 : 0; }

int32_t EngineContext::vp8Decode(const uint8_t* frame, int32_t size, int width, int height) {
    if (!frame || size <= 0) return 0;
    if (!decoder_.decode({frame, std::size_t(size)}, width, height)) return 0;
    largeShown_ = true;
    largeWidth_ = width;
    largeHeight_ = height;
    drawing_.drawPicture(decoder_.picture().data(), width, height);
    return 1;
}

void EngineContext::vp8DecoderReset() {
    decoder_.reset();
    largeShown_ = false;
}

void EngineContext::setCapStatus(bool on) {
    capturing_ = on;
    if (session_) session_->setCapturing(capturing_);
}

// With the default 1000 ms, the grab that notices the loss answers kCameraMissing, and so do later
// ones until a second has passed. The first grab after that calls reconnect; on success it goes on
// to grab in the same call, on failure another second must pass.
int32_t EngineContext::grabFrame(intptr_t capWnd) {
    if (!isCaptureWindow(capWnd)) return 0;
    if (session_ && session_->lost()) {
        // Unplugged: let go of the device, keep the frame number and the last picture.
        session_.reset();
        missing_ = true;
        nextRetry_ = std::chrono::steady_clock::now() + retryEvery_;
    }
    if (missing_) {
        if (std::chrono::steady_clock::now() >= nextRetry_) reconnect();
        if (missing_) return kCameraMissing;
    }
    if (!session_) return 0;
    pumpPreview();
    if (!session_->formatUsable()) {
        store_.grabUnusable();
        return 1;
    }
    return store_.grab() ? 1 : 0;
}

int32_t EngineContext::frameNumber() {
    pumpPreview();
    return int32_t(store_.frameNumber());
}

int32_t EngineContext::getFrame(uint8_t* frame, int32_t size) const {
    if (!frame || size < int32_t(kFrameBytes) || !session_) return 0;
    return store_.copyGrabbed(frame) ? int32_t(kFrameBytes) : 0;
}

int16_t EngineContext::videoFormatDialog(intptr_t capWnd) {
    if (!isCaptureWindow(capWnd) || !dialogs_.format) return 0;
    loadSettings();
    return int16_t(dialogs_.format(*this));
}

int32_t EngineContext::videoSourceDialog(intptr_t capWnd) {
    if (!isCaptureWindow(capWnd) || !dialogs_.source) return 0;
    loadSettings();
    return dialogs_.source(*this);
}

// Unlike terminate, this keeps the window and its surface, so driverConnect may follow directly.
int32_t EngineContext::closeCapture(intptr_t capWnd) {
    if (!isCaptureWindow(capWnd)) return 0;
    stopCapture();
    deviceName_.clear();
    devicePath_.clear();
    store_.reset();
    return 1;
}

int32_t EngineContext::processData(const char* message, int32_t expectedLength, uint8_t* workArea, int32_t workSize,
                                   int16_t* kind) {
    const Classified c = classifier_.process(message, expectedLength, workArea, workSize);
    if (c.kind == Kind::Video) {
        largeShown_ = false;
        drawing_.draw(classifier_.lastFrame().data());
    }
    if (kind) *kind = int16_t(c.kind);
    return c.result;
}

int32_t EngineContext::drawRealize(intptr_t drawing, PlxSurface* dc) {
    if (largeShown_) return drawing_.realizePicture(drawing, dc, decoder_.picture().data(), largeWidth_, largeHeight_) ? 1 : 0;
    // Nothing to show again before the first frame; the program's logo covers the picture.
    const uint8_t* frame = classifier_.hasFrame() ? classifier_.lastFrame().data() : nullptr;
    return drawing_.realize(drawing, dc, frame) ? 1 : 0;
}

int32_t EngineContext::videoQuality(int16_t quality) {
    loadSettingsOnce();
    if (quality == PLX_QUALITY_COLOR || quality == PLX_QUALITY_BLACK_WHITE) {
        const bool blackAndWhite = quality == PLX_QUALITY_BLACK_WHITE;
        // The file is written only when the value really changes, while the store is set on every
        // valid call. Any other number skips the block and just gets the current quality back.
        if (blackAndWhite != settings_.blackAndWhite) {
            settings_.blackAndWhite = blackAndWhite;
            saveSettings();
        }
        store_.setGrey(blackAndWhite);
        pumpPreview();
    }
    return settings_.blackAndWhite ? PLX_QUALITY_BLACK_WHITE : PLX_QUALITY_COLOR;
}

// Tries the named device, then the path of the last connected one, which stopCapture leaves in
// place, then the first camera listed. Empty means that no camera applies, and the callers below
// then do nothing or return defaults.
std::string EngineContext::cameraPath() {
    const SourceChoice choice = source();
    if (choice.kind != SourceKind::Camera) return {};
    if (!choice.device.empty()) return choice.device;
    if (!devicePath_.empty()) return devicePath_;
    const auto found = cameras();
    return found.empty() ? std::string() : found.front().path;
}

std::vector<PixelFormatInfo> EngineContext::cameraFormats() {
    const std::string path = cameraPath();
    if (path.empty()) return {};
    CameraQuery query(*ops_, path);
    return query.formats();
}

CaptureFormat EngineContext::format() {
    const std::string path = cameraPath();
    return !path.empty() && path == settings_.source.device ? settings_.format : CaptureFormat{};
}

void EngineContext::chooseFormat(const CaptureFormat& format) {
    const std::string path = cameraPath();
    if (path.empty()) return;
    // Must be compared before the next line overwrites the stored device; afterwards the two would
    // always match and another camera's controls would be kept.
    if (settings_.source.device != path) settings_.controls.clear();
    settings_.source = {SourceKind::Camera, path};
    settings_.format = format;
    if (!chosenThisRun_) chosenThisRun_ = source();
    // Pins the camera for this run, so connect finds the same device in the choice and in the
    // settings and passes the new format on.
    chosenThisRun_->device = path;
    saveSettings();
    restartCapture();
}

void EngineContext::chooseSource(const SourceChoice& choice) {
    // Both comparisons are needed: when an override is in force, picking the stored source differs
    // from source() and must still be recorded as this run's choice.
    if (choice == source() && choice == settings_.source) return;
    if (choice.device != settings_.source.device) {
        settings_.format = {};
        settings_.controls.clear();
    }
    settings_.source = choice;
    chosenThisRun_ = choice;
    saveSettings();
    restartCapture();
}

std::vector<ControlInfo> EngineContext::cameraControls() {
    const std::string path = cameraPath();
    if (path.empty()) return {};
    CameraQuery query(*ops_, path);
    return query.controls();
}

bool EngineContext::setControl(uint32_t id, int32_t value) {
    const std::string path = cameraPath();
    if (path.empty()) return false;
    // On the running capture's own handle when it is this camera; otherwise on one of
    // the dialog's (controls belong to the device).
    bool set = false;
    if (session_ && session_->path() == path) {
        set = session_->setControl(id, value);
    } else {
        CameraQuery query(*ops_, path);
        set = query.setControl(id, value);
    }
    // A value that could not be set is not stored, so it is not handed to the camera at the next
    // connect.
    if (!set) return false;
    // Stored settings describe one camera only, so moving to another drops the old format and
    // controls before the new value goes in.
    if (settings_.source.device != path) {
        settings_.source = {SourceKind::Camera, path};
        settings_.format = {};
        settings_.controls.clear();
    }
    settings_.controls[id] = value;
    saveSettings();
    return true;
}

}  // namespace plx::engine
