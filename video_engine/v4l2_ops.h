// The device calls a camera source makes, behind an interface so that a test can stand in
// a fake camera; the real ones go through libv4l2.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace plx::engine {

class V4l2Ops {
public:
    virtual ~V4l2Ops() = default;
    // As open(2), ioctl(2), mmap(2), munmap(2) and close(2): -1 (MAP_FAILED) and errno.
    virtual int open(const char* path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual void* mmap(std::size_t length, int fd, int64_t offset) = 0;
    virtual int munmap(void* start, std::size_t length) = 0;
    // Waits until a filled buffer can be taken: 1 ready, 0 timed out, -1 and errno.
    virtual int waitReadable(int fd, std::chrono::milliseconds timeout) = 0;
};

V4l2Ops& libv4l2Ops();

}  // namespace plx::engine
