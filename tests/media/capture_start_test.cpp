// The capture start when the Self View loads: the engine calls in their order, the lamp,
// the sending flag and the disabled video controls for each answer the driver gives.
#include "media/capture_start.h"

#include "support/fakes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The engine's answers for one start, and every call it was asked, in order.
struct ScriptedStart {
    static inline std::int16_t connectResult = 1;
    static inline std::int16_t initResult = 0;
    static inline std::vector<std::string> calls;

    static plx::EngineFunctions functions() {
        plx::EngineFunctions f = plx::EngineBinding().fn();
        f.PLXCreateCaptureWindow = [](PlxSurface*) -> intptr_t { calls.push_back("create"); return 41; };
        f.PLXDriverConnect = [](intptr_t window, int16_t driver) -> int16_t {
            calls.push_back("connect " + std::to_string(window) + " " + std::to_string(driver));
            return connectResult;
        };
        f.PLXDriverGetName = [](intptr_t, char* text, int16_t length) -> int32_t {
            calls.push_back("name " + std::to_string(length));
            std::memcpy(text, "Cam", 3);  // the rest stays blank, as the engine leaves it
            return 0;
        };
        f.PLXPreviewRate = [](intptr_t, int16_t rate) -> int32_t {
            calls.push_back("preview rate " + std::to_string(rate));
            return 0;
        };
        f.PLXInitCapture = [](intptr_t, intptr_t window) -> int16_t {
            calls.push_back("init " + std::to_string(window));
            return initResult;
        };
        f.PLXSetCapStatus = [](int16_t on) -> int32_t {
            calls.push_back("status " + std::to_string(on));
            return 0;
        };
        return f;
    }
};

TEST(CaptureStart, EngineCallsAndStateForEachDriverAnswer) {
    const std::vector<std::string> connected = {"create", "connect 41 0", "name 80", "preview rate 0", "init 41",
                                                "status 1"};
    struct Case {
        const char* what;
        std::int16_t connect, init;
        std::vector<std::string> calls;
        bool device;
        plx::CallIndicators::CamLamp lamp;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"camera ready", 1, 0, connected, true, plx::CallIndicators::CamLamp::On, {}},
        // A refused start still tells the engine capture is on before the device is given up.
        {"camera in use", 1, 5, connected, false, plx::CallIndicators::CamLamp::Missing, {plx::kDeviceInUseText}},
        {"no driver", 0, 0, {"create", "connect 41 0", "status 0"}, false, plx::CallIndicators::CamLamp::Missing, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ScriptedStart::connectResult = k.connect;
        ScriptedStart::initResult = k.init;
        ScriptedStart::calls.clear();
        const plx::EngineFunctions engine = ScriptedStart::functions();
        plx::test::RecordingIndicators indicators;
        plx::test::RecordingMessages messages;
        int disabled = 0;
        plx::VideoState video;
        plx::startCapture(video, nullptr, 7, plx::CaptureStartPorts{engine, indicators, messages, [&] { ++disabled; }});
        EXPECT_EQ(ScriptedStart::calls, k.calls);
        EXPECT_EQ(video.captureDevice, k.device);
        EXPECT_EQ(video.sending, k.device);
        EXPECT_EQ(video.captureWindow, 41);
        EXPECT_EQ(indicators.cam, k.lamp);
        EXPECT_EQ(messages.errors, k.errors);
        EXPECT_EQ(disabled, k.device ? 0 : 1);
        if (k.connect) {
            EXPECT_EQ(video.deviceName, "Cam");
        }
    }
}

}  // namespace
