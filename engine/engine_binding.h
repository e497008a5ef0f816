// The program's binding of the engine library, loaded by name at run time. Without the
// library every call is a harmless no-op with a zero result, except PLXProcessData,
// which still classifies chat and audio messages itself.
#pragma once

#include "engine/plx_engine_api.h"

#include <string>

namespace plx {

struct EngineFunctions {
#define PLX_ENGINE_POINTER(ret, name, args) ret(*name) args;
    PLX_ENGINE_FUNCTIONS(PLX_ENGINE_POINTER)
#undef PLX_ENGINE_POINTER
};

class EngineBinding {
public:
    EngineBinding();  // all functions bound to the fallbacks
    // Loads "PLXENG20" from the program's own directory first, then the library path.
    // On failure returns false with an error number and text; the fallbacks stay bound.
    bool load(int* errorNumber = nullptr, std::string* errorText = nullptr);
    // Loads a library file given by path (tests).
    bool loadFile(const std::string& path, int* errorNumber = nullptr, std::string* errorText = nullptr);
    bool loaded() const { return loaded_; }
    const EngineFunctions& fn() const { return fn_; }
    const EngineFunctions* operator->() const { return &fn_; }

private:
    EngineFunctions fn_;
    bool loaded_ = false;
};

}  // namespace plx
