// Everything the engine library holds, in one object: the exported C functions reach it
// and nothing else keeps state. Made when the library loads, gone when it unloads.
#pragma once

#include "video_engine/plx_engine_api.h"
#include "video_engine/camera_query.h"
#include "video_engine/capture_session.h"
#include "video_engine/drawing.h"
#include "video_engine/engine_settings.h"
#include "video_engine/frame_store.h"
#include "video_engine/message_classifier.h"
#include "video_engine/v4l2_ops.h"
#include "video_engine/vp8_codec.h"

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plx::engine {

inline constexpr int32_t kCameraMissing = PLX_CAMERA_MISSING;

class EngineContext;

// The driver dialogs: each returns 1 when it was shown, 0 when it could not be.
struct DriverDialogs {
    std::function<int(EngineContext&)> format, source;
};

struct EngineOptions {
    std::unique_ptr<V4l2Ops> ops;  // libv4l2's when empty
    std::string settingsPath;      // engineSettingsPath() when empty
    // How often a grab tries to open a camera that went away again.
    std::chrono::milliseconds retryEvery{1000};
    DriverDialogs dialogs;
};

class EngineContext {
public:
    explicit EngineContext(EngineOptions options = {});
    ~EngineContext();
    EngineContext(const EngineContext&) = delete;
    EngineContext& operator=(const EngineContext&) = delete;

    // The exported functions' work, by the same names.
    void terminate();
    intptr_t createCaptureWindow(PlxSurface* parent);
    int16_t driverConnect(intptr_t capWnd, int16_t driver);
    int32_t driverGetName(intptr_t capWnd, char* text, int16_t length) const;
    int16_t initCapture(intptr_t capWnd);
    int16_t preview(intptr_t capWnd);
    void setCapStatus(bool on);
    // 1 a frame (or an unusable one) was grabbed, 0 nothing new or no capture,
    // kCameraMissing while the camera is gone.
    int32_t grabFrame(intptr_t capWnd);
    int32_t frameNumber();
    int32_t getFrame(uint8_t* frame, int32_t size) const;
    int16_t videoFormatDialog(intptr_t capWnd);
    int32_t videoSourceDialog(intptr_t capWnd);
    int32_t closeCapture(intptr_t capWnd);
    int32_t processData(const char* message, int32_t expectedLength, uint8_t* workArea, int32_t workSize, int16_t* kind);
    Drawing& drawing() { return drawing_; }
    int32_t drawRealize(intptr_t drawing, PlxSurface* dc);
    // PLX_QUALITY_COLOR or PLX_QUALITY_BLACK_WHITE: stored and used at once; anything
    // else only asks. Answers the quality in force.
    int32_t videoQuality(int16_t quality);

    // The larger picture (see plx_engine_api.h).
    void largeCapture(bool on);
    int32_t largeFrame(uint8_t* rgb, int32_t size, int16_t* width, int16_t* height);
    intptr_t vp8EncoderOpen(int width, int height, int kbps, int fps);
    int32_t vp8EncoderRate(intptr_t encoder, int kbps, int fps);
    int32_t vp8Encode(intptr_t encoder, const uint8_t* rgb, int32_t size, uint32_t timeMs, bool forceKeyframe,
                      uint8_t* output, int32_t outSize, int16_t* keyframe);
    int32_t vp8EncoderClose(intptr_t encoder);
    int32_t vp8Decode(const uint8_t* frame, int32_t size, int width, int height);
    void vp8DecoderReset();

    // For the driver dialogs.
    SourceChoice source();
    std::vector<CameraEntry> cameras() { return listCameras(*ops_); }
    // The camera the source names: its device, or the one capturing; empty for none.
    std::string cameraPath();
    std::vector<PixelFormatInfo> cameraFormats();
    CaptureFormat format();
    // Store the choice and capture with it at once when capture runs.
    void chooseFormat(const CaptureFormat& format);
    void chooseSource(const SourceChoice& source);
    std::vector<ControlInfo> cameraControls();
    // Sets a control on the camera now and stores it.
    bool setControl(uint32_t id, int32_t value);
    bool cameraMissing() const { return missing_; }
    const std::string& settingsPath() const { return settingsPath_; }

private:
    bool isCaptureWindow(intptr_t capWnd) const;
    void loadSettings();
    void loadSettingsOnce();
    void saveSettings();
    std::unique_ptr<CaptureSource> connect();
    bool startSession(std::unique_ptr<CaptureSource> source);
    void reconnect();
    void restartCapture();
    void stopCapture();
    void pumpPreview();

    std::unique_ptr<V4l2Ops> ops_;
    std::string settingsPath_;
    std::chrono::milliseconds retryEvery_;
    DriverDialogs dialogs_;
    EngineSettings settings_;
    bool settingsLoaded_ = false;
    std::optional<SourceChoice> chosenThisRun_;  // a choice made in the dialog wins over the overrides

    FrameStore store_;
    PlxSurface* captureSurface_ = nullptr;
    bool captureWindowOpen_ = false;
    std::unique_ptr<CaptureSource> connected_;  // connected, not yet started
    std::string deviceName_;
    std::string devicePath_;
    std::unique_ptr<CaptureSession> session_;
    bool capturing_ = true;
    bool missing_ = false;  // capture was started and its camera is gone
    std::chrono::steady_clock::time_point nextRetry_{};
    MessageClassifier classifier_;
    Drawing drawing_;
    std::array<uint8_t, kFrameBytes> preview_{};
    bool largeWanted_ = false;
    std::vector<uint8_t> largePreview_;
    int previewWidth_ = 0, previewHeight_ = 0;
    std::map<intptr_t, std::unique_ptr<Vp8Encoder>> encoders_;
    intptr_t nextEncoder_ = 0x200;
    Vp8Decoder decoder_;
    bool largeShown_ = false;  // the picture on the surfaces is the decoder's
    int largeWidth_ = 0, largeHeight_ = 0;
};

}  // namespace plx::engine
