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
    auto& st = s_.state;
    s_.sound.playAsync(kDisconnectSound);
    // Lamp off, Call enabled, Hangup disabled.
    s_.indicators.setCallStateLamps(false);
    s_.indicators.clearVideoPicture();
    s_.indicators.resetCallDuration();
    st.call.dataConnState = kDataNone;
    st.call.acceptedCall = false;
    st.media.counters.reset();
    st.chat.reset();
    st.media.audio.resetSendQueue();
    if (s_.resetRateReadouts) s_.resetRateReadouts();
    s_.indicators.setLogoVisible(true);
    s_.engine->PLXFlushEvents();
    s_.log.addEntry(logtext::kDisconnected + remoteAddress);
}

}  // namespace plx
