// The directory server's message handling without I/O: the user list and its limits, the
// e-mail index, users of other instances, their encoding, and the cutting at "<ET>".
#include "directory_server/message_cutter.h"
#include "directory_server/shared_directory.h"
#include "directory_server/user_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace plx::dirsrv;

namespace {

// Builds a log-in as the registry receives it, already cut out of the stream, so there is no
// "<ET>" at the end. The values are joined without escaping: a ';' in an argument would shift the
// fields after it.
std::string login(const std::string& name, const std::string& email, const std::string& location, bool listed,
                  const std::string& comment = "") {
    return "LGN;" + name + ";" + email + ";" + location + ";" + comment + ";1;2.0;" + (listed ? "YES" : "NO") + ";YES;";
}

// The two counts stay text, so that the tests can check their leading zeros too.
struct ParsedList {
    std::string online, listed;
    std::vector<std::vector<std::string>> groups;  // name, location, address, comment
};

// Reads a list reply the way the program does: counts at fixed places, then groups of four.
ParsedList parseList(const std::string& reply) {
    ParsedList p;
    EXPECT_EQ(reply.substr(0, 4), "LS1;");
    EXPECT_EQ(reply.substr(reply.size() - 4), "<ET>");
    // "LS1;" fills places 0 to 3, the online count 4 to 7, a ';' 8, the listed count 9 to 12 and a
    // ';' 13. The groups start at 14, and the last four characters are the marker.
    p.online = reply.substr(4, 4);
    p.listed = reply.substr(9, 4);
    std::string rest = reply.substr(14, reply.size() - 14 - 4);
    std::vector<std::string> fields;
    for (std::size_t at; (at = rest.find(';')) != std::string::npos; rest.erase(0, at + 1)) fields.push_back(rest.substr(0, at));
    EXPECT_TRUE(rest.empty());
    EXPECT_EQ(fields.size() % 4, 0u);
    for (std::size_t i = 0; i + 3 < fields.size(); i += 4) p.groups.push_back({fields.begin() + i, fields.begin() + i + 4});
    return p;
}

struct Fixture {
    UserRegistry registry;
    std::int64_t clock = 1000;
    explicit Fixture(std::size_t limit = kDefaultListLimit) : registry(limit) {
        // The lambda reads the clock through this, so a copy of the fixture would still use the
        // first one's clock.
        registry.setClock([this] { return clock; });  // same instant for all: order must still hold
    }
    std::vector<Reply> send(int id, const std::string& message) {
        // Connections 250 apart get the same address: 1 and 251 are both 10.0.0.1. The address
        // therefore does not tell users apart, the id does.
        return registry.handle(id, "10.0.0." + std::to_string(id % 250), message, "10.0.0.254", 2010);
    }
};

}  // namespace

TEST(UserList, ThousandUsersWithLongFieldsFitInOnePieceWithTrueCounts) {
    Fixture f;
    const std::string longText(kMaxFieldLength + 50, 'x');  // cut to the field bound
    for (int id = 1; id <= 1000; ++id) {
        // The id stands at the front of the name, so it survives the cut and still shows whose
        // group it is.
        f.send(id, login(std::to_string(id) + longText, "e" + std::to_string(id) + "@x", longText, true, longText));
    }
    const std::string list = f.registry.userList();
    EXPECT_LT(list.size(), kMaxReply);  // with its terminator
    const ParsedList p = parseList(list);
    EXPECT_EQ(p.online, "1000");
    // Both checks must stop the test: the lines below read groups 0 and 1, and a list of all 1000
    // would not show that the body can be shorter than the online count.
    ASSERT_GT(p.groups.size(), 40u);
    ASSERT_LT(p.groups.size(), 1000u);
    // Pads the number of groups actually found to four places: 57 groups would have to be
    // announced as "0057".
    EXPECT_EQ(p.listed, std::to_string(p.groups.size()).insert(0, 4 - std::to_string(p.groups.size()).size(), '0'));
    // Newest log-in first, every group whole.
    EXPECT_EQ(p.groups.front()[0].substr(0, 4), "1000");
    EXPECT_EQ(p.groups[1][0].substr(0, 3), "999");
    for (const auto& g : p.groups) EXPECT_EQ(g[0].size(), kMaxFieldLength);
}

