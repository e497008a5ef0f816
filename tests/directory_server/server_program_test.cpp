// The server program as its users meet it: the name it calls itself by, its manual page
// against the options it takes, and its log of what clients send.
#include "server_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

using namespace plx::test;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) out.push_back(line);
    return out;
}

// What a run with these arguments prints, and its status.
std::pair<int, std::string> runProgram(const std::string& program, const std::vector<std::string>& args) {
    Process p(program, args, tempPath("run.log"));
    const int status = p.wait();
    return {status, p.log()};
}

// The options --help lists, each with its value's name ("" for none).
std::vector<std::pair<std::string, std::string>> helpOptions(const std::string& help) {
    std::vector<std::pair<std::string, std::string>> out;
    const std::regex option(R"(^  (?:(-[a-zA-Z]), )?(--[a-z][a-z-]*)(?: ([^ ]+))?)");
    for (const std::string& line : lines(help)) {
        std::smatch m;
        if (!std::regex_search(line, m, option)) continue;
        if (m[1].matched) out.emplace_back(m[1], "");
        out.emplace_back(m[2], m[3].matched ? m[3].str() : "");
    }
    return out;
}

// The options the manual page's OPTIONS section describes (its ".TP" headings).
std::set<std::string> manualOptions(const std::string& page) {
    std::set<std::string> out;
    bool inOptions = false, heading = false;
    const std::regex option(R"((?:^|[ "])((?:\\-){1,2}[a-zA-Z](?:[a-z]|\\-)*))");
    for (const std::string& line : lines(page)) {
        if (line.rfind(".SH", 0) == 0) inOptions = line == ".SH OPTIONS";
        if (!inOptions) continue;
        if (line == ".TP") {
            heading = true;
            continue;
        }
        if (!heading) continue;
        heading = false;
        for (auto it = std::sregex_iterator(line.begin(), line.end(), option); it != std::sregex_iterator(); ++it) {
            out.insert(std::regex_replace((*it)[1].str(), std::regex(R"(\\-)"), "-"));
        }
    }
    return out;
}

}  // namespace

// Installed, the program is plx-directory-server; it calls itself what it was started as.
TEST(ServerProgram, CallsItselfByTheNameItWasStartedBy) {
    const std::filesystem::path dir = tempPath("named");
    std::filesystem::create_directories(dir);
    const std::string named = (dir / "plx-directory-server").string();
    std::filesystem::remove(named);
    std::filesystem::create_symlink(programPath(), named);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {{"--version"}, 0, "plx-directory-server 2.0\n"},
        {{"--help"}, 0, "Usage: plx-directory-server [options] [port]\n"},
        {{"--frobnicate"}, 2, "plx-directory-server: unknown option --frobnicate\nTry 'plx-directory-server --help'.\n"},
        {{"--frob\x1b[2Jnicate"}, 2, "plx-directory-server: unknown option --frob\\x1b[2Jnicate\n"},
    };
    for (const Case& c : cases) {
        const auto [status, out] = runProgram(named, c.args);
        EXPECT_EQ(status, c.status) << c.args[0];
        EXPECT_EQ(out.substr(0, c.says.size()), c.says) << out;
        EXPECT_EQ(out.find("plx_directory_server"), std::string::npos) << out;
    }
    Process server(named, {"--listen", "127.0.0.1:2032"}, tempPath("named.log"));
    ASSERT_TRUE(listening(2032));
    server.kill(SIGTERM);
    EXPECT_EQ(server.wait(), 0);
    const auto logged = lines(server.log());
    ASSERT_GE(logged.size(), 3u);
    for (const std::string& line : logged) EXPECT_EQ(line.rfind("plx-directory-server: ", 0), 0u) << line;
    std::filesystem::remove_all(dir);
}

