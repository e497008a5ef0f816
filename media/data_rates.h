// The rate read-outs of the Data Rates window: the camera's frame rate at all times, and
// frame rates and throughputs of the call's data connection while a call is up.
#pragma once

#include "core/engine_binding.h"
#include "media/frm_rates.h"
#include "media/media_state.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace plx {

inline constexpr std::chrono::seconds kCapturedRateWindow{5};
inline constexpr std::chrono::seconds kCallRatesWindow{10};
inline constexpr std::chrono::milliseconds kSpeechDelayPeriod{500};
inline constexpr std::int32_t kFrameNumberModulo = 4096;

// One decimal, as the read-outs show it: 14 frames over 5 s is "2.8".
QString rateText(std::int64_t count, std::int64_t seconds);

class DataRates {
public:
    // Monotonic: the read-outs never stall at a change of day or a clock set back.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // The Data Rates window while it is loaded, else null (then nothing is shown).
    using Window = std::function<FrmRates*()>;

    DataRates(MediaCounters& counters, const EngineFunctions& engine, Window window, Clock clock = {});

    // Every tick, with or without a call.
    void capturedRateStep();
    // Every tick while the call's data connection is open.
    void ratesStep();
    // Every tick without a call: the first rates of a call come ten seconds after it opens.
    void idle();
    // Every tick during a call: the delay received wideband speech waits (0 while none
    // plays), shown in whole milliseconds twice a second.
    void speechDelayStep(double delayMs);
    // End of a call: the four counters become 0 and the call read-outs show "0.0".
    void resetReadouts();

private:
    void show(FrmRates::Row row, const QString& text);

    MediaCounters& counters_;
    const EngineFunctions& engine_;
    Window window_;
    Clock clock_;
    bool capturedStarted_ = false;
    std::chrono::steady_clock::time_point capturedDeadline_{}, ratesDeadline_{}, delayDeadline_{};
    std::int32_t frameMemory_ = 0;
};

}  // namespace plx
