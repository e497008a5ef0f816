// The audio library's block event: a recorded block is taken, and sent, the moment it is
// complete instead of at the next tick, within the tick's one block each way.
//   library event descriptor -> QSocketNotifier -> AudioStream::blockRecorded -> data sender
#pragma once

#include "media/audio_stream.h"

#include <QObject>
#include <QSocketNotifier>

#include <functional>

namespace plx {

class AudioBlockWake : public QObject {
public:
    // fd: the library's descriptor, readable while a block waits (it stays the library's).
    // maySend: whether a block taken now may go out at once (a call is up, no chat waits).
    AudioBlockWake(int fd, AudioStream& stream, std::function<bool()> maySend, QObject* parent = nullptr);

    // After the tick's capture step: listens again once a block may be taken before the
    // next tick. The descriptor stays readable while blocks wait, so a notifier left on
    // would wake the program without pause for blocks it may not take yet.
    void rearm();

private:
    void woken();

    AudioStream& stream_;
    std::function<bool()> maySend_;
    QSocketNotifier notifier_;
};

}  // namespace plx
