// The program's binding of the engine library, loaded by name at run time. Without the
// library every call is a harmless no-op with a zero result, except PLXProcessData,
// which still classifies chat and audio messages itself. The larger picture's functions are
// bound when the library has them; one without them does not offer that picture.
#pragma once

#include "video_engine/plx_engine_api.h"
#include "core/library_binding.h"

namespace plx {

PLX_DECLARE_LIBRARY_WITH_OPTIONAL(EngineBinding, EngineLibrary, EngineFunctions, PLX_ENGINE_FUNCTIONS,
                                  PLX_SHARP_ENGINE_FUNCTIONS, "libPLXENG20.so", "PLXENG20");

// Every function of the larger picture is the library's own (none is a stand-in).
bool hasSharpVideo(const EngineFunctions& engine);

}  // namespace plx
