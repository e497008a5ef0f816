#include "platform/wave/virtual_wave.h"

#include <utility>

namespace plx::wave {

int VirtualWave::inDeviceCount() {
    std::lock_guard guard(control_);
    return inDevices_;
}

int VirtualWave::outDeviceCount() {
    std::lock_guard guard(control_);
    return outDevices_;
}

// A count of 0 makes the next open in that direction answer kNoDriver.
void VirtualWave::setDeviceCounts(int in, int out) {
    std::lock_guard guard(control_);
    inDevices_ = in;
    outDevices_ = out;
}

void VirtualWave::setRefuseFormat(bool in, bool out) {
    std::lock_guard guard(control_);
    refuseIn_ = in;
    refuseOut_ = out;
}

void VirtualWave::setOpenFailure(int inCode, int outCode) {
    std::lock_guard guard(control_);
    failIn_ = inCode;
    failOut_ = outCode;
}

// Queries and real opens both come through here, so a refusal stops either; the device number
// plays no part.
int VirtualWave::checkFormat(bool input, int, const Format& format) {
    if ((input ? refuseIn_ : refuseOut_) || !isPcm8Mono8k(format)) return kBadFormat;
    return kOk;
}

// The failure code reaches the caller of open unchanged, and only opens that succeed are counted.
int VirtualWave::streamOpen(Device& d, int, const Format&) {
    const int fail = d.input ? failIn_ : failOut_;
    if (fail != 0) return fail;
    ++(d.input ? inOpens_ : outOpens_);
    return kOk;
}

void VirtualWave::streamClose(Device& d) {
    if (!d.input) ++outCloses_;
}

std::size_t VirtualWave::record(const std::uint8_t* bytes, std::size_t n) {
    // Completions run with the control lock held, as a driver's would against its own
    // device calls; the client's handler makes no device calls.
    std::lock_guard guard(control_);
    if (!in_.open || !in_.started) return 0;
    HeaderList finished;
    const std::size_t kept = in_.queue.fill(bytes, n, finished);
    in_.deliverAll(finished);
    return kept;
}

std::size_t VirtualWave::play(std::size_t n) {
    std::lock_guard guard(control_);
    if (!out_.open || !out_.started) return 0;
    std::vector<std::uint8_t> out(n);
    HeaderList finished;
    const std::size_t fromBuffers = out_.queue.drain(out.data(), n, 128, finished);
    tapPlayed(out.data(), n, steadyNs());
    played_.insert(played_.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(fromBuffers));
    out_.deliverAll(finished);
    return fromBuffers;
}

// A second call before the write replaces the first action.
void VirtualWave::afterNextWrite(std::function<void()> action) {
    std::lock_guard guard(hookLock_);
    afterWrite_ = std::move(action);
}

int VirtualWave::write(std::int32_t handle, Header* header) {
    const int r = QueuedBackend::write(handle, header);
    std::function<void()> action;
    {
        std::lock_guard guard(hookLock_);
        // A failed write leaves the action waiting for the next one; the exchange empties the slot
        // so it runs once.
        if (r == kOk) action = std::exchange(afterWrite_, nullptr);
    }
    // Runs with neither lock held, so the action may call play() or set another action.
    if (action) action();
    return r;
}

std::size_t VirtualWave::armedBuffers() {
    std::lock_guard guard(control_);
    return in_.open ? in_.queue.size() : 0;
}

std::size_t VirtualWave::queuedBuffers() {
    std::lock_guard guard(control_);
    return out_.open ? out_.queue.size() : 0;
}

bool VirtualWave::inOpen() {
    std::lock_guard guard(control_);
    return in_.open;
}

bool VirtualWave::outOpen() {
    std::lock_guard guard(control_);
    return out_.open;
}

bool VirtualWave::inStarted() {
    std::lock_guard guard(control_);
    return in_.open && in_.started;
}

// A copy made under the lock; the record carries on across closes and reopens.
std::vector<std::uint8_t> VirtualWave::played() {
    std::lock_guard guard(control_);
    return played_;
}

int VirtualWave::inOpens() {
    std::lock_guard guard(control_);
    return inOpens_;
}

int VirtualWave::outOpens() {
    std::lock_guard guard(control_);
    return outOpens_;
}

int VirtualWave::outCloses() {
    std::lock_guard guard(control_);
    return outCloses_;
}

}  // namespace plx::wave
