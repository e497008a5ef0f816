// Help viewer: opens the help file with the desktop's handler.
#pragma once

#include <string>

namespace plx {

class Prompter;

namespace help {
inline constexpr int kContents = 3;
inline constexpr int kFinder = 11;
// Opens helpFile for the command (contents page or topic finder). A missing file is
// reported through the prompter as a help viewer would. Returns false when nothing opened.
bool open(const std::string& helpFile, int command, Prompter& prompter);
}  // namespace help

}  // namespace plx
