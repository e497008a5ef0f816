// Help viewer: opens the program's manual with the desktop's handler.
#pragma once

#include <string>

namespace plx {

class Prompter;

namespace help {
inline constexpr int kContents = 3;
inline constexpr int kFinder = 11;
inline constexpr const char* kManualName = "manual.html";

// Where the manual of a program in programDir is: beside the installed program's prefix
// (share/parlix), else in the build tree (share/parlix of the build directory). When
// neither holds it, the installed place, so that a missing manual is reported there.
std::string manualFile(const std::string& programDir);
// The same for this running program.
std::string manualFile();

// Opens helpFile for the command (contents page or topic finder). A missing file is
// reported through the prompter as a help viewer would. Returns false when nothing opened.
bool open(const std::string& helpFile, int command, Prompter& prompter);
}  // namespace help

}  // namespace plx
