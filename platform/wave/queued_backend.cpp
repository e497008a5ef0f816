/*
 * Carries out the client's device calls against one capture and one playback device, each call
 * under the control lock. A call looks up its device by handle, changes the header flags and the
 * queue, and drives the stream through the backend's hooks. A buffer must be prepared before it is
 * queued, and cannot be unprepared until it has left the queue. Completion messages sent from here
 * run with the lock held, and the mutex is not recursive, so a callback that made a device call
 * would block itself.
 */
#include "platform/wave/queued_backend.h"

namespace plx::wave {

// A header is unlinked and marked before its message goes out, because the client may reuse it
// from then on.
void Device::deliverAll(HeaderList& finished) const {
    while (Header* h = finished.pop()) {
        markDone(h);
        deliver(input ? kInData : kOutDone, h);
    }
}

// The derived fields must agree too: 8000 samples of 1 byte give 8000 bytes/s, so a block align of
// 2 is refused.
bool isPcm8Mono8k(const Format& f) {
    return f.tag == 1 && f.channels == 1 && f.samplesPerSecond == 8000 && f.averageBytesPerSecond == 8000 &&
           f.blockAlign == 1 && f.bitsPerSample == 8;
}

int QueuedBackend::openIn(std::int32_t* handle, int device, const Format& format, Callback callback,
                          std::uintptr_t instance, bool queryOnly) {
    return open(in_, true, handle, device, format, callback, instance, queryOnly);
}

int QueuedBackend::openOut(std::int32_t* handle, int device, const Format& format, Callback callback,
                           std::uintptr_t instance, bool queryOnly) {
    return open(out_, false, handle, device, format, callback, instance, queryOnly);
}

int QueuedBackend::open(Device& d, bool input, std::int32_t* handle, int device, const Format& format,
                        Callback callback, std::uintptr_t instance, bool queryOnly) {
    std::lock_guard guard(control_);
    if (deviceCount(input) <= 0) return kNoDriver;
    // With two devices, 0, 1 and kMapper pass; 2 and -2 do not.
    if (device != kMapper && (device < 0 || device >= deviceCount(input))) return kInvalidParam;
    if (int r = checkFormat(input, device, format); r != kOk) return r;
    // A query ends before the handle and in-use checks, so it works with a null handle and while
    // the device is open.
    if (queryOnly) return kOk;
    if (!handle) return kInvalidParam;
    if (d.open) return kAllocated;
    // Set before streamOpen, whose hook may read the direction from the device.
    d.input = input;
    d.callback = callback;
    d.instance = instance;
    d.started = false;
    if (int r = streamOpen(d, device, format); r != kOk) return r;
    // Both directions draw on one counter and numbers are not reused on reopening, so a stale
    // handle 1 is refused once the device has come back as 2.
    d.handle = nextHandle_++;
    d.open = true;
    *handle = d.handle;
    d.deliver(input ? kInOpen : kOutOpen, nullptr);
    return kOk;
}

int QueuedBackend::prepare(Device& dev, std::int32_t handle, Header* h) {
    std::lock_guard guard(control_);
    if (!find(dev, handle)) return kInvalidHandle;
    if (!h || !h->data) return kInvalidParam;
    h->flags = (h->flags | kPrepared) & ~(kDone | kInQueue);
    return kOk;
}

int QueuedBackend::unprepare(Device& dev, std::int32_t handle, Header* h) {
    std::lock_guard guard(control_);
    if (!find(dev, handle)) return kInvalidHandle;
    if (!h) return kInvalidParam;
    if (h->flags & kInQueue) return kStillPlaying;
    h->flags &= ~kPrepared;
    return kOk;
}

int QueuedBackend::enqueue(Device& dev, std::int32_t handle, Header* h) {
    std::lock_guard guard(control_);
    Device* d = find(dev, handle);
    if (!d) return kInvalidHandle;
    if (!h) return kInvalidParam;
    if (!(h->flags & kPrepared)) return kUnprepared;
    // A header has a single next link, so it can't stand in the queue twice.
    if (h->flags & kInQueue) return kStillPlaying;
    h->bytesRecorded = 0;
    h->reserved = 0;
    // A finished, prepared buffer goes from 0x03 to 0x12: prepared and queued, no longer done.
    h->flags = (h->flags | kInQueue) & ~kDone;
    d->queue.add(h);
    return kOk;
}

int QueuedBackend::write(std::int32_t handle, Header* h) {
    if (int r = enqueue(out_, handle, h); r != kOk) return r;
    // The lock was released after queueing, so another thread may have closed the device; it is
    // looked up again.
    std::lock_guard guard(control_);
    Device* d = find(out_, handle);
    if (d && !d->started) {
        // Playback starts with the first buffer written.
        if (int r = streamStart(*d); r != kOk) return r;
        // Set only after a successful start, so the next write tries again after a failure.
        d->started = true;
    }
    return kOk;
}

int QueuedBackend::startIn(std::int32_t handle) {
    std::lock_guard guard(control_);
    Device* d = find(in_, handle);
    if (!d) return kInvalidHandle;
    if (d->started) return kOk;
    if (int r = streamStart(*d); r != kOk) return r;
    d->started = true;
    return kOk;
}

int QueuedBackend::stopStream(Device& d) {
    if (!d.started) return kOk;
    // Cleared whatever streamStop returns, so a later write or startIn starts the stream afresh.
    d.started = false;
    return streamStop(d);
}

int QueuedBackend::stopIn(std::int32_t handle) {
    std::lock_guard guard(control_);
    Device* d = find(in_, handle);
    if (!d) return kInvalidHandle;
    const int r = stopStream(*d);
    HeaderList finished;
    // Buffers still queued after this keep closeIn at kStillPlaying until resetIn takes them.
    d->queue.takePartial(finished);
    d->deliverAll(finished);
    return r;
}

int QueuedBackend::resetIn(std::int32_t handle) {
    std::lock_guard guard(control_);
    Device* d = find(in_, handle);
    if (!d) return kInvalidHandle;
    const int r = stopStream(*d);
    HeaderList finished;
    d->queue.takeAll(finished);
    d->deliverAll(finished);
    return r;
}

int QueuedBackend::resetOut(std::int32_t handle) {
    std::lock_guard guard(control_);
    Device* d = find(out_, handle);
    if (!d) return kInvalidHandle;
    const int r = stopStream(*d);
    // Held buffers were written before the queued ones, so they go first to keep the order of
    // completion.
    HeaderList finished;
    while (Header* h = d->held.pop()) finished.push(h);  // the stream has stopped: ours now
    d->queue.takeAll(finished);
    d->deliverAll(finished);
    return r;
}

int QueuedBackend::close(Device& dev, std::int32_t handle) {
    std::lock_guard guard(control_);
    Device* d = find(dev, handle);
    if (!d) return kInvalidHandle;
    if (d->queue.size() > 0) return kStillPlaying;
    stopStream(*d);
    HeaderList written;  // all played but the stream's latency: finished now
    while (Header* h = d->held.pop()) written.push(h);
    d->deliverAll(written);
    streamClose(*d);
    d->open = false;
    // Sent before the callback is cleared, or the client would never hear of the close.
    d->deliver(d->input ? kInClose : kOutClose, nullptr);
    d->callback = nullptr;
    return kOk;
}

}  // namespace plx::wave
