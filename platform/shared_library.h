// Binding a shared library's functions by name at run time, all of them or none.
#pragma once

#include <functional>
#include <string>

namespace plx {

// Looks up one exported symbol of the library being bound; null when it is missing.
using SymbolLookup = std::function<void*(const char* name)>;

// Loads the library at path and lets bindAll take every function it needs; bindAll returns
// false when one is missing, and the library is then unloaded again. Errors: 48 when the
// file cannot be loaded, 453 when a function is missing.
bool bindSharedLibrary(const std::string& path, const std::function<bool(const SymbolLookup&)>& bindAll,
                       int* errorNumber, std::string* errorText);

// The program's own directory first (fileName, e.g. "libPLXENG20.so"), then the library
// path (baseName, e.g. "PLXENG20").
bool bindFromOwnDirectoryFirst(const std::string& fileName, const std::string& baseName,
                               const std::function<bool(const std::string& path)>& loadFile);

// Stands in for a function of a library that is not loaded: a zero result of the right type.
template <typename T>
struct NoOpFunction;
template <typename R, typename... A>
struct NoOpFunction<R (*)(A...)> {
    static R call(A...) { return R{}; }
};

}  // namespace plx

// Inside a bindAll lambda: binds `bound.name`, clearing `complete` when the symbol is missing.
#define PLX_BIND_SYMBOL(lookup, bound, complete, name)                    \
    if (auto f = reinterpret_cast<decltype(bound.name)>(lookup(#name))) \
        bound.name = f;                                                   \
    else                                                                  \
        complete = false;
