// The program's logging areas. Each is quiet below warning; QT_LOGGING_RULES turns more on,
// e.g. QT_LOGGING_RULES="plx.net.debug=true".
#pragma once

#include <QLoggingCategory>

namespace plx {

Q_DECLARE_LOGGING_CATEGORY(plxCall)
Q_DECLARE_LOGGING_CATEGORY(plxAudio)
Q_DECLARE_LOGGING_CATEGORY(plxVideo)
Q_DECLARE_LOGGING_CATEGORY(plxDirectory)
Q_DECLARE_LOGGING_CATEGORY(plxNet)
Q_DECLARE_LOGGING_CATEGORY(plxSettings)

}  // namespace plx
