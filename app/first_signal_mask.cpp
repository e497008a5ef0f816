// Blocks the signals before any library's constructor runs (Qt's among them): the dynamic
// loader calls an executable's pre-init functions first. Started through parlix20 the
// process has them blocked already; this covers parlix20-main started by itself.
#include "app/unix_signals.h"

namespace {
void blockAtExec(int, char**, char**) { plx::blockEarlySignals(); }
}  // namespace

// Only an executable has a pre-init array; this file belongs to parlix20-main alone, never
// to plx_shell, whose tests start helpers that must get their signals.
__attribute__((section(".preinit_array"), used)) void (*const plxBlockAtExec)(int, char**, char**) = &blockAtExec;
