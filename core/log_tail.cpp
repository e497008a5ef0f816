/*
 * Turns the end of a log file into its last whole lines: tailLines() drops a cut-off first line,
 * then copies the newest results of splitLines().
 */
#include "core/log_tail.h"

namespace plx::logfile {

// The views point into `bytes`, which must outlive them. Blank lines count as lines.
std::vector<std::string_view> splitLines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    std::size_t begin = 0;
    while (begin < bytes.size()) {
        const std::size_t lf = bytes.find('\n', begin);
        const std::size_t end = lf == std::string_view::npos ? bytes.size() : lf + 1;
        std::string_view line = bytes.substr(begin, end - begin);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        lines.push_back(line);
        begin = end;
    }
    return lines;
}

std::vector<std::string> tailLines(std::string_view window, bool windowStartsFile, std::size_t maxLines) {
    // "\nab\ncd" keeps "ab" because the extra first byte ends the line before it; "xab\ncd" leaves
    // only "cd".
    if (!windowStartsFile) {
        const std::size_t lf = window.find('\n');
        if (lf == std::string_view::npos) return {};
        window.remove_prefix(lf + 1);
    }
    const std::vector<std::string_view> all = splitLines(window);
    const std::size_t first = all.size() > maxLines ? all.size() - maxLines : 0;
    std::vector<std::string> out;
    out.reserve(all.size() - first);
    for (std::size_t i = first; i < all.size(); ++i) out.emplace_back(all[i]);
    return out;
}

}  // namespace plx::logfile
