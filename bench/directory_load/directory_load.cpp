// Load on running directory servers: worker processes (each under the open-file limit)
// hold logged-in clients from many loopback source addresses, then send look-ups (GEM) and
// list requests (LS1) at given rates while users leave and come back. Reports clients held,
// the servers' RSS per client and CPU, and request latencies.
//
//   bench_directory_load --target 127.0.0.1:2010[,...] --pids PID[,...] --clients N
//       [--workers W] [--login-rate R] [--gem-rate G] [--ls1-rate L] [--churn-rate C] [--seconds S]
#include <asio.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// The rates are totals per second for the whole run; each worker takes an equal part, so 5000
// log-ins a second over 4 workers are 1250 each.
struct Config {
    std::vector<tcp::endpoint> targets;
    std::vector<int> pids;
    int clients = 1000, workers = 4;
    double loginRate = 5000, gemRate = 2000, ls1Rate = 200, churnRate = 50, seconds = 20;
    int perSource = 15;  // under the server's per-address cap
};

// Keeps empty parts in the middle but not one at the end: "a,,b" gives three parts, "a,b," two.
std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string part; std::getline(s, part, by);) out.push_back(part);
    return out;
}

const char* kFirst[] = {"Alexandra", "Bob", "Christopher", "Dana", "Emmanuel", "Fatima", "Guillermo", "Hannah"};
const char* kLast[] = {"Johansson", "Ng", "Oyelaran-Smith", "Papadopoulos", "Kim", "Rodriguez", "Li", "Abernathy"};
const char* kTown[] = {"Springfield, Illinois", "Lyon", "Sao Paulo, Brazil", "Kuala Lumpur", "Oslo", "Hamilton, Ontario"};

std::string email(int i) { return "user" + std::to_string(i) + "@mail.example.org"; }

// Builds the log-in line from the user's number alone, so a user who comes back sends the same
// one. Number 9 is "Bob Ng" from Kuala Lumpur with NO in the first flag, as for every tenth user.
// Names repeat after 64 users; the e-mail address is what tells users apart.
std::string loginText(int i) {
    const std::string name = std::string(kFirst[i % 8]) + " " + kLast[(i / 8) % 8];
    return "LGN;" + name + ";" + email(i) + ";" + kTown[i % 6] + ";Usually around in the evenings, call any time;1;2.0;" +
           (i % 10 == 9 ? "NO" : "YES") + ";YES;<ET>";
}

// One simulated user: a connection, what arrived, and the request it waits for.
struct Sim {
    explicit Sim(asio::io_context& io) : socket(io) {}
    tcp::socket socket;
    int index = 0;
    std::string in;
    std::array<char, 16384> buffer{};
    // A user goes from Off through Connecting and LoggingIn to Idle, then between Idle and Busy.
    // pendingLogins_ counts users in Connecting or LoggingIn and held_ those in Idle or Busy, so a
    // change of state between these groups must adjust the counters too.
    enum State { Off, Connecting, LoggingIn, Idle, Busy } state = Off;
    char waitingFor = 0;  // 'G' or 'L'
    // Start of the connection attempt or of the current request; latencies are measured from here.
    Clock::time_point sent;
};

struct Results {
    // initial is the number held when the log-in phase ends, held the number left after the
    // requests. refused counts log-ins answered with something other than VCL, failed counts
    // connection errors.
    long held = 0, initial = 0, refused = 0, failed = 0, notFound = 0;
    std::vector<double> login, gem, ls1;  // milliseconds
};

class Worker {
public:
    // Deals the users out in turn: with 4 workers, worker 1 gets 1, 5, 9 and so on. Each Sim has
    // its own heap allocation because pending handlers keep a reference to it. The seed depends
    // only on the worker's number, so the random sequence is the same in each run.
    Worker(const Config& c, int worker) : cfg_(c), worker_(worker), rng_(worker * 7919 + 1) {
        for (int i = worker; i < c.clients; i += c.workers) {
            sims_.push_back(std::make_unique<Sim>(io_));
            sims_.back()->index = i;
        }
    }

