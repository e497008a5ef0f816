#include "video_engine/vp8_codec.h"

#include "video_engine/engine_log.h"
#include "video_engine/yuv_convert.h"

#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>

namespace plx::engine {

namespace {
// Real-time coding for a call: no look-ahead, the fastest speed that still looks good at
// VGA, keyframes only when asked (the receiver asks for one when it lost the thread).
constexpr int kCpuUsed = -8;
constexpr int kMaxIntraPct = 300;  // a keyframe at most three frames' worth of bits
constexpr unsigned kKeyframeEvery = 3000;
}  // namespace

struct Vp8Encoder::Impl {
    vpx_codec_ctx_t codec{};
    vpx_codec_enc_cfg_t cfg{};
    vpx_image_t image{};
    bool codecOpen = false, imageOpen = false;
    ~Impl() {
        if (codecOpen) vpx_codec_destroy(&codec);
        if (imageOpen) vpx_img_free(&image);
    }
};

std::unique_ptr<Vp8Encoder> Vp8Encoder::open(int width, int height, Vp8Rate rate) {
    if (width <= 0 || height <= 0 || (width | height) & 1 || rate.kbps <= 0 || rate.fps <= 0) return nullptr;
    std::unique_ptr<Vp8Encoder> e(new Vp8Encoder);
    e->impl_ = std::make_unique<Impl>();
    Impl& m = *e->impl_;
    if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &m.cfg, 0) != VPX_CODEC_OK) return nullptr;
    m.cfg.g_w = unsigned(width);
    m.cfg.g_h = unsigned(height);
    m.cfg.g_timebase = {1, 1000};
    m.cfg.g_threads = 1;
    m.cfg.g_lag_in_frames = 0;
    m.cfg.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT;
    m.cfg.g_pass = VPX_RC_ONE_PASS;
    m.cfg.rc_end_usage = VPX_CBR;
    m.cfg.rc_target_bitrate = unsigned(rate.kbps);
    m.cfg.rc_min_quantizer = 2;
    m.cfg.rc_max_quantizer = 56;
    m.cfg.rc_undershoot_pct = 100;
    m.cfg.rc_overshoot_pct = 15;
    m.cfg.rc_buf_initial_sz = 300;
    m.cfg.rc_buf_optimal_sz = 400;
    m.cfg.rc_buf_sz = 600;
    m.cfg.rc_dropframe_thresh = 0;  // the sender decides what to skip
    m.cfg.rc_resize_allowed = 0;
    m.cfg.kf_mode = VPX_KF_AUTO;
    m.cfg.kf_max_dist = kKeyframeEvery;
    if (vpx_codec_enc_init(&m.codec, vpx_codec_vp8_cx(), &m.cfg, 0) != VPX_CODEC_OK) {
        engineLog(LogLevel::error, "vpx_codec_enc_init: %s", vpx_codec_error(&m.codec));
        return nullptr;
    }
    m.codecOpen = true;
    vpx_codec_control(&m.codec, VP8E_SET_CPUUSED, kCpuUsed);
    vpx_codec_control(&m.codec, VP8E_SET_STATIC_THRESHOLD, 1);
    vpx_codec_control(&m.codec, VP8E_SET_MAX_INTRA_BITRATE_PCT, kMaxIntraPct);
    vpx_codec_control(&m.codec, VP8E_SET_NOISE_SENSITIVITY, 1);
    vpx_codec_control(&m.codec, VP8E_SET_TOKEN_PARTITIONS, int(VP8_ONE_TOKENPARTITION));
    if (!vpx_img_alloc(&m.image, VPX_IMG_FMT_I420, unsigned(width), unsigned(height), 16)) return nullptr;
    m.imageOpen = true;
    e->width_ = width;
    e->height_ = height;
    e->rate_ = rate;
    return e;
}

Vp8Encoder::~Vp8Encoder() = default;

bool Vp8Encoder::setRate(Vp8Rate rate) {
    if (rate.kbps <= 0 || rate.fps <= 0) return false;
    rate_ = rate;
    if (impl_->cfg.rc_target_bitrate == unsigned(rate.kbps)) return true;
    impl_->cfg.rc_target_bitrate = unsigned(rate.kbps);
    if (vpx_codec_enc_config_set(&impl_->codec, &impl_->cfg) != VPX_CODEC_OK) {
        engineLog(LogLevel::error, "vpx_codec_enc_config_set: %s", vpx_codec_error(&impl_->codec));
        return false;
    }
    return true;
}

