// The network part of start-up: the five connection objects, the two listeners, the self
// look-up and the message markers. Each failing group is reported and start-up goes on.
#pragma once

#include "core/connections.h"

#include <string>

namespace plx {

class Prompter;

// Returns the local address found by the self look-up ("" when it failed).
std::string startNetwork(Connections& net, Prompter& prompter);

// The unload order of the connections: listeners stop, calls close, controls released.
void stopNetwork(Connections& net);

}  // namespace plx