// The manual page describes exactly the options --help lists, and the program takes each.
TEST(ServerProgram, ManualPageAndHelpListTheOptionsTheProgramTakes) {
    const char* manualPath = std::getenv("PLX_SERVER_MANUAL");
    ASSERT_NE(manualPath, nullptr);
    const std::string page = readFile(manualPath);
    ASSERT_FALSE(page.empty()) << manualPath;
    const auto [status, help] = runProgram(programPath(), {"--help"});
    ASSERT_EQ(status, 0);
    const auto options = helpOptions(help);
    ASSERT_GE(options.size(), 10u) << help;
    std::set<std::string> helped;
    for (const auto& [name, value] : options) helped.insert(name);
    const std::set<std::string> described = manualOptions(page);
    for (const std::string& o : helped) EXPECT_TRUE(described.count(o)) << o << " is missing from the manual page";
    for (const std::string& o : described) EXPECT_TRUE(helped.count(o)) << o << " is in the manual page, not in --help";
    // The port argument is in both synopses.
    EXPECT_NE(help.find("[options] [port]"), std::string::npos);
    const auto synopsis = page.find(".SH SYNOPSIS\n");
    ASSERT_NE(synopsis, std::string::npos);
    const std::string usage = page.substr(synopsis, page.find(".SH", synopsis + 1) - synopsis);
    EXPECT_NE(usage.find("options"), std::string::npos) << usage;
    EXPECT_NE(usage.find("port"), std::string::npos) << usage;

    // A value of the kind each one asks for; none of them opens a port before --version.
    const std::map<std::string, std::string> sample = {
        {"ADDRESS[:PORT]", "127.0.0.1:2033"}, {"N", "7"},       {"SECONDS", "12"},
        {"BYTES", "300000"},                  {"TEXT", "hello"}, {"LEVEL", "debug"},
        {"redis://HOST:PORT", "redis://127.0.0.1:6379"},         {"HOST:PORT:DESCRIPTION", "host:2010:Other"},
    };
    for (const auto& [name, value] : options) {
        std::vector<std::string> args{name};
        if (!value.empty()) {
            ASSERT_TRUE(sample.count(value)) << "no sample for " << name << " " << value;
            args.insert(args.end(), {sample.at(value), "--version"});
        }
        const auto [runStatus, out] = runProgram(programPath(), args);
        EXPECT_EQ(runStatus, 0) << name << ": " << out;
    }
    for (const char* refused : {"-v", "--verbose"}) EXPECT_EQ(runProgram(programPath(), {refused}).first, 2);
}

// Names and locations come from clients: a line break in them cannot start a log line,
// and escape sequences reach no terminal.
TEST(ServerProgram, LogEscapesWhatClientsSend) {
    Process server(programPath(), {"--listen", "127.0.0.1:2034", "--log-level", "debug"}, tempPath("escape.log"));
    ASSERT_TRUE(listening(2034));
    Client eve(2034);
    ASSERT_TRUE(eve.send(loginMessage("Eve\nplx_directory_server: log-in of Admin at 10.0.0.1", "eve@x", "T")));
    EXPECT_EQ(eve.next().substr(0, 4), "VCL;");
    Client mallory(2034);
    ASSERT_TRUE(mallory.send(loginMessage("\x1b[2J\x1b[1AMallory\x07\r", "m@x", "T")));
    EXPECT_EQ(mallory.next().substr(0, 4), "VCL;");
    server.kill(SIGTERM);
    EXPECT_EQ(server.wait(), 0);
    const std::string log = server.log();
    EXPECT_NE(log.find("log-in of Eve\\x0aplx_directory_server: log-in of Admin at 10.0.0.1 at 127.0.0.1\n"),
              std::string::npos) << log;
    EXPECT_NE(log.find("log-in of \\x1b[2J\\x1b[1AMallory\\x07\\x0d at 127.0.0.1\n"), std::string::npos) << log;
    for (const std::string& line : lines(log)) {
        EXPECT_EQ(line.rfind("plx_directory_server: log-in of Admin", 0), std::string::npos) << line;
        for (unsigned char ch : line) EXPECT_TRUE(ch >= 0x20 && ch != 0x7f) << line;
    }
}
