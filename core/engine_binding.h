// The program's binding of the engine library, loaded by name at run time. Without the
// library every call is a harmless no-op with a zero result, except PLXProcessData,
// which still classifies chat and audio messages itself.
#pragma once

#include "core/library_binding.h"
#include "video_engine/plx_engine_api.h"

namespace plx {

PLX_FUNCTION_TABLE(EngineFunctions, PLX_ENGINE_FUNCTIONS);

struct EngineLibrary {
    using Functions = EngineFunctions;
    static constexpr const char* fileName = "libPLXENG20.so";
    static constexpr const char* baseName = "PLXENG20";
    static Functions fallbacks();
    static bool resolve(const SymbolLookup& lookup, Functions& bound);
};

using EngineBinding = LibraryBinding<EngineLibrary>;

}  // namespace plx
