#include "audio/context.h"

#include <gsm.h>
#include <unistd.h>

namespace plx::audio {

namespace {
Context* loaded = nullptr;  // the one anchor the C exports reach the context through

[[gnu::constructor]] void onLoad() { loaded = new Context; }
[[gnu::destructor]] void onUnload() {
    delete loaded;
    loaded = nullptr;
}
}  // namespace

namespace {
void played(void* user, const std::uint8_t* samples, std::size_t n, std::int64_t heardAtNs) {
    static_cast<CaptureProcessing*>(user)->reference().write(samples, n, heardAtNs);
}
}  // namespace

Context::Context() : systemDevice_(wave::makeSystemBackend()) { systemDevice_->setPlayedTap(&played, &processing); }

void Context::useDevice(wave::Backend* replacement) {
    if (replacement) replacement->setPlayedTap(&played, &processing);
    testDevice_.store(replacement, std::memory_order_release);
}

Context::~Context() {
    worker.stop();          // finishes every posted buffer while the devices still exist
    systemDevice_.reset();  // stops streams left open before the state their handlers touch goes
    if (codec) gsm_destroy(codec);
    if (capture.eventFd >= 0) ::close(capture.eventFd);
}

Context& context() { return *loaded; }

}  // namespace plx::audio
