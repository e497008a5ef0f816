#include "app/stderr_prompter.h"

#include <cstdio>

namespace plx {

Prompter::Answer StderrPrompter::ask(const std::string& text, Buttons buttons, Icon, const std::string&) {
    std::fprintf(stderr, "parlix20: %s\n", text.c_str());
    std::fflush(stderr);
    return buttons == Buttons::YesNo ? Answer::No : Answer::Ok;
}

}  // namespace plx
