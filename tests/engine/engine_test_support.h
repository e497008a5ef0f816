// Loading private copies of the engine library, and a surface that records what the
// engine shows on it.
#pragma once

#include "core/engine_binding.h"
#include "video_engine/plx_surface.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace plx::test {

// A copy of the library under its own file name loads as a separate library with state
// of its own: a stand-in for the engine of the other side of a call.
class PrivateEngine {
public:
    PrivateEngine() {
        static int copies = 0;
        const QString path = dir_.path() + QStringLiteral("/libPLXENG20_copy%1.so").arg(++copies);
        copied_ = QFile::copy(QStringLiteral(PLX_ENGINE_LIBRARY), path);
        if (copied_) loaded_ = binding_.loadFile(path.toStdString(), &error_, &errorText_);
    }
    bool ok() const { return copied_ && loaded_; }
    std::string why() const { return copied_ ? errorText_ : "the library could not be copied"; }
    const EngineFunctions* operator->() const { return &binding_.fn(); }
    const EngineFunctions& fn() const { return binding_.fn(); }

private:
    QTemporaryDir dir_;
    EngineBinding binding_;
    bool copied_ = false, loaded_ = false;
    int error_ = 0;
    std::string errorText_;
};

struct RecordingSurface {
    PlxSurface surface{this, &show, &clear};
    std::vector<uint8_t> rgb;
    int width = 0, height = 0, shows = 0, clears = 0;

    PlxSurface* get() { return &surface; }
    static void show(void* context, const unsigned char* data, int w, int h, int bytesPerLine) {
        auto* self = static_cast<RecordingSurface*>(context);
        self->rgb.clear();
        for (int y = 0; y < h; ++y) self->rgb.insert(self->rgb.end(), data + y * bytesPerLine, data + y * bytesPerLine + w * 3);
        self->width = w;
        self->height = h;
        ++self->shows;
    }
    static void clear(void* context) { ++static_cast<RecordingSurface*>(context)->clears; }
};

inline std::string dataMessage(const char* code, const uint8_t* payload, std::size_t size) {
    char header[16];
    std::snprintf(header, sizeof header, "%.3s%05zu", code, size);
    std::string m(header);
    m.append(reinterpret_cast<const char*>(payload), size);
    return m;
}

}  // namespace plx::test
