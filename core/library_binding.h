// A library of ours loaded by name at run time: every function bound by name, all of them
// or none, with stand-ins bound while the library is missing. Both libraries use it.
#pragma once

#include "platform/shared_library.h"

#include <string>

namespace plx {

// Library describes one library: `Functions` (a struct of function pointers), `fileName`
// ("libPLXENG20.so"), `baseName` ("PLXENG20"), `fallbacks()` and `resolve(lookup, bound)`,
// which binds every member and returns false when one is missing.
template <typename Library>
class LibraryBinding {
public:
    using Functions = typename Library::Functions;

    LibraryBinding() : fn_(Library::fallbacks()) {}
    // The program's own directory first, then the library path. On failure returns false
    // with an error number and text; the fallbacks stay bound.
    bool load(int* errorNumber = nullptr, std::string* errorText = nullptr) {
        return bindFromOwnDirectoryFirst(Library::fileName, Library::baseName, [&](const std::string& path) {
            return loadFile(path, errorNumber, errorText);
        });
    }
    // Loads a library file given by path (tests).
    bool loadFile(const std::string& path, int* errorNumber = nullptr, std::string* errorText = nullptr) {
        Functions bound = fn_;
        const bool ok = bindSharedLibrary(
            path, [&bound](const SymbolLookup& lookup) { return Library::resolve(lookup, bound); }, errorNumber,
            errorText);
        if (!ok) return false;
        fn_ = bound;
        loaded_ = true;
        return true;
    }
    bool loaded() const { return loaded_; }
    const Functions& fn() const { return fn_; }
    const Functions* operator->() const { return &fn_; }

private:
    Functions fn_;
    bool loaded_ = false;
};

}  // namespace plx

// A member of a function table: a pointer for one function of an X-macro list.
#define PLX_FUNCTION_TABLE_MEMBER(ret, name, args) ret(*name) args;

// Inside Library::resolve(lookup, bound): binds every function of the list by name and
// evaluates to false when one is missing.
#define PLX_RESOLVE_ALL(LIST) \
    [&] {                     \
        bool complete = true; \
        LIST(PLX_RESOLVE_ONE) \
        return complete;      \
    }()
#define PLX_RESOLVE_ONE(ret, name, args) PLX_BIND_SYMBOL(lookup, bound, complete, name)

// Inside Library::resolve: binds the functions of the list the library has; the others
// keep their stand-ins (functions a newer library adds and a program can do without).
#define PLX_RESOLVE_PRESENT(LIST) LIST(PLX_RESOLVE_IF_PRESENT)
#define PLX_RESOLVE_IF_PRESENT(ret, name, args) \
    if (auto f = reinterpret_cast<decltype(bound.name)>(lookup(#name))) bound.name = f;
#define PLX_NO_FUNCTIONS(X)

// Binds every function of the list in `table` to its zero-result stand-in.
#define PLX_BIND_NOOPS(LIST) LIST(PLX_BIND_NOOP)
#define PLX_BIND_NOOP(ret, name, args) table.name = &NoOpFunction<decltype(table.name)>::call;

// Declares the function table `Table` of an X-macro list (and of a list of optional ones),
// the description `Traits` of the library for LibraryBinding, and `Binding`. Every function
// falls back to a zero-result stand-in; the binding defines Traits::standIns to put better
// ones in place. The library must have every function of LIST; of OPTIONAL, those it has.
#define PLX_DECLARE_LIBRARY_WITH_OPTIONAL(Binding, Traits, Table, LIST, OPTIONAL, file, base)       \
    struct Table {                                                                                   \
        LIST(PLX_FUNCTION_TABLE_MEMBER)                                                              \
        OPTIONAL(PLX_FUNCTION_TABLE_MEMBER)                                                          \
    };                                                                                               \
    struct Traits {                                                                                  \
        using Functions = Table;                                                                     \
        static constexpr const char* fileName = file;                                                \
        static constexpr const char* baseName = base;                                                \
        static void standIns(Functions& table);                                                      \
        static Functions fallbacks() {                                                               \
            Functions table{};                                                                       \
            PLX_BIND_NOOPS(LIST)                                                                     \
            PLX_BIND_NOOPS(OPTIONAL)                                                                 \
            standIns(table);                                                                         \
            return table;                                                                            \
        }                                                                                            \
        static bool resolve(const SymbolLookup& lookup, Functions& bound) {                          \
            PLX_RESOLVE_PRESENT(OPTIONAL)                                                            \
            return PLX_RESOLVE_ALL(LIST);                                                            \
        }                                                                                            \
    };                                                                                               \
    using Binding = LibraryBinding<Traits>

#define PLX_DECLARE_LIBRARY(Binding, Traits, Table, LIST, file, base) \
    PLX_DECLARE_LIBRARY_WITH_OPTIONAL(Binding, Traits, Table, LIST, PLX_NO_FUNCTIONS, file, base)