// The limit bounds the groups and the second count, never the online count. Five listed users with
// a limit of 3 give 0005 and 0003, and the oldest two are left out.
TEST(UserList, LimitCountsAndOrder) {
    struct Case {
        std::size_t limit;
        int listed, unlisted;
        std::string online, shown;
        std::vector<std::string> names;
    } cases[] = {
        {3, 5, 0, "0005", "0003", {"u5", "u4", "u3"}},
        {1000, 2, 3, "0005", "0002", {"u2", "u1"}},
        {0, 2, 0, "0002", "0000", {}},
        {1000, 0, 0, "0000", "0000", {}},
    };
    for (const Case& c : cases) {
        Fixture f(c.limit);
        int id = 1;
        // All these users share one e-mail address and still count separately, because each has a
        // connection of its own.
        for (int i = 1; i <= c.listed; ++i) f.send(id++, login("u" + std::to_string(i), "u@x", "L", true));
        // The hidden users log in last, so they would head the list if they were shown at all.
        for (int i = 1; i <= c.unlisted; ++i) f.send(id++, login("hidden", "h@x", "L", false));
        const ParsedList p = parseList(f.registry.userList());
        EXPECT_EQ(p.online, c.online) << c.limit;
        EXPECT_EQ(p.listed, c.shown) << c.limit;
        std::vector<std::string> names;
        for (const auto& g : p.groups) names.push_back(g[0]);
        EXPECT_EQ(names, c.names) << c.limit;
    }
}

TEST(UserList, CountsStayFourCharactersWide) {
    Fixture f(10);
    // Only the first 20 are listed, and the limit of 10 halves that. The online count stops at
    // 9999, since a fifth digit would push the second count off its fixed place.
    for (int id = 1; id <= 10050; ++id) f.send(id, login("u", "u@x", "L", id <= 20));
    const ParsedList p = parseList(f.registry.userList());
    EXPECT_EQ(p.online, "9999");
    EXPECT_EQ(p.listed, "0010");
    EXPECT_EQ(p.groups.size(), 10u);
}

TEST(UserList, RenderedOncePerChangeOfTheListedSet) {
    Fixture f;
    f.send(1, login("Ann", "a@x", "Boston", true));
    for (int i = 0; i < 5; ++i) f.send(1, "LS1");
    EXPECT_EQ(f.registry.renders(), 1u);
    // An unlisted user changes only the head.
    f.send(2, login("Bob", "b@x", "Paris", false));
    const std::vector<Reply> replies = f.send(1, "LS1");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].text(), "LS1;0002;0001;Ann;Boston;10.0.0.1;;<ET>");
    EXPECT_EQ(f.registry.renders(), 1u);
    // Replies share one rendered body.
    EXPECT_EQ(f.send(1, "LS1")[0].body.get(), replies[0].body.get());
    f.send(3, login("Cy", "c@x", "Rome", true));
    EXPECT_EQ(parseList(f.send(1, "LS1")[0].text()).groups.size(), 2u);
    f.registry.disconnected(3);
    EXPECT_EQ(f.send(1, "LS1")[0].text(), "LS1;0002;0001;Ann;Boston;10.0.0.1;;<ET>");
    // One rendering for Ann, one for Cy arriving and one for Cy leaving; Bob's unlisted log-in and
    // the repeated requests added none.
    EXPECT_EQ(f.registry.renders(), 3u);
    // Logging in again with other details replaces the entry and puts it first.
    f.send(2, login("Bob", "b@x", "Paris", true));
    f.send(1, login("Ann", "a@x", "Berlin", true));
    EXPECT_EQ(f.send(1, "LS1")[0].text(), "LS1;0002;0002;Ann;Berlin;10.0.0.1;;Bob;Paris;10.0.0.2;;<ET>");
}

