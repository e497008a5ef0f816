/*
 * Translates between the engine's INI file and an EngineSettings, and lays environment overrides
 * over a stored source as a separate step. Loading never reports an error: a bad entry falls back
 * to its default or is skipped. Saving starts from an empty store, so key names and text forms
 * must stay matched between the load and save functions.
 */
#include "video_engine/engine_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <linux/videodev2.h>

#include <cstdlib>
#include <cstring>

namespace plx::engine {

namespace {

const char* kindName(SourceKind kind) {
    switch (kind) {
    case SourceKind::Pattern: return "pattern";
    case SourceKind::None: return "none";
    case SourceKind::Camera: break;
    }
    return "camera";
}

// Matches exactly, case included. Unknown text means the camera here, whereas an unknown
// PLXENG_SOURCE means no source.
SourceKind kindFromName(const std::string& name) {
    if (name == "pattern") return SourceKind::Pattern;
    if (name == "none") return SourceKind::None;
    return SourceKind::Camera;
}

// Parsed at 64 bits so the range check sees the true value: 4294967297 gives 0 instead of wrapping
// to 1.
uint32_t readNumber(const QSettings& s, const char* key) {
    bool ok = false;
    const qulonglong v = s.value(key).toULongLong(&ok);
    return ok && v <= 0xFFFFFFFFull ? uint32_t(v) : 0;
}

}  // namespace

std::string engineSettingsPath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty()) base = QDir::homePath() + "/.config";
    return (base + "/parlix/plxeng.ini").toStdString();
}

EngineSettings loadEngineSettings(const std::string& path) {
    EngineSettings out;
    QSettings s(QString::fromStdString(path), QSettings::IniFormat);
    out.source.kind = kindFromName(s.value("Source/Kind", "camera").toString().toStdString());
    out.source.device = s.value("Source/Device").toString().toStdString();
    const QByteArray fourcc = s.value("Format/PixelFormat").toString().toLatin1();
    // Any other length leaves pixelFormat 0, so chosen() fails below and the whole format is
    // dropped, sizes and interval included.
    if (fourcc.size() == 4)
        out.format.pixelFormat = v4l2_fourcc(uint8_t(fourcc[0]), uint8_t(fourcc[1]), uint8_t(fourcc[2]), uint8_t(fourcc[3]));
    out.format.width = readNumber(s, "Format/Width");
    out.format.height = readNumber(s, "Format/Height");
    out.format.intervalNumerator = readNumber(s, "Format/IntervalNumerator");
    out.format.intervalDenominator = readNumber(s, "Format/IntervalDenominator");
    if (!out.format.chosen()) out.format = {};
    s.beginGroup("Controls");
    for (const QString& key : s.childKeys()) {
        bool idOk = false, valueOk = false;
        // Base 16 mirrors the saved form: id 9963776 is stored as "00980900", which base 10 would
        // misread as 980900.
        const uint32_t id = key.toUInt(&idOk, 16);
        const int value = s.value(key).toInt(&valueOk);
        if (idOk && valueOk) out.controls[id] = int32_t(value);
    }
    // Must come before the next read, which would otherwise look under "Controls/".
    s.endGroup();
    // Only a plain yes counts: a damaged value leaves the picture in colour.
    const QString bw = s.value("Quality/BlackAndWhite").toString().trimmed().toLower();
    out.blackAndWhite = bw == QLatin1String("true") || bw == QLatin1String("1");
    return out;
}

bool saveEngineSettings(const std::string& path, const EngineSettings& settings) {
    const QString file = QString::fromStdString(path);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSettings s(file, QSettings::IniFormat);
    // Drops controls and format keys of an earlier save that the new settings no longer hold.
    s.clear();
    s.setValue("Source/Kind", kindName(settings.source.kind));
    s.setValue("Source/Device", QString::fromStdString(settings.source.device));
    if (settings.format.chosen()) {
        const uint32_t f = settings.format.pixelFormat;
        // Lowest byte first, the order v4l2_fourcc packs: 0x56595559 becomes "YUYV".
        const char code[5] = {char(f & 0xFF), char((f >> 8) & 0xFF), char((f >> 16) & 0xFF), char((f >> 24) & 0xFF), 0};
        s.setValue("Format/PixelFormat", QString::fromLatin1(code));
        s.setValue("Format/Width", settings.format.width);
        s.setValue("Format/Height", settings.format.height);
        s.setValue("Format/IntervalNumerator", settings.format.intervalNumerator);
        s.setValue("Format/IntervalDenominator", settings.format.intervalDenominator);
    }
    for (const auto& [id, value] : settings.controls)
        s.setValue(QStringLiteral("Controls/%1").arg(id, 8, 16, QChar('0')), value);
    s.setValue("Quality/BlackAndWhite", settings.blackAndWhite);
    // Writes now, so that status() below reflects the outcome of the write.
    s.sync();
    return s.status() == QSettings::NoError;
}

// Works on a copy, leaving the stored choice as it was. A variable set to empty counts as unset.
SourceChoice sourceWithOverrides(const SourceChoice& stored) {
    SourceChoice choice = stored;
    if (const char* kind = std::getenv("PLXENG_SOURCE"); kind && *kind) {
        if (std::strcmp(kind, "pattern") == 0)
            choice.kind = SourceKind::Pattern;
        else if (std::strcmp(kind, "camera") == 0)
            choice.kind = SourceKind::Camera;
        else
            choice.kind = SourceKind::None;  // "none" or unknown: no source
    }
    if (const char* device = std::getenv("PLXENG_DEVICE"); device && *device) {
        choice.device = device;
        const char* kind = std::getenv("PLXENG_SOURCE");
        // An explicit PLXENG_SOURCE wins: with "none" and a device given, the device is replaced
        // but the kind stays None.
        if (!kind || !*kind) choice.kind = SourceKind::Camera;  // naming a device picks the camera
    }
    return choice;
}

}  // namespace plx::engine
