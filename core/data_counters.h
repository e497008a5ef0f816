// Bytes and frames of the current call: counted by the data connection, shown by the
// rate read-outs.
#pragma once

#include <cstdint>

namespace plx {

struct MediaCounters {
    std::int32_t bytesSent = 0;
    std::int32_t bytesReceived = 0;
    std::int32_t framesSent = 0;
    std::int32_t framesReceived = 0;
    void reset() { *this = MediaCounters{}; }
};

}  // namespace plx
