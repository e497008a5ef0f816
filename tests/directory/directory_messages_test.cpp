// Texts the program sends to a directory server and the parsing of what it sends back.
#include "core/version.h"
#include "wire/wire_format.h"
#include "directory/directory_messages.h"

#include <gtest/gtest.h>

using namespace plx;
using namespace plx::dir;

// Checks message texts without any network: requests are built and compared as whole strings, and
// prepared server lines go through parseServerMessage(), whose result carries a kind and the
// fields that belong to it. Much of the input is deliberately short, shifted or too long, since
// the parser has to turn whatever arrives into a bounded result. The last test holds the list
// parsing against wire::field(), so the two ways of splitting must change together.
TEST(DirectoryMessages, LoginHasNineFieldsInOrder) {
    const std::string m = loginMessage("Ann", "ann@example.org", "Boston", "", true);
    ASSERT_GE(m.size(), 4u);
    EXPECT_EQ(m.substr(m.size() - 4), "<ET>");
    const std::string body = m.substr(0, m.size() - 4);
    // Each field is closed by its own separator, the last one included, so nine fields give nine
    // separators. Field numbers start at 1, hence i + 1 below.
    EXPECT_EQ(wire::separatorCount(body), 9);
    const char* expected[] = {"LGN", "Ann", "ann@example.org", "Boston", "", "1", kVersionLabel, "YES", "YES"};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(wire::field(body, i + 1), expected[i]) << "field " << i + 1;
    EXPECT_EQ(body.back(), ';');
}

TEST(DirectoryMessages, LoginListingFlagNo) {
    const std::string m = loginMessage("Bob", "b@x", "Paris", "hi", false);
    EXPECT_EQ(m, std::string("LGN;Bob;b@x;Paris;hi;1;") + kVersionLabel + ";NO;YES;<ET>");
}

TEST(DirectoryMessages, Requests) {
    EXPECT_EQ(noticeRequest(), "INT<ET>");
    EXPECT_EQ(userListRequest(), "LS1<ET>");
    // Blanks around the address are removed before it is put into the request.
    EXPECT_EQ(emailLookup("  ann@example.org "), "GEM;ann@example.org;<ET>");
}

TEST(DirectoryMessages, LeadingNumber) {
    // Leading blanks are skipped and reading stops at the first character that is no digit, so
    // "2010  (Primary)" gives 2010. Without digits the result is 0, and a number that is too long
    // ends at a value that still fits a long long.
    struct Case {
        const char* text;
        long long value;
    } cases[] = {{"0003", 3}, {"  12x", 12}, {"", 0}, {"abc", 0}, {"-7", -7}, {"2010  (Primary)", 2010},
                 {"99999999999999999999999999", 999999999999999999}};
    for (const auto& c : cases) EXPECT_EQ(leadingNumber(c.text), c.value) << c.text;
}

TEST(DirectoryMessages, NoticesKeepTextUpToFirstSeparator) {
    struct Case {
        const char* message;
        ServerMessage::Kind kind;
        const char* text;
    } cases[] = {
        {"INT;Welcome;", ServerMessage::Kind::Notice, "Welcome"},
        {"MSG;Part one;part two;", ServerMessage::Kind::Notice, "Part one"},
        {"INT;No trailing", ServerMessage::Kind::Notice, "No trailing"},
        {"INT", ServerMessage::Kind::Notice, "INT"},  // no field 2: the last field answers
        {"BSY;Full;", ServerMessage::Kind::Refusal, "Full"},
        {"XYZ;whatever;", ServerMessage::Kind::Unknown, ""},
        {"", ServerMessage::Kind::Unknown, ""},
        {"IN", ServerMessage::Kind::Unknown, ""},
    };
    // The code in front picks the kind. Unknown codes leave the text empty, so "whatever" is not
    // passed on.
    for (const auto& c : cases) {
        const ServerMessage m = parseServerMessage(c.message);
        EXPECT_EQ(m.kind, c.kind) << c.message;
        EXPECT_EQ(m.text, c.text) << c.message;
    }
}

TEST(DirectoryMessages, UserListThreeUsers) {
    const ServerMessage m = parseServerMessage(
        "LS1;0003;0005;Ann;Boston;10.0.0.1;hello;Bob;Paris;10.0.0.2;;Cy;Rome;10.0.0.3;bye;");
    ASSERT_EQ(m.kind, ServerMessage::Kind::UserList);
    EXPECT_EQ(m.online, 3);
    EXPECT_EQ(m.listed, 5);
    // Twelve fields after the counts make three groups of four. Bob's empty comment still counts
    // as a field, which keeps Cy's name in the right place.
    ASSERT_EQ(m.users.size(), 3u);
    EXPECT_EQ(m.users[0].name, "Ann");
    EXPECT_EQ(m.users[0].location, "Boston");
    EXPECT_EQ(m.users[0].address, "10.0.0.1");
    EXPECT_EQ(m.users[0].comment, "hello");
    EXPECT_EQ(m.users[1].comment, "");
    EXPECT_EQ(m.users[2].name, "Cy");
    EXPECT_EQ(m.users[2].comment, "bye");
}

