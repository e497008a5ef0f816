/*
 * Loads a library with QLibrary and gives the caller's bindAll a lookup to fill its function
 * pointers from, while the second function only chooses which path the caller's own loader tries.
 */
#include "platform/shared_library.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibrary>

namespace plx {

namespace {
constexpr int kCannotLoad = 48;
constexpr int kFunctionMissing = 453;
}  // namespace

bool bindSharedLibrary(const std::string& path, const std::function<bool(const SymbolLookup&)>& bindAll,
                       int* errorNumber, std::string* errorText) {
    QLibrary library(QString::fromStdString(path));
    if (!library.load()) {
        if (errorNumber) *errorNumber = kCannotLoad;
        if (errorText) *errorText = library.errorString().toStdString();
        return false;
    }
    // The lookup refers to the local library object, so bindAll must not keep it after returning.
    const bool complete = bindAll([&library](const char* name) {
        return reinterpret_cast<void*>(library.resolve(name));
    });
    if (!complete) {
        if (errorNumber) *errorNumber = kFunctionMissing;
        if (errorText) *errorText = "a function of the library is missing";
        // Pointers bindAll has already taken may dangle after this.
        library.unload();
        return false;
    }
    // QLibrary's destructor does not unload.
    return true;  // the library stays loaded for the rest of the run
}

bool bindFromOwnDirectoryFirst(const std::string& fileName, const std::string& baseName,
                               const std::function<bool(const std::string& path)>& loadFile) {
    if (QCoreApplication::instance()) {
        const QString own = QCoreApplication::applicationDirPath() + QLatin1Char('/') + QString::fromStdString(fileName);
        // A copy that exists but fails to load also falls through to baseName.
        if (QFile::exists(own) && loadFile(own.toStdString())) return true;
    }
    return loadFile(baseName);
}

}  // namespace plx
