// The audio library's log (its wave layer included): warnings and errors by default,
// PLXAUD_LOG_LEVEL=error|warning|info|debug for fewer or more.
#pragma once

#include "platform/level_log.h"

namespace plx::wave {

using LogLevel = levellog::Level;

[[gnu::format(printf, 2, 3)]] void audioLog(LogLevel level, const char* format, ...);

}  // namespace plx::wave
