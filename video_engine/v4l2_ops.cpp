#include "video_engine/v4l2_ops.h"
#include "video_engine/engine_log.h"

#include <libv4l2.h>
#include <libv4lconvert.h>
#include <sys/mman.h>
#include <sys/select.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace plx::engine {

namespace {

class Libv4lConverter final : public PixelConverter {
public:
    explicit Libv4lConverter(v4lconvert_data* data) : data_(data) {}
    ~Libv4lConverter() override { v4lconvert_destroy(data_); }
    bool toRgb24(const v4l2_format& source, const uint8_t* in, std::size_t inSize, uint8_t* out,
                 std::size_t outSize) override {
        v4l2_format src = source;
        v4l2_format dest = source;
        dest.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
        dest.fmt.pix.bytesperline = dest.fmt.pix.width * 3;
        dest.fmt.pix.sizeimage = dest.fmt.pix.bytesperline * dest.fmt.pix.height;
        const int n = v4lconvert_convert(data_, &src, &dest, const_cast<uint8_t*>(in), int(inSize), out, int(outSize));
        if (n < 0) {
            if (!reported_) engineLog(LogLevel::error, "v4lconvert_convert: %s", v4lconvert_get_error_message(data_));
            reported_ = true;
            return false;
        }
        return true;
    }

private:
    v4lconvert_data* data_;
    bool reported_ = false;
};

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
        // Split into whole seconds and the rest in microseconds: 1500 ms becomes 1 s and 500000
        // us.
        timeval wait{long(timeout.count() / 1000), long(timeout.count() % 1000) * 1000};
        const int ready = select(fd + 1, &readable, nullptr, nullptr, &wait);
        return ready > 0 ? 1 : ready;
    }
    std::unique_ptr<PixelConverter> converter(int fd) override {
        v4lconvert_data* data = v4lconvert_create(fd);
        if (!data) return nullptr;
        return std::make_unique<Libv4lConverter>(data);
    }
};

}  // namespace

std::vector<std::string> V4l2Ops::devicePaths() {
    std::vector<std::pair<int, std::string>> found;
    std::error_code error;
    // With the error code overload, a /dev that cannot be opened yields an empty loop and so an
    // empty list.
    for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
        const std::string name = entry.path().filename().string();
        // Lengths 6 to 8 leave one to three characters after "video", which also keeps the number
        // small enough for stoi.
        if (name.rfind("video", 0) != 0 || name.size() == 5 || name.size() > 8) continue;
        if (!std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        found.emplace_back(std::stoi(name.substr(5)), entry.path().string());
    }
    // Sorts by number first, so video2 comes before video10, which plain text order would reverse.
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& [number, path] : found) paths.push_back(std::move(path));
    return paths;
}

std::unique_ptr<V4l2Ops> makeLibv4l2Ops() { return std::make_unique<Libv4l2Ops>(); }

int xioctl(V4l2Ops& ops, int fd, unsigned long request, void* arg) {
    int r;
    // errno is looked at only after -1, because a successful call need not reset it.
    do r = ops.ioctl(fd, request, arg);
    while (r == -1 && errno == EINTR);
    return r;
}

void logV4l2Failure(const char* call, int error) { engineLog(LogLevel::error, "%s: %s", call, std::strerror(error)); }

}  // namespace plx::engine