    // Phase 1: every user logs in at the worker's share of the rate.
    void loginAll() {
        const double rate = cfg_.loginRate / cfg_.workers;
        const auto start = Clock::now();
        std::size_t next = 0;
        while (true) {
            // Log-ins due by now, from the time elapsed and not from a count of passes, so a slow
            // pass is made up in the next. At 1250 a second, 10 ms give 12.5, and 13 users have
            // been started.
            const double due = std::chrono::duration<double>(Clock::now() - start).count() * rate;
            while (next < sims_.size() && next < due) connect(*sims_[next++]);
            io_.run_for(std::chrono::milliseconds(1));
            if (next == sims_.size() && pendingLogins_ == 0) break;
            // Connections that never get an answer stay pending, so this limit is what ends the
            // phase for them.
            if (Clock::now() - start > std::chrono::seconds(120)) break;
        }
        r_.initial = held_;
    }

    // Phase 2: requests and churn for the given time.
    void requests() {
        // The upper bound needs at least one user in this worker, so --clients must not be below
        // --workers.
        std::uniform_int_distribution<std::size_t> anyone(0, sims_.size() - 1);
        std::uniform_int_distribution<int> anyUser(0, cfg_.clients - 1);
        const auto start = Clock::now();
        const double gem = cfg_.gemRate / cfg_.workers, ls1 = cfg_.ls1Rate / cfg_.workers, churn = cfg_.churnRate / cfg_.workers;
        double gemDone = 0, ls1Done = 0, churnDone = 0;
        while (Clock::now() - start < std::chrono::duration<double>(cfg_.seconds)) {
            const double t = std::chrono::duration<double>(Clock::now() - start).count();
            // Sends as many as the elapsed time calls for: at 500 a second, 5 in the first 10 ms.
            // The count advances even when no idle user is found, so such a request is dropped,
            // not sent later, and the report shows a rate below the one asked for.
            for (; gemDone < t * gem; ++gemDone) {
                Sim* s = pickIdle(anyone);
                if (s) request(*s, 'G', "GEM;" + email(anyUser(rng_)) + ";<ET>");
            }
            for (; ls1Done < t * ls1; ++ls1Done) {
                Sim* s = pickIdle(anyone);
                if (s) request(*s, 'L', "LS1<ET>");
            }
            for (; churnDone < t * churn; ++churnDone) {
                Sim* s = pickIdle(anyone);
                if (!s) continue;
                asio::error_code ec;
                // Closing aborts the read still pending on this socket. Its handler runs in a
                // later run_for(), when connect() has already changed the state.
                s->socket.close(ec);
                s->state = Sim::Off;
                --held_;
                connect(*s);  // comes back as a new log-in
            }
            io_.run_for(std::chrono::milliseconds(1));
        }
        // Let what is in flight arrive.
        io_.run_for(std::chrono::milliseconds(500));
    }

    void keepAlive(std::chrono::milliseconds d) { io_.run_for(d); }

    Results results() {
        r_.held = held_;
        return r_;
    }

private:
    // Tries 20 random users and then gives up with null, which bounds the time spent when most
    // users are busy or off.
    Sim* pickIdle(std::uniform_int_distribution<std::size_t>& anyone) {
        for (int tries = 0; tries < 20; ++tries) {
            Sim& s = *sims_[anyone(rng_)];
            if (s.state == Sim::Idle) return &s;
        }
        return nullptr;
    }

