// Finding an end-of-message marker in arriving bytes, with vector instructions where the
// processor has them.
#pragma once

#include <QtGlobal>

namespace plx::tcp::detail {

// First start in [from, last] where the marker (m bytes, all inside data[0, size)) begins,
// or -1.
qsizetype findMarker(const char* data, qsizetype size, qsizetype from, qsizetype last, const char* marker,
                     qsizetype m);

}  // namespace plx::tcp::detail
