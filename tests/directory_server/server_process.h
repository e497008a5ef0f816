// The real directory server program as a child process, and plain blocking clients for it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace plx::test {

// The test run has to name the server program in this environment variable.
inline std::string programPath() {
    const char* p = std::getenv("PLX_DIRECTORY_SERVER");
    return p ? p : "";
}

// Polls every 20 ms and stops at the first success. The condition runs at least once, and once
// more after the deadline, so a success during the last sleep still counts. It may run many times
// and must bear that. Its own duration isn't cut short, so a slow condition can overrun the limit.
template <class F>
bool eventually(F f, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return f();
}

// A child process with its standard error in a file, and "NAME=VALUE" added to its environment.
class Process {
public:
    Process(const std::string& program, const std::vector<std::string>& args, const std::string& logPath,
            const std::vector<std::string>& environment = {})
        : log_(logPath) {
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 2);
            ::dup2(fd, 1);
            for (const auto& e : environment) {
                const auto eq = e.find('=');
                ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
            }
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
    }
    ~Process() { kill(SIGKILL); }
    pid_t pid() const { return pid_; }
    void kill(int sig) {
        if (pid_ > 0 && status_ < 0) ::kill(pid_, sig);
        if (sig == SIGKILL) wait();
    }
    // Exit status (or 128 + signal); -1 while running after the wait.
    int wait(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
        eventually([&] { return reap(); }, limit);
        return status_;
    }
    bool running() { return !reap(); }
    std::string log() const {
        std::ifstream in(log_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    long rssKb() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        }
        return -1;
    }

private:
    // True when there is nothing left to wait for. A process can be collected just once, so the
    // status is kept and later calls return early.
    bool reap() {
        if (pid_ <= 0 || status_ >= 0) return true;
        int st = 0;
        // WNOHANG returns 0 while the child runs. A child that is merely stopped counts as running
        // too.
        if (::waitpid(pid_, &st, WNOHANG) != pid_) return false;
        // An exit with 2 gives 2; an end by SIGKILL, signal 9, gives 128 + 9 = 137.
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return true;
    }
    // Must not reach the system's kill as -1, which would signal every process the user may
    // signal; hence the checks for a positive number.
    pid_t pid_ = -1;
    int status_ = -1;
    std::string log_;
};

// A blocking TCP client to loopback, optionally from a chosen source address.
class Client {
public:
    // A colon in the host selects IPv6. The source must be an IPv4 address and go with an IPv4
    // host; its port stays 0, so the system picks one. A failed connection is only noted, for
    // connected() to report.
    explicit Client(int port, const char* source = nullptr, const char* host = "127.0.0.1") {
        const bool v6 = std::string(host).find(':') != std::string::npos;
        fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        if (source) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            ::inet_pton(AF_INET, source, &from.sin_addr);
            ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from);
        }
        if (v6) {
            sockaddr_in6 to{};
            to.sin6_family = AF_INET6;
            to.sin6_port = htons(static_cast<std::uint16_t>(port));
            ::inet_pton(AF_INET6, host, &to.sin6_addr);
            connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
        } else {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<std::uint16_t>(port));
            ::inet_pton(AF_INET, host, &to.sin_addr);
            connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
        }
    }
    ~Client() { close(); }
    // The object owns its descriptor, and a copy would close it a second time.
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool connected() const { return connected_; }
    int fd() const { return fd_; }
    // Repeats until the kernel has taken every byte, which doesn't mean the server has read them.
    // MSG_NOSIGNAL turns a write to a closed connection into a false result instead of a SIGPIPE
    // that would end the test program.
    bool send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    // The next message with its "<ET>", or "" when none came in time or the server closed.
    std::string next(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // The buffer is searched before the socket, because one read can bring several
            // messages. With "A<ET>B<ET>" buffered, two calls return the two parts without reading
            // again.
            const auto at = buffer_.find("<ET>");
            if (at != std::string::npos) {
                std::string m = buffer_.substr(0, at + 4);
                buffer_.erase(0, at + 4);
                return m;
            }
            // Worked out anew each round, so a message trickling in can't stretch the limit.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !fill(left)) return {};
        }
    }
    // True when the server closed the connection within the time.
    bool closedByServer(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            // Waits in steps of 50 ms, so the limit can be passed by about one step.
            if (::poll(&p, 1, 50) <= 0) continue;
            char chunk[65536];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            // An orderly end (0) and a reset (-1) both count as closed.
            if (n <= 0) return true;
            // Kept, so next() and received() can still give what the server said before closing.
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
        return false;
    }
    std::string& received() { return buffer_; }

private:
    // One read of whatever is there, possibly part of a message. False stands for a timeout, an
    // end and an error alike.
    bool fill(std::chrono::milliseconds limit) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
        char chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    int fd_ = -1;
    bool connected_ = false;
    std::string buffer_;
};

// loginMessage("Six", "six@x", "T") gives "LGN;Six;six@x;T;;1;2.0;YES;YES;<ET>". Nothing is
// escaped, so the fields must not contain a semicolon.
inline std::string loginMessage(const std::string& name, const std::string& email, const std::string& location,
                                bool listed = true, const std::string& comment = "") {
    return "LGN;" + name + ";" + email + ";" + location + ";" + comment + ";1;2.0;" + (listed ? "YES" : "NO") + ";YES;<ET>";
}

// The number of the test process keeps runs side by side apart. Within one run the same name means
// the same file.
inline std::string tempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/plx_dirsrv_" + std::to_string(::getpid()) + "_" + name;
}

// Waits until the server accepts on the port.
inline bool listening(int port, const char* host = "127.0.0.1") {
    // Each try is a real connection, closed again at once, which the server sees as a client.
    return eventually([&] {
        Client probe(port, nullptr, host);
        return probe.connected();
    });
}

}  // namespace plx::test