    // Starts a log-in for a user in state Off and counts it as pending; whichever handler settles
    // it must take that count back. Also used for churn, so text left from the old connection is
    // cleared.
    void connect(Sim& s) {
        s.state = Sim::Connecting;
        s.in.clear();
        ++pendingLogins_;
        const int source = s.index / cfg_.perSource;
        const auto from = asio::ip::make_address_v4(static_cast<asio::ip::address_v4::uint_type>(
            (127u << 24) | (1u << 16) | ((source / 250) << 8) | (source % 250 + 1)));
        asio::error_code ec;
        s.socket = tcp::socket(io_);
        s.socket.open(tcp::v4(), ec);
        // Leaves the port choice to connect(), so each source address has its own port range.
        const int one = 1;
        ::setsockopt(s.socket.native_handle(), IPPROTO_IP, 24 /* IP_BIND_ADDRESS_NO_PORT */, &one, sizeof one);
        s.socket.bind(tcp::endpoint(from, 0), ec);
        if (ec) {
            ++r_.failed;
            --pendingLogins_;
            s.state = Sim::Off;
            return;
        }
        // Taken before the connect, so a log-in latency includes the TCP handshake.
        s.sent = Clock::now();
        const tcp::endpoint& target = cfg_.targets[static_cast<std::size_t>(s.index) % cfg_.targets.size()];
        s.socket.async_connect(target, [this, &s](const asio::error_code& e) {
            if (e) {
                ++r_.failed;
                --pendingLogins_;
                s.state = Sim::Off;
                return;
            }
            s.state = Sim::LoggingIn;
            s.socket.set_option(tcp::no_delay(true));
            const auto text = std::make_shared<std::string>(loginText(s.index));
            // The handler holds the shared string only to keep its bytes alive until the write is
            // done. A failed write is not handled here; a broken connection shows up in read().
            asio::async_write(s.socket, asio::buffer(*text), [text](const asio::error_code&, std::size_t) {});
            read(s);
        });
    }

    // Needs an Idle user, since sent and waitingFor have room for one request. The read that takes
    // the answer is already pending: read() renews itself for as long as the user is not Off.
    void request(Sim& s, char kind, const std::string& text) {
        s.state = Sim::Busy;
        s.waitingFor = kind;
        s.sent = Clock::now();
        const auto t = std::make_shared<std::string>(text);
        asio::async_write(s.socket, asio::buffer(*t), [t](const asio::error_code&, std::size_t) {});
    }

    void read(Sim& s) {
        s.socket.async_read_some(asio::buffer(s.buffer), [this, &s](const asio::error_code& e, std::size_t n) {
            if (e) {
                if (s.state == Sim::LoggingIn) {
                    ++r_.failed;
                    --pendingLogins_;
                } else if (s.state == Sim::Idle || s.state == Sim::Busy) {
                    --held_;
                    ++r_.failed;
                }
                // An aborted read belongs to a socket closed for churn. The user is by then
                // Connecting on a new socket, so this late handler must neither change the
                // counters nor set the state to Off.
                if (e != asio::error::operation_aborted) s.state = Sim::Off;
                return;
            }
            s.in.append(s.buffer.data(), n);
            // One read may bring several messages or part of one. Each message up to its <ET> is
            // handled and then erased with the 4 characters of the mark; an unfinished rest stays
            // in the buffer for the next read. The erase comes after the body, so code, which
            // points into the buffer, stays valid there.
            for (std::size_t end; (end = s.in.find("<ET>")) != std::string::npos; s.in.erase(0, end + 4)) {
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - s.sent).count();
                const std::string_view code(s.in.data(), std::min<std::size_t>(3, end));
                // The first message after connecting decides the log-in: VCL holds the user,
                // anything else is a refusal. Later, only the answer that matches the pending
                // request ends it; other messages are dropped without a change of state.
                if (s.state == Sim::LoggingIn) {
                    --pendingLogins_;
                    if (code == "VCL") {
                        s.state = Sim::Idle;
                        ++held_;
                        r_.login.push_back(ms);
                    } else {
                        ++r_.refused;
                        s.state = Sim::Off;
                    }
                } else if (s.state == Sim::Busy && code == "GER" && s.waitingFor == 'G') {
                    r_.gem.push_back(ms);
                    // Such an answer still counts as a completed GEM with its latency.
                    if (s.in.find(";0.0.0.0;") != std::string::npos) ++r_.notFound;
                    s.state = Sim::Idle;
                } else if (s.state == Sim::Busy && code == "LS1" && s.waitingFor == 'L') {
                    r_.ls1.push_back(ms);
                    s.state = Sim::Idle;
                }
            }
            if (s.state != Sim::Off) read(s);
        });
    }

    const Config& cfg_;
    int worker_;
    std::mt19937 rng_;
    // Declared before sims_, so it is destroyed after the sockets that use it.
    asio::io_context io_;
    std::vector<std::unique_ptr<Sim>> sims_;
    long pendingLogins_ = 0, held_ = 0;
    Results r_;
};

