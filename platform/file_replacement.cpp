#include "platform/file_replacement.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace plx::files {

namespace {

constexpr int kNameTries = 100;

// A link is followed, so that a settings file kept elsewhere and linked here stays linked.
std::string targetOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// Six letters or digits, as the stale-temporary sweep recognises them.
std::string randomSuffix() {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
    std::string s(6, ' ');
    for (char& c : s) c = kChars[pick(generator)];
    return s;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

FileReplacement::FileReplacement(const std::string& path, Permissions permissions) : target_(targetOf(path)) {
    if (existsButIsNotRegular(target_)) {
        error_ = {FileError::Step::NotRegular, 0};
        return;
    }
    for (int i = 0; i < kNameTries && !fd_; ++i) {
        const std::string name = target_ + "." + randomSuffix();
        const mode_t mode = permissions == Permissions::Private ? 0600 : 0666;
        Descriptor fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (fd) {
            fd_ = std::move(fd);
            temporary_ = name;
        } else if (errno != EEXIST) {
            error_ = {FileError::Step::Open, errno};
            return;
        }
    }
    if (!fd_) {
        error_ = {FileError::Step::Open, EEXIST};
        return;
    }
    // The new file keeps the old one's permissions: a private file stays private.
    if (permissions == Permissions::Private) return;
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0) ::fchmod(fd_.get(), st.st_mode & 07777);
}

FileReplacement::~FileReplacement() { discard(); }

void FileReplacement::discard() {
    fd_ = Descriptor();
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

bool FileReplacement::write(std::string_view bytes) {
    if (error_) return false;
    if (!writeAll(fd_.get(), bytes.data(), bytes.size(), error_)) discard();
    return !error_;
}

bool FileReplacement::commit() {
    if (error_) return false;
    // A disk that is full may say so only here; a file system without sync is no failure.
    if (::fsync(fd_.get()) != 0 && errno != EINVAL) {
        error_ = {FileError::Step::Sync, errno};
    } else if (::close(fd_.release()) != 0 && errno != EINTR) {
        error_ = {FileError::Step::Write, errno};
    } else if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error_ = {FileError::Step::Rename, errno};
    }
    if (error_) {
        discard();
        return false;
    }
    temporary_.clear();
    // The rename itself reaches the disk with the folder; failing that is no reason to undo it.
    if (Descriptor folder(::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folder)
        ::fsync(folder.get());
    return true;
}

FileError replaceWhole(const std::string& path, std::string_view bytes, Permissions permissions) {
    FileReplacement file(path, permissions);
    file.write(bytes);
    file.commit();
    return file.error();
}

FileError createWhole(const std::string& path, std::string_view bytes) {
    FileError error;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return {FileError::Step::Open, EEXIST};
    std::string temporary;
    Descriptor fd;
    for (int i = 0; i < kNameTries && !fd; ++i) {
        temporary = path + "." + randomSuffix();
        fd = Descriptor(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd && errno != EEXIST) return {FileError::Step::Open, errno};
    }
    if (!fd) return {FileError::Step::Open, EEXIST};
    if (!writeAll(fd.get(), bytes.data(), bytes.size(), error)) {
    } else if (::fsync(fd.get()) != 0 && errno != EINVAL) {
        error = {FileError::Step::Sync, errno};
    } else if (::close(fd.release()) != 0 && errno != EINTR) {
        error = {FileError::Step::Write, errno};
    } else if (::link(temporary.c_str(), path.c_str()) != 0) {
        // link, unlike rename, fails on a file that appeared meanwhile instead of replacing it.
        // A file system without hard links gets the rename, after one more look.
        const int number = errno;
        if (number == EEXIST) {
            error = {FileError::Step::Open, EEXIST};
        } else if (number != EPERM && number != EOPNOTSUPP) {
            error = {FileError::Step::Rename, number};
        } else if (::lstat(path.c_str(), &st) == 0) {
            error = {FileError::Step::Open, EEXIST};
        } else if (::rename(temporary.c_str(), path.c_str()) != 0) {
            error = {FileError::Step::Rename, errno};
        }
    }
    fd = Descriptor();
    ::unlink(temporary.c_str());
    if (!error) {
        if (Descriptor folder(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folder)
            ::fsync(folder.get());
    }
    return error;
}

}  // namespace plx::files
