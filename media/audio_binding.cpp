#include "media/audio_binding.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibrary>

namespace plx {

namespace {

// A zero result of the right type for any argument list.
template <typename T>
struct NoOp;
template <typename R, typename... A>
struct NoOp<R (*)(A...)> {
    static R call(A...) { return R{}; }
};

int32_t noInputDevice(int32_t, int32_t, int32_t*, int32_t) { return PLX_AUDIO_NO_DEVICE; }
int32_t noOutputDevice(int32_t, int32_t, int32_t*) { return PLX_AUDIO_NO_DEVICE; }

}  // namespace

AudioBinding::AudioBinding() {
#define PLX_BIND_NOOP(ret, name, args) fn_.name = &NoOp<decltype(fn_.name)>::call;
    PLX_AUDIO_FUNCTIONS(PLX_BIND_NOOP)
#undef PLX_BIND_NOOP
    fn_.PLXInitAudioIn = &noInputDevice;
    fn_.PLXInitAudioOut = &noOutputDevice;
}

bool AudioBinding::load(int* errorNumber, std::string* errorText) {
    const QString own = QCoreApplication::applicationDirPath() + QStringLiteral("/libPLXAUD20.so");
    if (QFile::exists(own) && loadFile(own.toStdString(), errorNumber, errorText)) return true;
    return loadFile("PLXAUD20", errorNumber, errorText);
}

bool AudioBinding::loadFile(const std::string& path, int* errorNumber, std::string* errorText) {
    QLibrary library(QString::fromStdString(path));
    if (!library.load()) {
        if (errorNumber) *errorNumber = 48;  // file not found / cannot load
        if (errorText) *errorText = library.errorString().toStdString();
        return false;
    }
    AudioFunctions bound = fn_;
    bool complete = true;
#define PLX_RESOLVE(ret, name, args)                                                   \
    if (auto f = reinterpret_cast<decltype(bound.name)>(library.resolve(#name))) \
        bound.name = f;                                                                \
    else                                                                               \
        complete = false;
    PLX_AUDIO_FUNCTIONS(PLX_RESOLVE)
#undef PLX_RESOLVE
    if (!complete) {
        if (errorNumber) *errorNumber = 453;  // a function is missing from the library
        if (errorText) *errorText = "a function of the library is missing";
        library.unload();
        return false;
    }
    fn_ = bound;
    loaded_ = true;  // the library stays loaded for the rest of the run
    return true;
}

}  // namespace plx
