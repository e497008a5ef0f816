#include "platform/log_categories.h"

#include <cstdio>
#include <cstring>

namespace plx {

Q_LOGGING_CATEGORY(plxCall, "plx.call", QtWarningMsg)
Q_LOGGING_CATEGORY(plxAudio, "plx.audio", QtWarningMsg)
Q_LOGGING_CATEGORY(plxVideo, "plx.video", QtWarningMsg)
Q_LOGGING_CATEGORY(plxDirectory, "plx.directory", QtWarningMsg)
Q_LOGGING_CATEGORY(plxNet, "plx.net", QtWarningMsg)
Q_LOGGING_CATEGORY(plxSettings, "plx.settings", QtWarningMsg)

namespace {

QtMessageHandler otherHandler = nullptr;

// Our lines reach stderr as written, without the area in front: users and scripts read them so.
// Qt's own messages keep Qt's handling.
void writeLine(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (context.category != nullptr && std::strncmp(context.category, "plx.", 4) == 0) {
        const QByteArray line = text.toLocal8Bit() + '\n';
        std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
        std::fflush(stderr);
        return;
    }
    if (otherHandler != nullptr) otherHandler(type, context, text);
}

// Installed with the categories, so every program or test that logs through them writes the same.
[[maybe_unused]] const bool installed = [] {
    otherHandler = qInstallMessageHandler(writeLine);
    return true;
}();

}  // namespace

}  // namespace plx
