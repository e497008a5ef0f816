// The device calls a camera source makes, behind an interface so that a test can stand in
// a fake camera; the real ones go through libv4l2.
#pragma once

#include <linux/videodev2.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plx::engine {

// Turns pictures of a camera's own pixel format into RGB24 of the same size.
class PixelConverter {
public:
    virtual ~PixelConverter() = default;
    // False when this format cannot be converted or the picture is damaged.
    virtual bool toRgb24(const v4l2_format& source, const uint8_t* in, std::size_t inSize, uint8_t* out,
                         std::size_t outSize) = 0;
};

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
    // The video device files there are now, /dev/video0 first.
    virtual std::vector<std::string> devicePaths();
    // A converter for pictures read from the open device `fd`; nullptr when none can be made.
    virtual std::unique_ptr<PixelConverter> converter(int fd) = 0;
};

std::unique_ptr<V4l2Ops> makeLibv4l2Ops();

// ioctl that retries when a signal interrupts it.
int xioctl(V4l2Ops& ops, int fd, unsigned long request, void* arg);

// A call that failed because the device went away (unplugged).
inline bool deviceGone(int error) { return error == ENODEV || error == EIO || error == ENXIO; }

void logV4l2Failure(const char* call, int error);

}  // namespace plx::engine
