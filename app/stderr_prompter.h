// Reports on standard error instead of a modal box: a shut-down that a signal or the end of
// the session started must end, and nobody may be there to press OK.
#pragma once

#include "platform/message_box.h"

namespace plx {

class StderrPrompter : public Prompter {
public:
    // Writes "parlix20: <text>"; a question is answered No, which changes nothing.
    Answer ask(const std::string& text, Buttons buttons, Icon icon, const std::string& title) override;
};

}  // namespace plx
