// plx-directory-server [options] [port]: a User Directory for Parlix (default port 2010).
#include "directory_server/directory_server.h"
#include "directory_server/shared_directory.h"
#include "wire/plx_wire.h"

#include <asio.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

#ifndef PLX_VERSION
#define PLX_VERSION "2.0"
#endif

using namespace plx::dirsrv;

namespace {

constexpr std::uint16_t kDefaultPort = PLX_DIRECTORY_PORT;

// "%s" is the name the program was started by.
const char* const kUsage =
    "Usage: %s [options] [port]\n"
    "User Directory server for Parlix: who is online, their list, look-up by e-mail address.\n"
    "\n"
    "Options:\n"
    "  --listen ADDRESS[:PORT]  listen there (repeatable; IPv6 as [::]:2010); default: 0.0.0.0 and [::]\n"
    "                           on the port given as argument, or 2010\n"
    "  --max-clients N          connections held at most (default 50000)\n"
    "  --max-per-address N      connections from one address at most (default 16)\n"
    "  --list-limit N           users in one user list at most, newest log-ins first (default 1000)\n"
    "  --login-timeout SECONDS  a connection that has not logged in by then is closed (default 15)\n"
    "  --max-unsent BYTES       replies waiting for a client at most before it is dropped (default 262144)\n"
    "  --dead-link-timeout SECONDS  a client whose host stops answering is dropped after about this\n"
    "                           long (default 30)\n"
    "  --registry redis://HOST:PORT  share one directory with other instances through Redis\n"
    "  --registry-ttl SECONDS   how long this instance's users outlive it in the shared registry (default 20)\n"
    "  --notice TEXT            notice sent in answer to INT\n"
    "  --server HOST:PORT:DESCRIPTION  another directory server to offer (repeatable)\n"
    "  --log-level LEVEL        error, warning, info (default) or debug\n"
    "  -h, --help               show this text\n"
    "  --version                show the version\n"
    "\n"
    "SIGUSR1 prints the counters; SIGTERM or SIGINT stops the server.\n";

int usageError(const std::string& text) {
    logUsageError(text);
    return 2;
}

// The last part of argv[0]: the server is installed under another name than it is built.
std::string invokedName(const char* argv0) {
    if (argv0 == nullptr) return {};
    const char* slash = std::strrchr(argv0, '/');
    return slash ? slash + 1 : argv0;
}

bool parseCount(const std::string& text, std::size_t& out, std::size_t min) {
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stoull(text);
    return out >= min;
}

bool parseSeconds(const std::string& text, std::chrono::milliseconds& out) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || errno != 0 || *end != '\0' || !(value > 0) || value > 1e7) return false;
    out = std::chrono::milliseconds(static_cast<long long>(value * 1000 + 0.5));
    return out.count() > 0;
}

bool parsePort(const std::string& text, std::uint16_t& port) {
    std::size_t value = 0;
    if (!parseCount(text, value, 0) || value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

// "ADDRESS:PORT", "[V6]:PORT", or a bare address that takes the default port.
bool parseListen(const std::string& text, std::uint16_t defaultPort, asio::ip::tcp::endpoint& out) {
    std::string host = text, portText;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos) return false;
        host = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') return false;
            portText = text.substr(close + 2);
        }
    } else if (std::count(text.begin(), text.end(), ':') == 1) {
        host = text.substr(0, text.find(':'));
        portText = text.substr(text.find(':') + 1);
    }
    std::uint16_t port = defaultPort;
    if (!portText.empty() && !parsePort(portText, port)) return false;
    asio::error_code ec;
    const auto address = asio::ip::make_address(host.empty() ? "0.0.0.0" : host, ec);
    if (ec) return false;
    out = asio::ip::tcp::endpoint(address, port);
    return true;
}

