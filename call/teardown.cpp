/*
 * Closes a call's data and control connections as a pair, with hangUp choosing the side by which
 * data connection is open, and returns shared state and indicators to idle in cleanUp.
 */
#include "call/teardown.h"

namespace plx {

void Teardown::hangUp() {
    if (s_.net.ipdPlx.isConnected(1)) {
        answererClose(1);
        return;
    }
    if (s_.net.ippClient.isConnected()) callerClose();
}

void Teardown::answererClose(int connection) {
    s_.net.ipdPlx.close(connection);
    s_.net.ipdControl.close(connection);
}

void Teardown::callerClose() {
    s_.net.ippClient.close();
    s_.net.ippControl.close();
}

void Teardown::cleanUp(const std::string& remoteAddress) {
    s_.sound.playAsync(kDisconnectSound);
    // Lamp off, Call enabled, Hangup disabled.
    s_.indicators.setCallStateLamps(false);
    s_.indicators.clearVideoPicture();
    s_.indicators.resetCallDuration();
    // The state is reset before callDown, so its handlers already find the call over.
    s_.call.dataConnState = kDataNone;
    s_.call.acceptedCall = false;
    s_.events.callDown();
    if (s_.resetRateReadouts) s_.resetRateReadouts();
    s_.indicators.setLogoVisible(true);
    s_.engine->PLXFlushEvents();
    s_.log.addEntry(logtext::kDisconnected + remoteAddress);
}

}  // namespace plx
