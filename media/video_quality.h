// Colour or black and white: the engine's own setting, kept in its settings file, so the
// frames it delivers and the Self View it draws are grey alike.
#pragma once

#include "core/engine_binding.h"

namespace plx {

// Without the engine the answer is colour and a choice changes nothing.
bool blackAndWhite(const EngineFunctions& engine);
void setBlackAndWhite(const EngineFunctions& engine, bool on);

}  // namespace plx
