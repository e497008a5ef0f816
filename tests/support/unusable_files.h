// Files that cannot be written or should not be opened, made by the test itself: a tmpfs of
// its own filled to the last page (writes fail with ENOSPC), a file-size limit on the test
// process (writes fail with EFBIG), a FIFO whose opener is freed if it would wait for good,
// and mode 000 made to hold for root too (tests run as root in their namespaces).
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace plx::test {

// A tmpfs mounted at `folder` (which must exist). It needs a mount namespace of the test's
// own: ctest runs the tests that use it under `unshare -rm` (plx_add_test MOUNTNS).
class SmallTmpfs {
public:
    SmallTmpfs(const std::string& folder, int kilobytes) : folder_(folder) {
        const std::string options = "size=" + std::to_string(kilobytes) + "k";
        if (::mount("plx_test_tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0)
            mounted_ = true;
        else
            error_ = std::strerror(errno);
    }
    ~SmallTmpfs() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    // Why the mount failed ("Operation not permitted" outside a namespace of the test's own).
    const std::string& error() const { return error_; }

    // Writes a filler file until the file system is full, then frees `leave` bytes of it.
    // True when the file system did fill up.
    bool fill(std::size_t leave = 0) {
        const std::string filler = folder_ + "/filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        const std::string block(4096, 'f');
        off_t written = 0;
        for (;;) {
            const ssize_t n = ::write(fd, block.data(), block.size());
            if (n <= 0) break;
            written += n;
        }
        const bool full = errno == ENOSPC;
        const off_t keep = written > static_cast<off_t>(leave) ? written - static_cast<off_t>(leave) : 0;
        const bool cut = ::ftruncate(fd, keep) == 0;
        ::close(fd);
        return full && cut;
    }

private:
    std::string folder_;
    bool mounted_ = false;
    std::string error_;
};

// Limits the size of the files this process writes while it lives; SIGXFSZ is ignored so that
// a write past the limit fails with EFBIG instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldAction_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldAction_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    void (*oldAction_)(int) = SIG_DFL;
    bool ok_ = false;
};

// Runs `call`, which may open the FIFO at `fifo`. Should it still be running after a few
// seconds, the FIFO's other end is opened (and closed again) so that a blocked open can go
// on. True when `call` returned on its own, without that help.
inline bool returnsWithoutThePeer(const std::string& fifo, const std::function<void()>& call) {
    // A writer freed that way then finds no reader: EPIPE, not the end of the test.
    void (*oldPipe)(int) = std::signal(SIGPIPE, SIG_IGN);
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::atomic<bool> helped{false};
    std::thread watchdog([&] {
        std::unique_lock lock(m);
        while (!done) {
            if (cv.wait_for(lock, std::chrono::seconds(3), [&] { return done; })) break;
            // A reader waits for a writer and the other way round: open both ends at once.
            helped = true;
            const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    });
    call();
    {
        std::lock_guard lock(m);
        done = true;
    }
    cv.notify_all();
    watchdog.join();
    std::signal(SIGPIPE, oldPipe);
    return !helped;
}

// While it lives, the calling thread reads and writes files by their modes alone, as an
// ordinary user does: the two capabilities that let root past them are out of its effective
// set (they stay permitted, so they come back). Without them there is nothing to drop.
class WithoutFileOverride {
public:
    WithoutFileOverride() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &header_, old_) != 0) return;
        __user_cap_data_struct lowered[2] = {old_[0], old_[1]};
        lowered[0].effective &= ~(bit(CAP_DAC_OVERRIDE) | bit(CAP_DAC_READ_SEARCH));
        ok_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~WithoutFileOverride() {
        if (ok_) ::syscall(SYS_capset, &header_, old_);
    }
    WithoutFileOverride(const WithoutFileOverride&) = delete;
    WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;
    bool ok() const { return ok_; }

private:
    static __u32 bit(int capability) { return 1u << capability; }
    __user_cap_header_struct header_{};
    __user_cap_data_struct old_[2]{};
    bool ok_ = false;
};

// The words that start a program so that it, too, goes by the modes alone: setpriv taking the
// same two capabilities from its sets when the test runs as root (in its user namespace only
// root is mapped, so there is no ordinary uid to become); nothing for an ordinary user.
inline std::vector<std::string> withoutFileOverrideLauncher() {
    if (::geteuid() != 0) return {};
    return {"setpriv", "--inh-caps=-dac_override,-dac_read_search",
            "--bounding-set=-dac_override,-dac_read_search"};
}

// A FIFO at path; false when it could not be made.
inline bool makeFifo(const std::string& path) {
    ::unlink(path.c_str());
    return ::mkfifo(path.c_str(), 0600) == 0;
}

}  // namespace plx::test
