// The test pattern as a capture source, paced like a camera.
#include "video_engine/capture_source.h"
#include "video_engine/test_pattern.h"

#include <thread>

namespace plx::engine {

namespace {

// next_ holds when the next picture is due; index_ counts the pictures delivered and is not set
// back by start(), so a restarted source continues the movement.
class PatternSource final : public CaptureSource {
public:
    std::string name() const override { return "Parlix Test Pattern"; }
    int start() override {
        next_ = std::chrono::steady_clock::now();
        return 0;
    }
    NextFrame nextFrame(uint8_t* frame, std::chrono::milliseconds timeout) override {
        const auto now = std::chrono::steady_clock::now();
        // A picture due after the timeout costs the caller the full wait and leaves frame and
        // index_ untouched.
        if (next_ > now + timeout) {
            std::this_thread::sleep_for(timeout);
            return NextFrame::Nothing;
        }
        std::this_thread::sleep_until(next_);
        // A late caller gets no burst of missed pictures: with next_ at 66 ms and now at 200,
        // max(132, 200) makes the next one due at 200.
        next_ = std::max(next_ + kPeriod, now);
        renderTestPattern(index_++, frame);
        return NextFrame::Frame;
    }
    void stop() override {}

private:
    static constexpr std::chrono::milliseconds kPeriod{66};  // about 15 frames a second
    std::chrono::steady_clock::time_point next_ = std::chrono::steady_clock::now();
    uint32_t index_ = 0;
};

}  // namespace

std::unique_ptr<CaptureSource> makePatternSource() { return std::make_unique<PatternSource>(); }

}  // namespace plx::engine
