#include "platform/wave/wave_log.h"

namespace plx::wave {

void audioLog(LogLevel level, const char* format, ...) {
    static const LogLevel threshold = levellog::thresholdFromEnvironment("PLXAUD_LOG_LEVEL");
    if (static_cast<int>(level) > static_cast<int>(threshold)) return;
    std::va_list args;
    va_start(args, format);
    levellog::vwrite("", format, args);
    va_end(args);
}

}  // namespace plx::wave
