// The program's command line: --help and --version answer, Qt's own options pass through
// to QApplication, anything else is refused with exit status 2.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plx {
namespace {

// Feeds lists of arguments to the command-line reader and checks what comes back: a normal start,
// an answer on stdout, or a refusal on stderr with its exit status. The table rows hold only what
// a user would type, and read adds the program name before it calls readCommandLine. One loop
// judges all the rows, and which checks apply depends on whether the row lets the program run. The
// help text has a second, smaller test for the words it must contain.
struct Case {
    std::vector<std::string> args;  // without argv[0]
    bool run;
    int exitCode;
    std::string outStart;  // what stdout begins with
    std::string errHas;    // what stderr contains
};

// The name goes in as element 0 because the list has the layout of argv. The '--bogus' row expects
// the same name at the start of its refusal.
CommandLine read(const std::vector<std::string>& args) {
    std::vector<std::string> all{"parlix20"};
    all.insert(all.end(), args.begin(), args.end());
    return readCommandLine(all);
}

TEST(CommandLine, AnswersRefusesOrRuns) {
    const std::vector<Case> cases = {
        {{}, true, 0, "", ""},
        {{"--version"}, false, 0, "Parlix 2.0\n", ""},
        {{"-v"}, false, 0, "Parlix 2.0\n", ""},
        {{"--help"}, false, 0, "Usage: parlix [options]\n", ""},
        {{"-h"}, false, 0, "Usage: parlix [options]\n", ""},
        {{"--version", "--help"}, false, 0, "Usage:", ""},
        // Qt's options, with one dash or two, keep their values away from our check.
        {{"-platform", "offscreen"}, true, 0, "", ""},
        {{"--platform", "offscreen"}, true, 0, "", ""},
        {{"-platform", "offscreen", "--version"}, false, 0, "Parlix 2.0\n", ""},
        {{"-display", ":1", "-style", "Fusion", "-reverse"}, true, 0, "", ""},
        {{"-style=Fusion", "-qwindowgeometry", "200x100+0+0", "-qwindowtitle", "--help"}, true, 0, "", ""},
        {{"-stylesheet", "a.qss", "-name", "p", "-sync"}, true, 0, "", ""},
        // Refused: unknown options, stray arguments, a Qt option without its value.
        {{"--bogus"}, false, 2, "", "parlix20: unknown option '--bogus'\n"},
        {{"-x"}, false, 2, "", "unknown option '-x'"},
        {{"--help", "--bogus"}, false, 2, "", "unknown option '--bogus'"},
        {{"host.example.org"}, false, 2, "", "unexpected argument 'host.example.org'"},
        {{"-"}, false, 2, "", "unexpected argument '-'"},
        {{"-platform"}, false, 2, "", "option '-platform' needs a value"},
        {{"--platformx", "offscreen"}, false, 2, "", "unknown option '--platformx'"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        // The loop body is shared by all rows, so only this trace tells which arguments a failure
        // belongs to.
        SCOPED_TRACE("args: " + shown);
        const CommandLine got = read(c.args);
        EXPECT_EQ(got.run, c.run);
        // A normal start prints nothing here, and the texts and exit code of the row have no
        // further use.
        if (got.run) {
            EXPECT_TRUE(got.out.empty());
            EXPECT_TRUE(got.err.empty());
            continue;
        }
        EXPECT_EQ(got.exitCode, c.exitCode);
        // Searching backwards from position 0 can only match at position 0, which makes this a
        // test of how the output begins. An empty outStart matches any output, so the refusals
        // check separately that stdout is empty.
        EXPECT_EQ(got.out.rfind(c.outStart, 0), 0u) << got.out;
        if (c.exitCode == 0) {
            EXPECT_FALSE(got.out.empty());
            EXPECT_TRUE(got.err.empty()) << got.err;
        } else {
            EXPECT_TRUE(got.out.empty()) << got.out;
            EXPECT_NE(got.err.find(c.errHas), std::string::npos) << got.err;
            EXPECT_NE(got.err.find("--help"), std::string::npos) << "the refusal points at the help";
        }
    }
}

TEST(CommandLine, HelpNamesEveryOptionAndTheWorkingDirectory) {
    const std::string help = helpText();
    for (const char* word : {"--help", "--version", "-platform", "~/.local/share/parlix", "plx.ini"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace plx
