// The program's own command line, read before any window or socket exists.
#pragma once

#include <string>
#include <vector>

namespace plx {

struct CommandLine {
    bool run = true;   // false: print `out`/`err` and exit with `exitCode`
    int exitCode = 0;
    std::string out;
    std::string err;
};

// Answers --help and --version and refuses unknown options; Qt's own options (-platform,
// -display, -style, ...) and their values are left for QApplication.
CommandLine readCommandLine(const std::vector<std::string>& args);

std::string helpText();
std::string versionText();

}  // namespace plx