TEST(DirectoryMessages, UserListEdges) {
    // Empty list, a short header, and counts not four wide (rows shift but nothing breaks).
    EXPECT_TRUE(parseServerMessage("LS1;0000;0000;").users.empty());
    EXPECT_TRUE(parseServerMessage("LS1").users.empty());
    EXPECT_TRUE(parseServerMessage("LS1;3;").users.empty());
    // Groups start at character 14, the length of "LS1;0003;0005;". Here the header has only 8, so
    // "Ann;" and "Bo" are skipped as well and the first name begins at "ston". The counts are read
    // by field and stay correct.
    const ServerMessage shifted = parseServerMessage("LS1;3;5;Ann;Boston;10.0.0.1;c;");
    EXPECT_EQ(shifted.online, 3);
    EXPECT_EQ(shifted.listed, 5);
    ASSERT_EQ(shifted.users.size(), 1u);
    EXPECT_EQ(shifted.users[0].name, "ston");  // the first group starts inside "Boston"
}

TEST(DirectoryMessages, UserListBoundedToTable) {
    std::string m = "LS1;1500;1500;";
    for (int i = 0; i < 1500; ++i) m += "u" + std::to_string(i) + ";loc;10.0.0.1;c;";
    const ServerMessage parsed = parseServerMessage(m);
    ASSERT_EQ(parsed.users.size(), kMaxUsers);
    // Names count from u0, so u999 is the thousandth: the first users are kept and the rest
    // dropped, while the online count stays as sent.
    EXPECT_EQ(parsed.users.back().name, "u999");
    EXPECT_EQ(parsed.online, 1500);
}

TEST(DirectoryMessages, DirectoryListLinesAndBounds) {
    const ServerMessage m = parseServerMessage("VCL;dir.example;2010;Primary;other;2011;Backup;");
    ASSERT_EQ(m.kind, ServerMessage::Kind::DirectoryList);
    ASSERT_EQ(m.directories.size(), 2u);
    EXPECT_EQ(directoryLine(m.directories[0]), "dir.example:2010  (Primary)");
    EXPECT_EQ(directoryLine(m.directories[1]), "other:2011  (Backup)");

    std::string many = "VCL;";
    for (int i = 0; i < 30; ++i) many += "h" + std::to_string(i) + ";2010;d;";
    // Thirty servers are sent, and the list stops at its limit.
    EXPECT_EQ(parseServerMessage(many).directories.size(), kMaxDirectories);
    // A port that is no 16-bit number is skipped, not wrapped; high ports stay whole.
    const ServerMessage bad = parseServerMessage("VCL;h;99999;d;k;2010;e;m;-1;f;n;40000;g;");
    // Four groups go in. 99999 is above 65535 and -1 is below zero, so h and m are left out; k and
    // n move up to places 0 and 1. 40000 fits because the limit is the unsigned one.
    ASSERT_EQ(bad.directories.size(), 2u);
    EXPECT_EQ(bad.directories[0].host, "k");
    EXPECT_EQ(directoryLine(bad.directories[1]), "n:40000  (g)");
}

TEST(DirectoryMessages, EmailAnswerFields) {
    const ServerMessage m = parseServerMessage("GER;ann@example.org;Ann;Boston;10.0.0.1;");
    ASSERT_EQ(m.kind, ServerMessage::Kind::EmailAnswer);
    EXPECT_EQ(m.name, "Ann");
    EXPECT_EQ(m.location, "Boston");
    EXPECT_EQ(m.address, "10.0.0.1");
    EXPECT_EQ(parseServerMessage("GER;x;;;0.0.0.0;").address, "0.0.0.0");
}

// The one-pass field reading of the lists must agree with the shared field extraction.
TEST(DirectoryMessages, ListFieldsAgreeWithFieldExtraction) {
    // Cut-off groups, runs of empty fields and a missing last separator are where two ways of
    // splitting could differ.
    const char* lists[] = {"LS1;0002;0002;a;b;c;d;e;f;g;h;", "LS1;0002;0002;a;b;c;d;e;f", "LS1;0001;0001;a;;;",
                           "LS1;0001;0001;;;;;;;;;;", "LS1;0002;0002;a;b"};
    for (const char* text : lists) {
        // Drops the 14 characters of code and counts, so field 1 of the rest is the first user's
        // name.
        const std::string list = std::string(text).substr(14);
        const ServerMessage m = parseServerMessage(text);
        for (std::size_t i = 0; i < m.users.size(); ++i) {
            // User 0 starts at field 1 and user 1 at field 5, as each takes four fields.
            const int k = static_cast<int>(i) * 4 + 1;
            EXPECT_EQ(m.users[i].name, wire::field(list, k)) << text;
            EXPECT_EQ(m.users[i].location, wire::field(list, k + 1)) << text;
            EXPECT_EQ(m.users[i].address, wire::field(list, k + 2)) << text;
            EXPECT_EQ(m.users[i].comment, wire::field(list, k + 3)) << text;
        }
    }
}
