// The engine library's log: "PLXENG20: text", warnings and errors by default,
// PLXENG_LOG_LEVEL=error|warning|info|debug for fewer or more.
#pragma once

#include "platform/level_log.h"

namespace plx::engine {

using LogLevel = levellog::Level;

[[gnu::format(printf, 2, 3)]] void engineLog(LogLevel level, const char* format, ...);

}  // namespace plx::engine