// A hit answers with name, location and address, a miss with two empty fields and 0.0.0.0. The
// requested address comes back without its outer blanks but in the case it was typed.
TEST(LookUp, FindsLocalAndRemoteUsersByAddressInAnyCase) {
    Fixture f;
    f.send(1, login("Ann", "Ann@Example.org", "Boston", false));
    const UserRegistry::Origin other = f.registry.origin("instance-b");
    EXPECT_EQ(f.registry.origin("instance-b"), other);
    User bob{"Bob", "bob@example.org", "Paris", "", "10.9.9.9", true, 5};
    f.registry.putRemote(other, 1, bob);  // same connection number as Ann, other origin
    struct Case {
        std::string request, answer;
    } cases[] = {
        {"GEM;ann@example.org;", "GER;ann@example.org;Ann;Boston;10.0.0.1;<ET>"},
        {"GEM; BOB@example.org ;", "GER;BOB@example.org;Bob;Paris;10.9.9.9;<ET>"},
        {"GEM;nobody@example.org;", "GER;nobody@example.org;;;0.0.0.0;<ET>"},
        {"GEM;;", "GER;;;;0.0.0.0;<ET>"},
        {"GEM", "GER;GEM;;;0.0.0.0;<ET>"},
    };
    for (const Case& c : cases) EXPECT_EQ(f.send(1, c.request)[0].text(), c.answer) << c.request;
    EXPECT_EQ(f.registry.online(), 2u);
    EXPECT_EQ(f.registry.localOnline(), 1u);
    // Ann logged in unlisted, so the first group is Bob: users of other instances appear in the
    // list as well.
    EXPECT_EQ(parseList(f.registry.userList()).groups.at(0)[0], "Bob");

    // A published user that no client could have sent is not taken.
    f.registry.putRemote(other, 2, User{"Eve;x", "eve@example.org", "L", "", "10.9.9.8", true, 6});
    f.registry.putRemote(other, 3, User{"Eve", "eve@example.org", "L<ET>", "", "10.9.9.8", true, 6});
    EXPECT_EQ(f.send(1, "GEM;eve@example.org;")[0].text(), "GER;eve@example.org;;;0.0.0.0;<ET>");
    EXPECT_EQ(f.registry.online(), 2u);

    // Removes the users of that origin only; Ann, who is local, stays until her connection ends.
    f.registry.clearOrigin(other);
    EXPECT_EQ(f.send(1, "GEM;bob@example.org;")[0].text(), "GER;bob@example.org;;;0.0.0.0;<ET>");
    f.registry.disconnected(1);
    // Connection 2 never logged in, yet its look-up is answered.
    EXPECT_EQ(f.send(2, "GEM;ann@example.org;")[0].text(), "GER;ann@example.org;;;0.0.0.0;<ET>");
}

TEST(LookUp, LocalChangesAreReported) {
    Fixture f;
    std::vector<std::pair<int, std::string>> seen;
    // A null user means that the connection's user has gone; it is noted as "-".
    f.registry.onLocalChange = [&](int id, const User* u) { seen.emplace_back(id, u ? u->name : "-"); };
    f.send(4, login("Ann", "a@x", "B", true));
    // The malformed log-in neither reports anything nor removes Ann, whose departure is still
    // reported afterwards.
    f.send(4, "LGN;too;few;");  // not a log-in
    f.registry.disconnected(4);
    f.registry.disconnected(5);  // never logged in
    EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{{4, "Ann"}, {4, "-"}}));
}

