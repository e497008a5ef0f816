#include "platform/wave/buffer_queue.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace plx::wave {

void HeaderList::push(Header* h) noexcept {
    h->next = nullptr;
    if (tail)
        tail->next = h;
    else
        head = h;
    tail = h;
}

Header* HeaderList::pop() noexcept {
    Header* h = head;
    if (h) {
        head = h->next;
        if (!head) tail = nullptr;
        h->next = nullptr;
    }
    return h;
}

void markDone(Header* h) noexcept {
    h->flags = (h->flags & ~kInQueue) | kDone;
}

void BufferQueue::add(Header* h) noexcept {
    std::lock_guard guard(lock_);
    queue_.push(h);
    ++count_;
}

std::size_t BufferQueue::fill(const std::uint8_t* bytes, std::size_t n, HeaderList& finished) noexcept {
    std::lock_guard guard(lock_);
    std::size_t taken = 0;
    while (taken < n && queue_.head) {
        Header* h = queue_.head;
        const std::size_t room = h->bufferLength - h->bytesRecorded;
        const std::size_t part = std::min(room, n - taken);
        std::memcpy(h->data + h->bytesRecorded, bytes + taken, part);
        h->bytesRecorded += static_cast<std::uint32_t>(part);
        taken += part;
        if (h->bytesRecorded == h->bufferLength) {
            queue_.pop();
            --count_;
            finished.push(h);
        }
    }
    return taken;
}

std::size_t BufferQueue::drain(std::uint8_t* out, std::size_t n, std::uint8_t silence, HeaderList& finished) noexcept {
    std::lock_guard guard(lock_);
    std::size_t written = 0;
    while (written < n && queue_.head) {
        Header* h = queue_.head;
        // reserved counts the bytes of this buffer already played.
        const std::size_t left = h->bufferLength - h->reserved;
        const std::size_t part = std::min(left, n - written);
        std::memcpy(out + written, h->data + h->reserved, part);
        h->reserved += part;
        written += part;
        if (h->reserved == h->bufferLength) {
            queue_.pop();
            --count_;
            finished.push(h);
        }
    }
    std::memset(out + written, silence, n - written);
    return written;
}

void BufferQueue::takePartial(HeaderList& finished) noexcept {
    std::lock_guard guard(lock_);
    if (queue_.head && queue_.head->bytesRecorded > 0) {
        finished.push(queue_.pop());
        --count_;
    }
}

void BufferQueue::takeAll(HeaderList& finished) noexcept {
    std::lock_guard guard(lock_);
    while (Header* h = queue_.pop()) finished.push(h);
    count_ = 0;
}

std::size_t BufferQueue::size() const noexcept {
    std::lock_guard guard(lock_);
    return count_;
}

}  // namespace plx::wave
