// What the server writes into its log of text that came from outside: control characters
// and broken UTF-8 escaped, everything else as it came.
#include "directory_server/server_log.h"

#include <gtest/gtest.h>

#include <string>

using namespace plx::dirsrv;

TEST(ServerLog, EscapesControlsAndBrokenUtf8KeepsText) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Ann Smith, Boston", "Ann Smith, Boston"},
        {"", ""},
        {"Eve\nplx-directory-server: log-in of Admin", "Eve\\x0aplx-directory-server: log-in of Admin"},
        {"a\rb\tc", "a\\x0db\\x09c"},
        {"\x1b[2J\x1b]0;owned\x07", "\\x1b[2J\\x1b]0;owned\\x07"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"del\x7f", "del\\x7f"},
        {"back\\x0a", "back\\\\x0a"},                          // a backslash cannot fake an escape
        {"Zo\xc3\xab, K\xc3\xb8" "benhavn \xe2\x82\xac \xf0\x9f\x93\x9e", "Zo\xc3\xab, K\xc3\xb8" "benhavn \xe2\x82\xac \xf0\x9f\x93\x9e"},
        {"\xc2\x9b" "31m", "\\xc2\\x9b31m"},                   // C1 CSI written as UTF-8
        {"\xc2\x85", "\\xc2\\x85"},                            // C1 next line
        {"\xc2\xa0", "\xc2\xa0"},                              // the first character past C1
        {"\x9b" "31m", "\\x9b31m"},                            // a lone C1 byte
        {"\xff\xfe", "\\xff\\xfe"},
        {"\xc0\x8a", "\\xc0\\x8a"},                            // an overlong line feed
        {"\xe0\x80\x8a", "\\xe0\\x80\\x8a"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                   // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},          // past U+10FFFF
        {"cut \xe2\x82", "cut \\xe2\\x82"},                    // a sequence cut short at the end
        {"\xe2\x82\n", "\\xe2\\x82\\x0a"},                     // ... or by a control
    };
    for (const Case& c : cases) EXPECT_EQ(escapeControls(c.in), c.out) << c.in;
}

TEST(ServerLog, NothingComesOutThatATerminalWouldObey) {
    std::string every;
    for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
    for (const std::string& in : {every, every + every.substr(0x80), std::string(3, '\xe2')}) {
        const std::string out = escapeControls(in);
        for (unsigned char ch : out) EXPECT_TRUE(ch >= 0x20 && ch != 0x7f) << static_cast<int>(ch);
        EXPECT_EQ(out.find("\xc2\x80"), std::string::npos);
    }
}