// Finds the VmRSS line, whose number is in kB; stol skips the blanks before it and stops at the
// unit. A process that cannot be read counts as 0.
long rssKb(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

double cpuSeconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    // The process name stands in parentheses and may itself hold blanks or parentheses, so fields
    // are counted from the last one. The first after it is field 3; 14 and 15 are user and system
    // time in clock ticks.
    const auto close = all.rfind(')');
    std::stringstream s(all.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; s >> field; ++i) {
        if (i == 14 || i == 15) ticks += std::stod(field);
        if (i == 15) break;
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double quantile(std::vector<double>& v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// Writes name, count and values on one line. readSamples() skips the name without checking it, so
// both sides must keep the same order of lists.
void writeSamples(std::ostream& out, const char* name, const std::vector<double>& v) {
    out << name << ' ' << v.size();
    for (double x : v) out << ' ' << x;
    out << '\n';
}

void readSamples(std::istream& in, std::vector<double>& v) {
    std::string name;
    std::size_t n = 0;
    in >> name >> n;
    for (std::size_t i = 0; i < n; ++i) {
        double x;
        in >> x;
        v.push_back(x);
    }
}

// Parent and workers meet through pipes: one byte "ready", one byte "go" and "quit".
struct Pipe {
    // Read end, then write end. The pipes must be made before fork(), so that parent and child
    // hold ends of the same one.
    int fd[2] = {-1, -1};
    Pipe() {
        if (::pipe(fd) != 0) std::perror("pipe");
    }
    void put(char c) { [[maybe_unused]] auto n = ::write(fd[1], &c, 1); }
    char get() {
        char c = 0;
        [[maybe_unused]] auto n = ::read(fd[0], &c, 1);
        return c;
    }
};

}  // namespace

int main(int argc, char** argv) {
    Config cfg;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--target") {
            for (const auto& t : split(value, ',')) {
                const auto colon = t.rfind(':');
                cfg.targets.emplace_back(asio::ip::make_address(t.substr(0, colon)), std::stoi(t.substr(colon + 1)));
            }
        } else if (key == "--pids") {
            for (const auto& p : split(value, ',')) cfg.pids.push_back(std::stoi(p));
        } else if (key == "--clients") cfg.clients = std::stoi(value);
        else if (key == "--workers") cfg.workers = std::stoi(value);
        else if (key == "--login-rate") cfg.loginRate = std::stod(value);
        else if (key == "--gem-rate") cfg.gemRate = std::stod(value);
        else if (key == "--ls1-rate") cfg.ls1Rate = std::stod(value);
        else if (key == "--churn-rate") cfg.churnRate = std::stod(value);
        else if (key == "--seconds") cfg.seconds = std::stod(value);
        else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return 2;
        }
    }
    if (cfg.targets.empty()) {
        std::fprintf(stderr, "usage: bench_directory_load --target HOST:PORT[,...] --pids PID[,...] --clients N ...\n");
        return 2;
    }
    // Raised to the hard limit before forking, because the workers inherit it and need one
    // descriptor per user.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);

    // The baseline for memory per client, so it has to be read before any worker starts to
    // connect.
    long rssBefore = 0;
    for (int pid : cfg.pids) rssBefore += rssKb(pid);

    std::vector<Pipe> ready(cfg.workers), go(cfg.workers);
    std::vector<std::string> outFiles;
    std::vector<pid_t> children;
    for (int w = 0; w < cfg.workers; ++w) {
        // The name is built before the fork, so it holds the parent's process number in both
        // processes, and two runs at once do not share files.
        outFiles.push_back("/tmp/plx_dirload_" + std::to_string(::getpid()) + "_" + std::to_string(w));
        const pid_t child = ::fork();
        if (child == 0) {
            // Built in the child, so that no io_context or socket is shared across the fork.
            Worker worker(cfg, w);
            worker.loginAll();
            ready[w].put('r');
            go[w].get();
            worker.requests();
            Results r = worker.results();
            {
                // Closed at the end of this block, which flushes it; _exit() runs no destructors
                // and would lose text still in the stream.
                std::ofstream out(outFiles[w]);
                out << r.held << ' ' << r.initial << ' ' << r.refused << ' ' << r.failed << ' ' << r.notFound << '\n';
                writeSamples(out, "login", r.login);
                writeSamples(out, "gem", r.gem);
                writeSamples(out, "ls1", r.ls1);
            }
            ready[w].put('d');
            go[w].get();  // held until the parent has measured
            ::_exit(0);
        }
        children.push_back(child);
    }
    const auto loginStart = Clock::now();
    // Waits for the workers one after another, so the time taken is that of the slowest.
    for (auto& p : ready) p.get();
    const double loginSeconds = std::chrono::duration<double>(Clock::now() - loginStart).count();
    long rssHeld = 0;
    for (int pid : cfg.pids) rssHeld += rssKb(pid);
    double cpu0 = 0;
    // Read while the workers wait for their 'g', so the CPU time of the log-in phase stays out of
    // the difference.
    for (int pid : cfg.pids) cpu0 += cpuSeconds(pid);
    const auto phaseStart = Clock::now();
    for (auto& p : go) p.put('g');
    for (auto& p : ready) p.get();
    const double phase = std::chrono::duration<double>(Clock::now() - phaseStart).count();
    double cpu1 = 0;
    for (int pid : cfg.pids) cpu1 += cpuSeconds(pid);
    long rssAfter = 0;
    for (int pid : cfg.pids) rssAfter += rssKb(pid);
    // Only now may the workers exit; until then their sockets stay open, so the readings above
    // still include the clients held.
    for (auto& p : go) p.put('q');
    for (pid_t c : children) ::waitpid(c, nullptr, 0);

    Results all;
    for (const auto& f : outFiles) {
        std::ifstream in(f);
        long held = 0, initial = 0, refused = 0, failed = 0, notFound = 0;
        in >> held >> initial >> refused >> failed >> notFound;
        all.held += held, all.initial += initial, all.refused += refused, all.failed += failed, all.notFound += notFound;
        readSamples(in, all.login);
        readSamples(in, all.gem);
        readSamples(in, all.ls1);
        std::remove(f.c_str());
    }
    const long clients = all.initial;
    std::printf("instances %zu, clients asked %d at %.0f/s, logged in %ld in %.2f s (%.0f/s), refused %ld, failed %ld\n",
                cfg.targets.size(), cfg.clients, cfg.loginRate, clients, loginSeconds, clients / loginSeconds, all.refused,
                all.failed);
    std::printf("held after the request phase %ld; log-ins during it (churn) %zu; GEM not found %ld\n", all.held,
                all.login.size() - static_cast<std::size_t>(clients), all.notFound);
    // Divides the larger growth by the smaller client count, so the figure leans high: 10,000 kB
    // before, 14,000 held and 15,000 after, with 1000 clients, give 5.00 kB each.
    std::printf("server RSS: before %ld kB, with clients held %ld kB, after requests %ld kB; per client %.2f kB\n",
                rssBefore, rssHeld, rssAfter,
                all.held > 0 ? static_cast<double>(std::max(rssHeld, rssAfter) - rssBefore) / std::min<long>(all.held, clients) : 0.0);
    // Summed over all servers, so it can pass 100 %: 10 CPU seconds in a phase of 20 s are 50 %.
    // The phase includes the half second given to late answers.
    std::printf("server CPU during requests: %.1f %% of one core over %.1f s\n", 100 * (cpu1 - cpu0) / phase, phase);
    auto report = [&](const char* name, std::vector<double>& v, double wanted) {
        if (wanted <= 0) {  // log-ins: their rate is in the first line
            std::printf("%s: %zu done, latency p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", name, v.size(), quantile(v, 0.5),
                        quantile(v, 0.99), v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()));
            return;
        }
        std::printf("%s: %zu done (%.0f/s of %.0f/s), latency p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", name, v.size(),
                    v.size() / cfg.seconds, wanted, quantile(v, 0.5), quantile(v, 0.99), v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()));
    };
    report("log-in", all.login, 0);
    report("GEM", all.gem, cfg.gemRate);
    report("LS1", all.ls1, cfg.ls1Rate);
    return 0;
}
