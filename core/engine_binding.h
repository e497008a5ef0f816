// The program's binding of the engine library, loaded by name at run time. Without the
// library every call is a harmless no-op with a zero result, except PLXProcessData,
// which still classifies chat and audio messages itself.
#pragma once

#include "video_engine/plx_engine_api.h"
#include "core/library_binding.h"

namespace plx {

PLX_DECLARE_LIBRARY(EngineBinding, EngineLibrary, EngineFunctions, PLX_ENGINE_FUNCTIONS, "libPLXENG20.so", "PLXENG20");

}  // namespace plx
