#include "video_engine/v4l2_ops.h"

#include <libv4l2.h>
#include <sys/mman.h>
#include <sys/select.h>

namespace plx::engine {

namespace {

class Libv4l2Ops final : public V4l2Ops {
public:
    int open(const char* path, int flags) override { return v4l2_open(path, flags); }
    int close(int fd) override { return v4l2_close(fd); }
    int ioctl(int fd, unsigned long request, void* arg) override { return v4l2_ioctl(fd, request, arg); }
    void* mmap(std::size_t length, int fd, int64_t offset) override {
        return v4l2_mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
    }
    int munmap(void* start, std::size_t length) override { return v4l2_munmap(start, length); }
    int waitReadable(int fd, std::chrono::milliseconds timeout) override {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        timeval wait{long(timeout.count() / 1000), long(timeout.count() % 1000) * 1000};
        const int ready = select(fd + 1, &readable, nullptr, nullptr, &wait);
        return ready > 0 ? 1 : ready;
    }
};

}  // namespace

V4l2Ops& libv4l2Ops() {
    static Libv4l2Ops ops;
    return ops;
}

}  // namespace plx::engine
