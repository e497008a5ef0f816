#include "app/stderr_prompter.h"

#include "platform/log_categories.h"

namespace plx {

Prompter::Answer StderrPrompter::ask(const std::string& text, Buttons buttons, Icon, const std::string&) {
    // Without windows the question goes to stderr: a warning, shown unless plx.call is turned off.
    qCWarning(plxCall, "parlix20: %s", text.c_str());
    return buttons == Buttons::YesNo ? Answer::No : Answer::Ok;
}

}  // namespace plx
