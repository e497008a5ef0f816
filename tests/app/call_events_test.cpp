// What the shell does when call control reports a call's start or end, and the user list
// as call control sees it.
#include "app/call_events.h"

#include <gtest/gtest.h>

using namespace plx;

namespace {

struct CallEventsTest : ::testing::Test {
    ProgramState state;
    ProgramCallEvents events{state};
    int callUps = 0;

    CallEventsTest() {
        events.setOnCallUp([this] { ++callUps; });
        state.media.video.fullFrameRequest = false;
        state.media.audio.writePos = 7;
        state.media.audio.readPos = 3;
        state.chat.writeIndex = 4;
        state.chat.readIndex = 2;
    }
};

TEST_F(CallEventsTest, CallUpAsCallerStartsMediaAndChatAfresh) {
    events.callUp(CallSide::Calling);
    EXPECT_TRUE(state.media.video.fullFrameRequest);
    EXPECT_EQ(state.media.audio.writePos, 1);
    EXPECT_EQ(state.media.audio.readPos, 1);
    EXPECT_TRUE(state.chat.empty());
    EXPECT_EQ(state.chat.writeIndex, 1);
    EXPECT_EQ(callUps, 1);
}

TEST_F(CallEventsTest, CallUpAsAnswererKeepsTheChatQueue) {
    events.callUp(CallSide::Answering);
    EXPECT_TRUE(state.media.video.fullFrameRequest);
    EXPECT_EQ(state.media.audio.writePos, 1);
    EXPECT_EQ(state.chat.writeIndex, 4);
    EXPECT_EQ(state.chat.readIndex, 2);
    EXPECT_EQ(callUps, 1);
}

TEST_F(CallEventsTest, WelcomeLineQueuedOnlyWhenWanted) {
    events.callUp(CallSide::Calling);
    EXPECT_TRUE(state.chat.empty()) << "no welcome without SendWelcome";
    state.settings.SendWelcome = true;
    state.settings.WelcomeMsg = "Hello there";
    events.callUp(CallSide::Calling);
    EXPECT_FALSE(state.chat.empty());
    EXPECT_EQ(state.chat.writeIndex, 2);
    EXPECT_EQ(state.chat.front(), "Hello there");
}

TEST_F(CallEventsTest, CallDownEmptiesCountersAndQueues) {
    state.media.counters.bytesSent = 13;
    state.media.counters.bytesReceived = 10;
    state.media.counters.framesSent = 5;
    state.media.counters.framesReceived = 2;
    events.callDown();
    EXPECT_EQ(state.media.counters.bytesSent, 0);
    EXPECT_EQ(state.media.counters.bytesReceived, 0);
    EXPECT_EQ(state.media.counters.framesSent, 0);
    EXPECT_EQ(state.media.counters.framesReceived, 0);
    EXPECT_TRUE(state.chat.empty());
    EXPECT_EQ(state.chat.writeIndex, 1);
    EXPECT_EQ(state.media.audio.writePos, 1);
    EXPECT_EQ(state.media.audio.readPos, 1);
    EXPECT_EQ(callUps, 0);
}

TEST(ListedUsers, EntriesCountFromOne) {
    DirectoryState directory;
    auto listed = listedUsers(directory);
    EXPECT_FALSE(listed(1));
    directory.users.push_back({"Bob", "Paris", "10.0.0.2", ""});
    directory.users.push_back({"Eve", "Rome", "10.0.0.3", ""});
    EXPECT_FALSE(listed(0));
    ASSERT_TRUE(listed(2));
    EXPECT_EQ(listed(2)->name, "Eve");
    EXPECT_EQ(listed(2)->location, "Rome");
    EXPECT_EQ(listed(1)->name, "Bob");
    EXPECT_FALSE(listed(3));
}

}  // namespace
