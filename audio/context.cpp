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

Context::Context() : systemDevice_(wave::makeSystemBackend()) {}

Context::~Context() {
    worker.stop();          // finishes every posted buffer while the devices still exist
    systemDevice_.reset();  // stops streams left open before the state their handlers touch goes
    if (codec) gsm_destroy(codec);
    if (capture.eventFd >= 0) ::close(capture.eventFd);
}

Context& context() { return *loaded; }

}  // namespace plx::audio
