// The shared directory's events and user text: what one instance publishes is read back
// by the others as the same event.
#include "wire/shared_directory_format.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace plx::wire;

TEST(SharedDirectoryFormat, EventsAreReadBackAsBuilt) {
    struct Case {
        std::string payload;
        char kind;
        std::optional<int> id;
        std::optional<std::string> user;
    } cases[] = {
        {publishedEvent("a1b2"), kPublishedEvent, std::nullopt, std::nullopt},
        {stoppedEvent("a1b2"), kStoppedEvent, std::nullopt, std::nullopt},
        {userRemovedEvent("a1b2", 17), kUserRemovedEvent, 17, std::nullopt},
        {userPutEvent("a1b2", 999999999, "5|1|3:Ann"), kUserPutEvent, 999999999, "5|1|3:Ann"},
        {userPutEvent("a1b2", 3, "x\ny"), kUserPutEvent, 3, "x\ny"},  // the user text may hold line breaks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        const auto event = readSharedEvent(c.payload);
        ASSERT_TRUE(event.has_value());
        EXPECT_EQ(event->kind, c.kind);
        EXPECT_EQ(event->instance, "a1b2");
        EXPECT_EQ(event->id, c.id);
        ASSERT_EQ(event->user.has_value(), c.user.has_value());
        if (c.user) {
            EXPECT_EQ(*event->user, *c.user);
        }
    }
}

TEST(SharedDirectoryFormat, MalformedEventsGiveNoUser) {
    EXPECT_FALSE(readSharedEvent("").has_value());
    EXPECT_FALSE(readSharedEvent("+").has_value());
    struct Case {
        const char* payload;
        bool hasId;
    } cases[] = {{"-a\n", false}, {"-a\nx1", false}, {"+a\n1234567890\nu", false}, {"+a\n-1\nu", false}, {"-a\n42", true}};
    for (const Case& c : cases) {
        const auto event = readSharedEvent(c.payload);
        ASSERT_TRUE(event.has_value()) << c.payload;
        EXPECT_EQ(event->instance, "a") << c.payload;
        EXPECT_EQ(event->id.has_value(), c.hasId) << c.payload;
    }
}

TEST(SharedDirectoryFormat, UserIds) {
    struct Case {
        const char* text;
        std::optional<int> id;
    } cases[] = {{"0", 0}, {"007", 7}, {"123456789", 123456789}, {"", std::nullopt}, {"1234567890", std::nullopt},
                 {"12a", std::nullopt}, {" 1", std::nullopt}, {"+1", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(readUserId(c.text), c.id) << c.text;
}

TEST(SharedDirectoryFormat, UserTextRoundTrip) {
    const SharedUser u{"A;n\nn", "ann@example.org", "<ET>", "", "10.0.0.1", true, -12};
    const std::string text = encodeUser(u);
    EXPECT_EQ(text, "-12|1|5:A;n\nn15:ann@example.org4:<ET>0:8:10.0.0.1");
    SharedUser back;
    ASSERT_TRUE(decodeUser(text, back));
    EXPECT_EQ(back.name, u.name);
    EXPECT_EQ(back.email, u.email);
    EXPECT_EQ(back.location, u.location);
    EXPECT_EQ(back.comment, u.comment);
    EXPECT_EQ(back.address, u.address);
    EXPECT_EQ(back.listed, u.listed);
    EXPECT_EQ(back.stamp, u.stamp);
}
