// Dead-link detection for client connections: a client whose host vanished without a FIN
// (link lost, machine off, packets dropped) must leave the user list, not stay listed and
// looked up for ever. Keep-alive probes find a silent link, a user time-out a stuck one;
// nothing is added to the byte stream.
#pragma once

#include <chrono>
#include <string>

namespace plx::dirsrv {

struct DeadLinkSettings {
    int keepIdleSeconds = 15;      // silence before the first probe
    int keepIntervalSeconds = 5;   // between probes
    int keepProbes = 3;
    int userTimeoutMs = 30000;     // unanswered data or probes: the link is given up
};

// Settings that give up a link about `limit` after it stopped answering.
DeadLinkSettings deadLinkSettings(std::chrono::milliseconds limit);

// Applies them to a connected socket; false, with the failing option in `error`, if the
// kernel refused one.
bool applyDeadLinkSettings(int fd, const DeadLinkSettings& settings, std::string& error);

}  // namespace plx::dirsrv
