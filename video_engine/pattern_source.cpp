// The test pattern as a capture source, paced like a camera.
#include "video_engine/capture_source.h"
#include "video_engine/test_pattern.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace plx::engine {

namespace {

class PatternSource final : public CaptureSource {
public:
    std::string name() const override { return "Parlix Test Pattern"; }
    int start() override {
        next_ = std::chrono::steady_clock::now();
        // For measurements: PLXENG_PATTERN_NOISE=N adds sensor-like noise of -N..N to the
        // larger picture, which a coder then has to pay for as for a camera's.
        if (const char* noise = std::getenv("PLXENG_PATTERN_NOISE")) noise_ = std::clamp(std::atoi(noise), 0, 32);
        return 0;
    }
    NextFrame nextFrame(uint8_t* frame, std::chrono::milliseconds timeout) override {
        const auto now = std::chrono::steady_clock::now();
        if (next_ > now + timeout) {
            std::this_thread::sleep_for(timeout);
            return NextFrame::Nothing;
        }
        std::this_thread::sleep_until(next_);
        const bool large = wantLarge();
        next_ = std::max(next_ + (large ? kLargePeriod : kPeriod), now);
        if (large) {
            large_.resize(std::size_t(kLargeWidth) * kLargeHeight * 3);
            renderTestPatternSized(index_, kLargeWidth, kLargeHeight, large_.data());
            if (noise_ > 0) addNoise();
            haveLarge_ = true;
        }
        renderTestPattern(index_++, frame);
        return NextFrame::Frame;
    }
    bool largePicture(std::vector<uint8_t>& rgb, int& width, int& height) override {
        if (!haveLarge_) return false;
        rgb.swap(large_);
        width = kLargeWidth;
        height = kLargeHeight;
        haveLarge_ = false;
        return true;
    }
    void stop() override {}

private:
    void addNoise() {
        const int span = 2 * noise_ + 1;
        for (uint8_t& b : large_) {
            random_ = random_ * 1664525u + 1013904223u;
            b = uint8_t(std::clamp(int(b) + int((random_ >> 16) % uint32_t(span)) - noise_, 0, 255));
        }
    }

    // About 15 frames a second, as a camera in dim light; the larger picture's calls get
    // about 30, what a camera gives in daylight.
    static constexpr std::chrono::milliseconds kPeriod{66};
    static constexpr std::chrono::milliseconds kLargePeriod{33};
    int noise_ = 0;
    uint32_t random_ = 1;
    std::chrono::steady_clock::time_point next_ = std::chrono::steady_clock::now();
    uint32_t index_ = 0;
    static constexpr int kLargeWidth = 640, kLargeHeight = 480;
    std::vector<uint8_t> large_;
    bool haveLarge_ = false;
};

}  // namespace

std::unique_ptr<CaptureSource> makePatternSource() { return std::make_unique<PatternSource>(); }

}  // namespace plx::engine