std::span<const uint8_t> Vp8Encoder::encode(const uint8_t* rgb, uint32_t timeMs, bool forceKeyframe,
                                            std::size_t maxBytes, bool& keyframe) {
    keyframe = false;
    if (!rgb) return {};
    Impl& m = *impl_;
    vpx_image_t& img = m.image;
    rgbToI420(rgb, width_, height_,
              {img.planes[VPX_PLANE_Y], img.planes[VPX_PLANE_U], img.planes[VPX_PLANE_V], img.stride[VPX_PLANE_Y],
               img.stride[VPX_PLANE_U], img.stride[VPX_PLANE_V]});
    if (!started_) {
        started_ = true;
        firstMs_ = timeMs;
    }
    // Time from the first picture, always moving forward.
    int64_t pts = int64_t(uint32_t(timeMs - firstMs_));
    if (pts <= lastPts_) pts = lastPts_ + 1;
    lastPts_ = pts;
    const vpx_enc_frame_flags_t flags = (forceKeyframe || keyNext_) ? VPX_EFLAG_FORCE_KF : 0;
    const unsigned long duration = (unsigned long)std::max(1, 1000 / rate_.fps);
    if (vpx_codec_encode(&m.codec, &img, pts, duration, flags, VPX_DL_REALTIME) != VPX_CODEC_OK) {
        engineLog(LogLevel::error, "vpx_codec_encode: %s", vpx_codec_error(&m.codec));
        keyNext_ = true;
        return {};
    }
    std::span<const uint8_t> out;
    vpx_codec_iter_t iter = nullptr;
    while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&m.codec, &iter)) {
        if (pkt->kind != VPX_CODEC_CX_FRAME_PKT) continue;
        out = {static_cast<const uint8_t*>(pkt->data.frame.buf), pkt->data.frame.sz};
        keyframe = (pkt->data.frame.flags & VPX_FRAME_IS_KEY) != 0;
    }
    if (out.size() > maxBytes) {
        // Never sent: the peer's reference stays where it was, so start again from a keyframe.
        keyNext_ = true;
        keyframe = false;
        return {};
    }
    if (!out.empty() && keyframe) keyNext_ = false;
    return out;
}

struct Vp8Decoder::Impl {
    vpx_codec_ctx_t codec{};
    bool open = false;
    Impl() {
        vpx_codec_dec_cfg_t cfg{};
        cfg.threads = 1;
        open = vpx_codec_dec_init(&codec, vpx_codec_vp8_dx(), &cfg, 0) == VPX_CODEC_OK;
        if (!open) engineLog(LogLevel::error, "vpx_codec_dec_init failed");
    }
    ~Impl() {
        if (open) vpx_codec_destroy(&codec);
    }
};

Vp8Decoder::Vp8Decoder() : impl_(std::make_unique<Impl>()) {}
Vp8Decoder::~Vp8Decoder() = default;

void Vp8Decoder::reset() {
    impl_ = std::make_unique<Impl>();
    haveKeyframe_ = false;
    width_ = height_ = 0;
}

bool Vp8Decoder::decode(std::span<const uint8_t> frame, int width, int height) {
    if (!impl_->open || frame.size() < 3 || width <= 0 || height <= 0) return false;
    // The frame's own size is read before libvpx sees it: a keyframe may name any size up
    // to 16383 x 16383, which it would allocate.
    const bool key = (frame[0] & 0x01) == 0;
    if (key) {
        if (frame.size() < 10 || frame[3] != 0x9d || frame[4] != 0x01 || frame[5] != 0x2a) return false;
        const int w = (frame[6] | frame[7] << 8) & 0x3fff, h = (frame[8] | frame[9] << 8) & 0x3fff;
        if (w != width || h != height) return false;
    } else if (!haveKeyframe_ || width != width_ || height != height_) {
        return false;
    }
    if (vpx_codec_decode(&impl_->codec, frame.data(), unsigned(frame.size()), nullptr, 0) != VPX_CODEC_OK) {
        haveKeyframe_ = false;  // what follows refers to a picture we do not have
        return false;
    }
    vpx_codec_iter_t iter = nullptr;
    const vpx_image_t* img = vpx_codec_get_frame(&impl_->codec, &iter);
    if (!img || img->fmt != VPX_IMG_FMT_I420 || int(img->d_w) != width || int(img->d_h) != height) {
        haveKeyframe_ = false;
        return false;
    }
    if (key) {
        haveKeyframe_ = true;
        width_ = width;
        height_ = height;
    }
    rgb_.resize(std::size_t(width) * std::size_t(height) * 3);
    i420ToRgb({img->planes[VPX_PLANE_Y], img->planes[VPX_PLANE_U], img->planes[VPX_PLANE_V], img->stride[VPX_PLANE_Y],
               img->stride[VPX_PLANE_U], img->stride[VPX_PLANE_V]},
              width, height, rgb_.data());
    return true;
}

}  // namespace plx::engine