TEST(SharedEncoding, RoundTripsAnyBytesAndRejectsDamage) {
    // The length 9 is needed because the name holds a zero byte, where a plain literal would end.
    // The name also holds '|' and ':', which the encoding itself uses.
    User u{std::string("A;n\n|n:\0x", 9), "a@x", std::string(kMaxFieldLength, 'L'), "", "::1", true, 1234567890123};
    User back;
    ASSERT_TRUE(decodeUser(encodeUser(u), back));
    EXPECT_EQ(back.name, u.name);
    EXPECT_EQ(back.location, u.location);
    EXPECT_EQ(back.address, "::1");
    EXPECT_EQ(back.stamp, u.stamp);
    EXPECT_TRUE(back.listed);
    const std::string good = encodeUser(u);
    // Damage of several kinds: nothing at all, missing fields, one byte too few or too many, a
    // length beyond the end, a stamp that is no number, and a negative length.
    for (const std::string& bad : {std::string(), std::string("12|1|"), good.substr(0, good.size() - 1), good + "x",
                                   std::string("1|1|99999:a0:0:0:0:"), std::string("x|1|0:0:0:0:0:"),
                                   std::string("1|1|-1:0:0:0:0:")}) {
        User out;
        EXPECT_FALSE(decodeUser(bad, out)) << bad;
    }
}

TEST(MessageCutter, CutsAtTheMarkerWhereverTheReadsSplit) {
    const std::string stream = "INT<ET>LS1<ET><ET>GEM;a@b;<ET>tail";
    const std::vector<std::string> wanted = {"INT", "LS1", "", "GEM;a@b;"};
    // The marker has four characters, so the small sizes split it at different places; with 1 it
    // takes four reads. 100 exceeds the whole stream and delivers it in one read.
    for (std::size_t chunk : {1u, 2u, 3u, 4u, 5u, 7u, 100u}) {
        MessageCutter cutter;
        std::vector<std::string> got;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            EXPECT_TRUE(cutter.feed(std::string_view(stream).substr(at, chunk), [&](std::string_view m) {
                got.emplace_back(m);
                return true;
            }));
        }
        EXPECT_EQ(got, wanted) << chunk;
        // "tail" has no marker yet, so its four bytes wait in the cutter. The empty message
        // between two markers is delivered like the others.
        EXPECT_EQ(cutter.pending(), 4u);
    }
}

TEST(MessageCutter, RefusesAnEndlessMessageAndStopsWhenAsked) {
    MessageCutter cutter;
    auto ignore = [](std::string_view) { return true; };
    // Exactly kMaxReply bytes without a marker are still accepted; the next byte is refused.
    EXPECT_TRUE(cutter.feed(std::string(kMaxReply, 'x'), ignore));
    EXPECT_FALSE(cutter.feed("y", ignore));

    MessageCutter stopping;
    int seen = 0;
    // The callback returns false at the second message, so C is not delivered although it came in
    // the same read.
    stopping.feed("A<ET>B<ET>C<ET>", [&](std::string_view) { return ++seen < 2; });
    EXPECT_EQ(seen, 2);
}

// A missing port becomes 6379, one closing slash is allowed, and an IPv6 host loses its brackets.
TEST(RegistryUrl, HostAndPort) {
    struct Case {
        std::string url;
        bool ok;
        std::string host;
        int port;
    } cases[] = {
        {"redis://127.0.0.1:6390", true, "127.0.0.1", 6390},
        {"redis://cache.example:7000/", true, "cache.example", 7000},
        {"redis://[::1]:6379", true, "::1", 6379},
        {"redis://localhost", true, "localhost", 6379},
        {"redis://:6379", false, "", 0},
        {"redis://host:99999", false, "", 0},
        {"redis://host:12x", false, "", 0},
        {"http://host:6379", false, "", 0},
        {"redis://[::1", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string host;
        int port = 0;
        EXPECT_EQ(parseRegistryUrl(c.url, host, port), c.ok) << c.url;
        // After a refusal only the result counts; the host and port in those rows are not
        // compared.
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.url;
            EXPECT_EQ(port, c.port) << c.url;
        }
    }
}
