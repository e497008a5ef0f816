#include "platform/regular_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plx::files {

namespace {

// Checked before the open, so that a device is never opened at all, and again on the
// descriptor, for a file swapped in between. O_NONBLOCK keeps a FIFO's open from waiting.
Descriptor openRegular(const std::string& path, int flags, FileError& error) {
    error = {};
    if (existsButIsNotRegular(path)) {
        error = {FileError::Step::NotRegular, 0};
        return {};
    }
    Descriptor fd(::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (!fd) {
        error = {FileError::Step::Open, errno};
        return {};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = {FileError::Step::NotRegular, 0};
        return {};
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

std::string FileError::description() const {
    if (step == Step::NotRegular) return "Not a regular file";
    if (step == Step::None) return "no error";
    return std::strerror(number);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

Descriptor::~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
}

int Descriptor::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

Descriptor openRegularForReading(const std::string& path, FileError& error) {
    return openRegular(path, O_RDONLY, error);
}

Descriptor openRegularForAppending(const std::string& path, FileError& error) {
    return openRegular(path, O_WRONLY | O_APPEND | O_CREAT, error);
}

bool readAll(int fd, std::string& out, FileError& error) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = {FileError::Step::Read, errno};
            return false;
        }
        if (n == 0) return true;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

bool writeAll(int fd, const char* bytes, std::size_t size, FileError& error) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = {FileError::Step::Write, n < 0 ? errno : EIO};
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool existsButIsNotRegular(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

}  // namespace plx::files
