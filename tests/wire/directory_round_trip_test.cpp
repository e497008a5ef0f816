// Every directory message from the builder of one side through the reading of the other:
// the program's requests as the server cuts and handles them, the server's replies as the
// program parses them.
#include "core/version.h"
#include "directory/directory_messages.h"
#include "directory_server/message_cutter.h"
#include "directory_server/user_registry.h"
#include "wire/directory_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace plx;
using Kind = dir::ServerMessage::Kind;

namespace {

constexpr int kOwnPort = 2010;
const std::string kOwnHost = "dir.example";

// The bytes of one side cut at "<ET>" as the other side receives them.
std::vector<std::string> cut(const std::string& bytes) {
    dirsrv::MessageCutter cutter;
    std::vector<std::string> messages;
    EXPECT_TRUE(cutter.feed(bytes, [&](std::string_view m) {
        messages.emplace_back(m);
        return true;
    }));
    EXPECT_EQ(cutter.pending(), 0u) << "bytes after the last terminator: " << bytes;
    return messages;
}

struct Server {
    dirsrv::UserRegistry registry;
    Server() {
        registry.setNotice("Hello; and welcome");
        registry.addPeerServer({"backup.example", 2011, "Backup"});
    }
    // What the server answers to one request, each reply parsed by the program.
    std::vector<dir::ServerMessage> ask(int id, const std::string& peer, const std::string& request) {
        const std::vector<std::string> messages = cut(request);
        EXPECT_EQ(messages.size(), 1u) << request;
        std::vector<dir::ServerMessage> out;
        for (const std::string& m : messages) {
            for (const dirsrv::Reply& r : registry.handle(id, peer, m, kOwnHost, kOwnPort)) {
                for (const std::string& reply : cut(r.text())) out.push_back(dir::parseServerMessage(reply));
            }
        }
        return out;
    }
};

void expectServerList(const dir::ServerMessage& m) {
    ASSERT_EQ(m.kind, Kind::DirectoryList);
    ASSERT_EQ(m.directories.size(), 2u);
    EXPECT_EQ(dir::directoryLine(m.directories[0]), "dir.example:2010  (Primary)");
    EXPECT_EQ(dir::directoryLine(m.directories[1]), "backup.example:2011  (Backup)");
}

}  // namespace

TEST(DirectoryRoundTrip, LoginIsReadAsSentAndAnsweredWithTheServerList) {
    struct Case {
        const char* name;
        const char* email;
        const char* location;
        const char* comment;
        bool listed;
        const char* storedEmail;
    } cases[] = {
        {"Ann", "ann@example.org", "Boston", "", true, "ann@example.org"},
        {"Bob", "  bob@example.org ", "Paris", "on holiday", false, "bob@example.org"},
        {"", "", "", "", true, ""},
        {"Cy Young", "cy@example.org", "New York", "a b c", true, "cy@example.org"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Server server;
        const auto replies = server.ask(7, "10.0.0.7", dir::loginMessage(c.name, c.email, c.location, c.comment, c.listed));
        ASSERT_EQ(replies.size(), 1u);
        expectServerList(replies[0]);
        const dirsrv::User* u = server.registry.user(7);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->name, c.name);
        EXPECT_EQ(u->email, c.storedEmail);
        EXPECT_EQ(u->location, c.location);
        EXPECT_EQ(u->comment, c.comment);
        EXPECT_EQ(u->listed, c.listed);
        EXPECT_EQ(u->address, "10.0.0.7");
    }
}

TEST(DirectoryRoundTrip, LoginKeepsTheVersionLabelInItsPlace) {
    const std::string request = dir::loginMessage("Ann", "a@b", "Boston", "", true);
    const auto messages = cut(request);
    ASSERT_EQ(messages.size(), 1u);
    const auto login = wire::readLogin(messages[0]);
    ASSERT_TRUE(login.has_value());
    EXPECT_EQ(login->version, kVersionLabel);
}

TEST(DirectoryRoundTrip, NoticeRequestGetsTheNoticeUpToItsFirstSeparator) {
    Server server;
    const auto replies = server.ask(1, "10.0.0.1", dir::noticeRequest());
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].kind, Kind::Notice);
    EXPECT_EQ(replies[0].text, "Hello");
}

TEST(DirectoryRoundTrip, UserListRequestGetsTheListedUsersNewestFirst) {
    Server server;
    std::int64_t clock = 100;
    server.registry.setClock([&] { return clock++; });
    server.ask(1, "10.0.0.1", dir::loginMessage("Ann", "ann@x", "Boston", "hi", true));
    server.ask(2, "10.0.0.2", dir::loginMessage("Bob", "bob@x", "Paris", "", false));
    server.ask(3, "10.0.0.3", dir::loginMessage("Cy", "cy@x", "Rome", "bye", true));

    const auto replies = server.ask(1, "10.0.0.1", dir::userListRequest());
    ASSERT_EQ(replies.size(), 1u);
    const dir::ServerMessage& list = replies[0];
    ASSERT_EQ(list.kind, Kind::UserList);
    EXPECT_EQ(list.online, 3);
    EXPECT_EQ(list.listed, 2);
    ASSERT_EQ(list.users.size(), 2u);
    const UserEntry expected[] = {{"Cy", "Rome", "10.0.0.3", "bye"}, {"Ann", "Boston", "10.0.0.1", "hi"}};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(list.users[i].name, expected[i].name) << i;
        EXPECT_EQ(list.users[i].location, expected[i].location) << i;
        EXPECT_EQ(list.users[i].address, expected[i].address) << i;
        EXPECT_EQ(list.users[i].comment, expected[i].comment) << i;
    }
}

TEST(DirectoryRoundTrip, EmailLookupFindsTheUserOrTheUnknownAddress) {
    Server server;
    server.ask(1, "10.0.0.1", dir::loginMessage("Ann", "Ann@Example.org", "Boston", "", false));
    struct Case {
        const char* asked;
        const char* name;
        const char* location;
        const char* address;
    } cases[] = {
        {"ann@example.org", "Ann", "Boston", "10.0.0.1"},
        {"  ANN@example.org  ", "Ann", "Boston", "10.0.0.1"},
        {"nobody@example.org", "", "", "0.0.0.0"},
        {"", "", "", "0.0.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        const auto replies = server.ask(2, "10.0.0.2", dir::emailLookup(c.asked));
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].kind, Kind::EmailAnswer);
        EXPECT_EQ(replies[0].name, c.name);
        EXPECT_EQ(replies[0].location, c.location);
        EXPECT_EQ(replies[0].address, c.address);
    }
}

TEST(DirectoryRoundTrip, TextRepliesAreReadAsNoticeOrRefusal) {
    struct Case {
        std::string_view code;
        Kind kind;
    } cases[] = {{wire::kNotice, Kind::Notice}, {wire::kServerMessage, Kind::Notice}, {wire::kRefusal, Kind::Refusal}};
    for (const Case& c : cases) {
        const auto messages = cut(wire::textReply(c.code, "Try again later."));
        ASSERT_EQ(messages.size(), 1u);
        const dir::ServerMessage m = dir::parseServerMessage(messages[0]);
        EXPECT_EQ(m.kind, c.kind) << c.code;
        EXPECT_EQ(m.text, "Try again later.") << c.code;
    }
}

TEST(DirectoryRoundTrip, ShortLoginIsNotReadAsOne) {
    for (const char* text : {"LGN;Eve;e@x;", "LGN;a;b;c;d;1;2.0;YES", "INT;a;b;c;d;1;2.0;YES;YES;"})
        EXPECT_FALSE(wire::readLogin(text).has_value()) << text;
}
