#include "media/audio_block_wake.h"

namespace plx {

AudioBlockWake::AudioBlockWake(int fd, AudioStream& stream, std::function<bool()> maySend, QObject* parent)
    : QObject(parent), stream_(stream), maySend_(std::move(maySend)), notifier_(fd, QSocketNotifier::Read) {
    connect(&notifier_, &QSocketNotifier::activated, this, &AudioBlockWake::woken);
}

void AudioBlockWake::rearm() { notifier_.setEnabled(stream_.mayTakeBlock()); }

void AudioBlockWake::woken() {
    stream_.blockRecorded(maySend_ && maySend_());
    // A device faster than real time has its next block ready at once: it waits for the tick.
    notifier_.setEnabled(stream_.mayTakeBlock());
}

}  // namespace plx
