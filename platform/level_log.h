// A small levelled log on standard error for the parts without Qt (the audio and engine
// libraries, their tools): "<prefix><text>\n", lines below the threshold dropped.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace plx::levellog {

enum class Level { error = 0, warn = 1, info = 2, debug = 3 };

// "error", "warning", "info" or "debug" from the environment; warning when unset or unknown.
inline Level thresholdFromEnvironment(const char* variable) {
    const char* text = std::getenv(variable);
    if (text == nullptr) return Level::warn;
    if (std::strcmp(text, "error") == 0) return Level::error;
    if (std::strcmp(text, "info") == 0) return Level::info;
    if (std::strcmp(text, "debug") == 0) return Level::debug;
    return Level::warn;
}

// One write per line, so lines from two threads never interleave.
inline void vwrite(const char* prefix, const char* format, std::va_list args) {
    std::va_list measure;
    va_copy(measure, args);
    const int size = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (size < 0) return;
    std::string line(prefix);
    const std::size_t start = line.size();
    line.resize(start + static_cast<std::size_t>(size) + 1);
    std::vsnprintf(line.data() + start, static_cast<std::size_t>(size) + 1, format, args);
    line.back() = '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

[[gnu::format(printf, 2, 3)]] inline void write(const char* prefix, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    vwrite(prefix, format, args);
    va_end(args);
}

}  // namespace plx::levellog