void raiseFileLimit(std::size_t maxClients) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) logLine(LogLevel::warn, "setrlimit(RLIMIT_NOFILE) failed");
    }
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < maxClients + 64) {
        logLine(LogLevel::warn, "only " + std::to_string(limit.rlim_cur) + " open files allowed; fewer than " +
                                    std::to_string(maxClients) + " clients can be held");
    }
}

// What the command line asks for.
struct Settings {
    ServerOptions options;
    std::vector<std::string> listenTexts;
    std::optional<std::string> registryUrl;
    std::string registryHost;
    int registryPort = 0;
    std::chrono::milliseconds registryTtl{20000};
    std::string notice;
    bool haveNotice = false;
    std::vector<PeerServer> peers;
    std::vector<std::string> positional;
    LogLevel level = LogLevel::info;
};

// --help and --version answer at once; the exit code, or nothing for any other argument.
std::optional<int> answerAtOnce(const std::string& arg) {
    if (arg == "--help" || arg == "-h") {
        std::printf(kUsage, programName().c_str());
        return 0;
    }
    if (arg == "--version") {
        std::printf("%s %s\n", programName().c_str(), PLX_VERSION);
        return 0;
    }
    return std::nullopt;
}

// "HOST:PORT:DESCRIPTION"; the description may hold colons.
bool parsePeer(const std::string& value, std::vector<PeerServer>& peers) {
    const auto a = value.find(':'), b = value.find(':', a == std::string::npos ? a : a + 1);
    std::uint16_t port = 0;
    const bool ok = a != std::string::npos && b != std::string::npos && parsePort(value.substr(a + 1, b - a - 1), port);
    if (ok) peers.push_back({value.substr(0, a), port, value.substr(b + 1)});
    return ok;
}

// One option that takes a value, with its value; false when the value is not good for it.
bool applyOption(const std::string& arg, const std::string& value, Settings& s) {
    ServerOptions& o = s.options;
    if (arg == "--listen") s.listenTexts.push_back(value);
    else if (arg == "--max-clients") return parseCount(value, o.maxClients, 1);
    else if (arg == "--max-per-address") return parseCount(value, o.maxPerAddress, 1);
    else if (arg == "--list-limit") return parseCount(value, o.listLimit, 0);
    else if (arg == "--login-timeout") return parseSeconds(value, o.loginTimeout);
    else if (arg == "--max-unsent") return parseCount(value, o.maxUnsent, kMaxReply + 1);
    else if (arg == "--dead-link-timeout") return parseSeconds(value, o.deadLinkTimeout) && o.deadLinkTimeout.count() >= 1000;
    else if (arg == "--registry") s.registryUrl = value;
    else if (arg == "--registry-ttl") return parseSeconds(value, s.registryTtl) && s.registryTtl.count() >= 300;
    else if (arg == "--notice") s.notice = value, s.haveNotice = true;
    else if (arg == "--log-level") return parseLogLevel(value, s.level);
    else if (arg == "--server") return parsePeer(value, s.peers);
    return true;
}

// Reads argv in order, so the first argument that ends the program decides; the exit code
// then, or nothing to go on.
std::optional<int> readArguments(int argc, char** argv, Settings& s) {
    const std::vector<std::string> valued = {"--listen",    "--max-clients", "--max-per-address", "--list-limit",
                                             "--login-timeout", "--max-unsent", "--dead-link-timeout", "--registry",
                                             "--registry-ttl", "--notice", "--server", "--log-level"};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (const auto code = answerAtOnce(arg)) return code;
        if (arg.size() < 2 || arg[0] != '-') {
            s.positional.push_back(arg);
            continue;
        }
        std::string value;
        const auto eq = arg.find('=');
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
        }
        if (std::find(valued.begin(), valued.end(), arg) == valued.end()) return usageError("unknown option " + arg);
        if (eq == std::string::npos) {
            if (i + 1 >= argc) return usageError("option " + arg + " needs a value");
            value = argv[++i];
        }
        if (!applyOption(arg, value, s)) return usageError("bad value for " + arg + ": " + value);
    }
    return std::nullopt;
}

