#include "media/data_rates.h"

#include <algorithm>
#include <cmath>

namespace plx {

namespace {
std::chrono::steady_clock::time_point steadyNow() { return std::chrono::steady_clock::now(); }

QString throughputText(std::int32_t bytes, std::int64_t seconds) {
    // Wider than the counter: bytes x 8 of a busy link does not fit 32 bits.
    return QString::number(static_cast<std::int64_t>(bytes) * 8 / seconds);
}
}  // namespace

QString rateText(std::int64_t count, std::int64_t seconds) {
    return QString::number(static_cast<double>(count) / static_cast<double>(seconds), 'f', 1);
}

DataRates::DataRates(MediaCounters& counters, const EngineFunctions& engine, Window window, Clock clock)
    : counters_(counters), engine_(engine), window_(std::move(window)), clock_(clock ? std::move(clock) : Clock(steadyNow)) {}

void DataRates::capturedRateStep() {
    const auto now = clock_();
    if (capturedStarted_ && now <= capturedDeadline_) return;
    const std::int32_t n = engine_.PLXGetFrameNum();
    // The first reading only sets the starting point: the difference is 0 and "0.0" is shown until
    // the next window ends.
    if (!capturedStarted_) {
        frameMemory_ = n;
        capturedStarted_ = true;
    }
    capturedDeadline_ = now + kCapturedRateWindow;
    std::int32_t frames = n - frameMemory_;
    // The frame number wraps at 4096: from 4090 to 4 the difference is -4086, plus 4096 gives 10
    // frames, shown as "2.0".
    if (frameMemory_ > n) frames += kFrameNumberModulo;
    show(FrmRates::FpsCap, rateText(frames, kCapturedRateWindow.count()));
    frameMemory_ = n;
}

void DataRates::ratesStep() {
    const auto now = clock_();
    if (now <= ratesDeadline_) return;
    ratesDeadline_ = now + kCallRatesWindow;
    const std::int64_t window = kCallRatesWindow.count();
    show(FrmRates::FpsOut, rateText(counters_.framesSent, window));
    show(FrmRates::FpsIn, rateText(counters_.framesReceived, window));
    // Cleared even when no window is there to show them, so the next reading covers its own window
    // alone.
    counters_.framesSent = counters_.framesReceived = 0;
    show(FrmRates::ThOut, throughputText(counters_.bytesSent, window));
    show(FrmRates::ThIn, throughputText(counters_.bytesReceived, window));
    counters_.bytesSent = counters_.bytesReceived = 0;
}

void DataRates::speechDelayStep(double delayMs) {
    const auto now = clock_();
    if (now < delayDeadline_) return;
    delayDeadline_ = now + kSpeechDelayPeriod;
    show(FrmRates::SpeechDelay, QString::number(std::lround(std::max(0.0, delayMs))));
}

// Pushing the deadline ahead on every idle tick keeps it a full window away when a call opens.
void DataRates::idle() { ratesDeadline_ = clock_() + kCallRatesWindow; }

void DataRates::resetReadouts() {
    counters_.reset();
    // The window is asked for at each use, never kept, because it may be unloaded between ticks.
    if (FrmRates* w = window_ ? window_() : nullptr) w->resetReadouts();
}

void DataRates::show(FrmRates::Row row, const QString& text) {
    if (FrmRates* w = window_ ? window_() : nullptr) w->setReadout(row, text);
}

}  // namespace plx
