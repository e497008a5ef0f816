// The server's one levelled log on standard error, "<program>: [error: |warning: ]text".
// Names, notices and errors in it come from clients and peers: their control characters
// are escaped, so no one can start a line of their own or drive the reader's terminal.
#pragma once

#include <string>
#include <string_view>

namespace plx::dirsrv {

enum class LogLevel { error = 0, warn = 1, info = 2, debug = 3 };
void setLogLevel(LogLevel level);
bool parseLogLevel(const std::string& text, LogLevel& level);

// The name the program was started by; the lines begin with it.
void setProgramName(std::string name);
const std::string& programName();

// C0 and C1 controls, DEL and bytes that are not UTF-8 as "\xNN", a backslash as "\\";
// everything else (UTF-8 text included) as it is.
std::string escapeControls(std::string_view text);

void logLine(LogLevel level, const std::string& text);
// A wrong command line, whatever the level: "<program>: text" and a pointer to --help.
void logUsageError(const std::string& text);

}  // namespace plx::dirsrv