// The port argument, the --listen addresses on it (both "any" addresses when none) and the
// registry address; the exit code when one of them is bad.
std::optional<int> resolveAddresses(Settings& s) {
    if (s.positional.size() > 1) return usageError("more than one port given");
    std::uint16_t port = kDefaultPort;
    if (!s.positional.empty() && (!parsePort(s.positional.front(), port) || port == 0)) {
        return usageError("not a port: " + s.positional.front());
    }
    for (const std::string& text : s.listenTexts) {
        asio::ip::tcp::endpoint endpoint;
        if (!parseListen(text, port, endpoint)) return usageError("bad value for --listen: " + text);
        s.options.listen.push_back(endpoint);
    }
    if (s.options.listen.empty()) {
        s.options.listen.emplace_back(asio::ip::address_v4::any(), port);
        s.options.listen.emplace_back(asio::ip::address_v6::any(), port);
    }
    if (s.registryUrl && !parseRegistryUrl(*s.registryUrl, s.registryHost, s.registryPort)) {
        return usageError("bad value for --registry (want redis://HOST:PORT): " + *s.registryUrl);
    }
    return std::nullopt;
}

void prepareProcess(const Settings& s) {
    setLogLevel(s.level);
    std::signal(SIGPIPE, SIG_IGN);
    raiseFileLimit(s.options.maxClients);
    const ServerOptions& o = s.options;
    logLine(LogLevel::info, std::string("starting version ") + PLX_VERSION + ": at most " + std::to_string(o.maxClients) +
                                " clients, " + std::to_string(o.maxPerAddress) + " per address, " +
                                std::to_string(o.listLimit) + " users per list, registry " +
                                (s.registryUrl ? *s.registryUrl : std::string("in this process")));
}

// Every SIGUSR1 prints the counters, until the wait is cancelled.
void reportOnSignal(asio::signal_set& report, DirectoryServer& server) {
    report.async_wait([&report, &server](const asio::error_code& ec, int) {
        if (ec) return;
        logLine(LogLevel::info, server.countersLine());
        reportOnSignal(report, server);
    });
}

// SIGTERM or SIGINT stops the server, and the loop once the shared directory has let go.
void stopOnSignal(asio::signal_set& signals, asio::signal_set& report, DirectoryServer& server,
                  std::unique_ptr<SharedDirectory>& shared, asio::io_context& io) {
    signals.async_wait([&](const asio::error_code& ec, int sig) {
        if (ec) return;
        logLine(LogLevel::info, std::string("stopping on ") + (sig == SIGINT ? "SIGINT" : "SIGTERM"));
        report.cancel();
        server.stop();
        if (shared) shared->stop([&] { io.stop(); });
        else io.stop();
    });
}

int serve(Settings& s) {
    asio::io_context io(1);
    // Signals first, so a stop request during start-up is not lost.
    asio::signal_set signals(io, SIGTERM, SIGINT);
    asio::signal_set report(io, SIGUSR1);

    DirectoryServer server(io, s.options);
    if (s.haveNotice) server.registry().setNotice(s.notice);
    for (auto& p : s.peers) server.registry().addPeerServer(std::move(p));
    if (!server.start()) {
        logLine(LogLevel::error, "no port to listen on; stopped");
        return 1;
    }
    std::unique_ptr<SharedDirectory> shared;
    if (s.registryUrl) {
        shared = std::make_unique<SharedDirectory>(io, server.registry(), s.registryHost, s.registryPort, s.registryTtl);
        shared->start();
    }
    reportOnSignal(report, server);
    stopOnSignal(signals, report, server, shared, io);
    io.run();
    shared.reset();
    logLine(LogLevel::info, "stopped");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    setProgramName(invokedName(argc > 0 ? argv[0] : nullptr));
    Settings settings;
    if (const auto code = readArguments(argc, argv, settings)) return *code;
    if (const auto code = resolveAddresses(settings)) return *code;
    prepareProcess(settings);
    return serve(settings);
}
