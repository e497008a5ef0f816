// The activity log's lines as the loader reads them from the end of plx.log, without Qt so
// that the fuzzer can reach it alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plx::logfile {

// Cuts bytes into lines: each line ends after a line feed (the last one may lack it), and
// trailing carriage returns and line feeds are removed; the stored dates stay as they are.
std::vector<std::string_view> splitLines(std::string_view bytes);

// The last whole lines of a file, at most maxLines of them. `window` holds the file's last
// bytes; unless it starts at the file's first byte its first byte is the one before the
// window, so that a line beginning exactly at the window is known to be whole. A line that
// began before the window is left out: it stays in the file.
std::vector<std::string> tailLines(std::string_view window, bool windowStartsFile, std::size_t maxLines);

}  // namespace plx::logfile
