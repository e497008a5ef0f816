// Opening the files the program keeps (plx.ini, plx.log, the sounds) only when they are
// regular files: a FIFO, a device or a directory in their place is refused at once instead
// of being waited on or read without end. Plain POSIX, so the fuzzers can take it alone.
#pragma once

#include <cstddef>
#include <string>

namespace plx::files {

// What failed, for messages: the step and the system's error number (0 when all went well).
struct FileError {
    enum class Step { None, Open, NotRegular, Read, Write, Sync, Rename };
    Step step = Step::None;
    int number = 0;  // errno; 0 for NotRegular

    explicit operator bool() const { return step != Step::None; }
    // "No space left on device", "Not a regular file", ...
    std::string description() const;
};

// A descriptor that closes itself.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();

    int get() const { return fd_; }
    int release();
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// path opened for reading, when it is a regular file (links followed).
Descriptor openRegularForReading(const std::string& path, FileError& error);
// path opened for appending, created when missing, when it is a regular file.
Descriptor openRegularForAppending(const std::string& path, FileError& error);

// Reads from fd to its end, appending to out; false with error set when a read failed.
bool readAll(int fd, std::string& out, FileError& error);
// Writes all of bytes, going on after partial writes; false with error set when it could not.
bool writeAll(int fd, const char* bytes, std::size_t size, FileError& error);

// True when path names something that exists and is not a regular file (links followed).
bool existsButIsNotRegular(const std::string& path);

}  // namespace plx::files
