#include "video_engine/engine_log.h"

namespace plx::engine {

void engineLog(LogLevel level, const char* format, ...) {
    static const LogLevel threshold = levellog::thresholdFromEnvironment("PLXENG_LOG_LEVEL");
    if (static_cast<int>(level) > static_cast<int>(threshold)) return;
    std::va_list args;
    va_start(args, format);
    levellog::vwrite("PLXENG20: ", format, args);
    va_end(args);
}

}  // namespace plx::engine
