// The pace of the main timer: fast whenever any module has work for the tick, at the frames'
// pace while only a capture source runs, slow when nothing has work, and fast again at once
// when work appears between ticks.
#include "app/application.h"
#include "app/frm_main.h"
#include "app/tick_pace.h"
#include "call/answering_fixture.h"
#include "chat/chat_lines.h"
#include "chat/frm_chat.h"

#include <QTimer>

#include <functional>
#include <vector>

using namespace plx;
using namespace plx::test;

namespace {

// Each row changes a fresh ProgramState and names the need that tickNeed must derive from it. The
// single-cause rows come first; the last three combine a capture source with other work.
TEST(TickWork, EachModuleSaysWhetherTheTickHasWork) {
    struct Case {
        const char* state;
        std::function<void(ProgramState&)> set;
        TickNeed need;
    };
    constexpr TickNeed None = TickNeed::None, Frames = TickNeed::Frames, Every = TickNeed::Every;
    const std::vector<Case> cases{
        {"nothing at all", [](ProgramState&) {}, None},
        {"data connection asked for", [](ProgramState& s) { s.call.dataConnState = kDataRequested; }, Every},
        {"call up", [](ProgramState& s) { s.call.dataConnState = kDataOpen; }, Every},
        {"outgoing call being set up", [](ProgramState& s) { s.call.callState = kCallEstablishing; }, None},
        {"sound capture open (talk button)", [](ProgramState& s) { s.media.audio.captureState = kCaptureOpen; }, Every},
        {"playback open", [](ProgramState& s) { s.media.audio.playbackState = kPlaybackOpen; }, Every},
        {"audio test", [](ProgramState& s) { s.media.audio.testMode = true; }, Every},
        {"the test's recording kept for Play, test over",
         [](ProgramState& s) {
             // Positions 12 and 1 leave recorded sound unplayed, but with the test mode off and
             // playback not open that alone must not keep the timer fast.
             s.media.audio.writePos = 12;
             s.media.audio.readPos = 1;
         },
         None},
        {"capture source running", [](ProgramState& s) { s.media.video.captureDevice = true; }, Frames},
        {"video on without a capture source", [](ProgramState& s) { s.media.video.sending = true; }, None},
        {"chat line queued", [](ProgramState& s) { chat::queueLine(s.chat, "hello"); }, Every},
        {"chat line sent again",
         [](ProgramState& s) {
             // Popping the only queued line empties the queue again, so the need has to fall back
             // to None rather than stick.
             chat::queueLine(s.chat, "hello");
             s.chat.pop();
         },
         None},
        {"settings and directory only",
         [](ProgramState& s) {
             s.settings.AutoAccept = true;
             s.directory.users.push_back(UserEntry{});
         },
         None},
        {"capture source and a call",
         [](ProgramState& s) {
             // The capture source alone asks for Frames and the open call for Every; the faster
             // need must win.
             s.media.video.captureDevice = true;
             s.call.dataConnState = kDataOpen;
         },
         Every},
        {"capture source and the talk button",
         [](ProgramState& s) {
             s.media.video.captureDevice = true;
             s.media.audio.captureState = kCaptureOpen;
         },
         Every},
        {"capture source and a chat line queued",
         [](ProgramState& s) {
             s.media.video.captureDevice = true;
             chat::queueLine(s.chat, "hello");
         },
         Every},
    };
    for (const Case& c : cases) {
        // A new state per row keeps one row's changes from leaking into the next.
        ProgramState state;
        c.set(state);
        EXPECT_EQ(tickNeed(state), c.need) << c.state;
    }
}

// Drives TickPace by hand on a running timer. No event loop runs here, so the timer never fires
// and the changes seen come from settle and wake alone.
TEST(TickPace, IntervalFollowsTheNeedAndWakesOnlyWhenSlower) {
    QTimer timer;
    timer.setInterval(kFastTick);
    timer.start();
    TickPace pace(timer);
    ASSERT_TRUE(pace.fast());

    pace.settle(TickNeed::Every);
    EXPECT_EQ(timer.intervalAsDuration(), kFastTick);
    pace.settle(TickNeed::None);
    EXPECT_EQ(timer.intervalAsDuration(), kSlowTick);
    EXPECT_FALSE(pace.fast());
    // Slowing down must not stop the timer, since a later tick is what notices the work that sent
    // no wake.
    EXPECT_TRUE(timer.isActive());
    pace.settle(TickNeed::Frames);
    EXPECT_EQ(timer.intervalAsDuration(), kFrameTick);
    EXPECT_FALSE(pace.fast());

    // The result of wake tells whether the pace changed: true from the frames' pace or from slow,
    // false when already fast.
    EXPECT_TRUE(pace.wake()) << "woken from the frames' pace";
    EXPECT_EQ(timer.intervalAsDuration(), kFastTick);
    // Changing the interval is not enough if the old countdown goes on; the remaining time shows
    // that the wait was restarted too.
    EXPECT_LE(timer.remainingTime(), 10) << "the next tick is a fast tick from now";
    EXPECT_FALSE(pace.wake()) << "already fast";
    pace.settle(TickNeed::None);
    EXPECT_TRUE(pace.wake()) << "woken from slow";
    EXPECT_TRUE(pace.fast());

    // Neither call may start the timer again, so whoever stops it can rely on no further ticks.
    timer.stop();
    pace.settle(TickNeed::None);
    pace.wake();
    EXPECT_FALSE(timer.isActive()) << "a stopped timer stays stopped";
}

// The whole program in-process (without the libraries), in a private network namespace.
class ProgramPace : public ::testing::Test {
protected:
    void SetUp() override {
        Application::Options o;
        o.prompter = &prompter;
        o.sound = &sound;
        o.lockName = "parlix20-pace.lock";
        o.loadLibraries = false;
        o.handleSignals = false;
        app = std::make_unique<Application>(state, o);
        ASSERT_TRUE(app->load());
        // The helper fast() uses this pointer without a check, so a null one has to end the test
        // here.
        ASSERT_NE(app->tickPace(), nullptr);
    }
    void TearDown() override {
        // A test may have unloaded the program itself, so unload runs only if that has not
        // happened. The reset then destroys the program while the state and fakes it was given
        // still exist.
        if (app && !app->unloaded()) app->unload();
        app.reset();
    }
    QTimer& tmrMain() { return app->frmMain().tmrMain(); }
    bool fast() const { return app->tickPace()->fast(); }
    // Returns false if the pace is still fast when the limit runs out, so callers assert on it.
    bool waitSlow() {
        return waitUntil([&] { return !fast(); }, 2000);
    }

    // The state and fakes are declared before app because the program works on them; members are
    // destroyed in reverse order, so they outlive it.
    ProgramState state;
    ScriptedPrompter prompter;
    RecordingSound sound;
    std::unique_ptr<Application> app;
};

TEST_F(ProgramPace, IdleProgramTicksSlowlyAndAQueuedChatLineWakesItAtOnce) {
    EXPECT_TRUE(fast()) << "starts with the fast tick";
    ASSERT_TRUE(waitSlow()) << "nothing to do: slow after a tick";
    EXPECT_EQ(tmrMain().intervalAsDuration(), kSlowTick);
    EXPECT_TRUE(tmrMain().isActive());
    // This is the test support's waiting helper, not TickPace::settle.
    settle(600);
    EXPECT_FALSE(fast()) << "stays slow while nothing happens";

    app->frmChat()->queueLine("typed line");
    // The test waits for nothing between queueing and this check, so the wake has to come from the
    // queueing call itself.
    EXPECT_TRUE(fast()) << "woken by the line itself, not by the next slow tick";
    EXPECT_LE(tmrMain().remainingTime(), 10);
    settle(300);
    EXPECT_TRUE(fast()) << "the line is still queued";

    // Empties the queue directly in the shared state. Nothing announces this, so the pace drops
    // only when a following tick looks at the need again.
    state.chat.reset();
    EXPECT_TRUE(waitSlow());
}

TEST_F(ProgramPace, CallComingUpWakesTheTickAtOnceAndItStaysFastThroughTheCall) {
    // With automatic acceptance the call request below is answered with YES and nobody has to
    // press a button.
    state.settings.AutoAccept = true;
    state.settings.SendWelcome = false;  // no chat line: the call alone must wake it
    // The pace must be slow first, or finding it fast later would not prove that the call woke it.
    ASSERT_TRUE(waitSlow());

    // Looked at when the data connection reports open, right after call control's handler.
    std::vector<bool> fastAtCallUp;
    // Qt runs directly connected slots in the order they were connected. Connecting after load
    // puts this one behind the program's own handlers, so it sees the pace they leave.
    QObject::connect(&app->net().ipdPlx, &tcp::TcpServer::connected, [&](int, int status, const QString&) {
        if (status == 0) fastAtCallUp.push_back(fast());
    });
    // Two connections play the caller: the request and its answer go over control, and data is
    // opened only after the YES.
    RawPeer control, data;
    ASSERT_TRUE(control.connectTo(kControlPort));
    control.send("RQC;Ann;Boston;9:05;");
    ASSERT_TRUE(control.waitReceived("RRS;YES;"));
    ASSERT_TRUE(waitSlow()) << "ringing alone is no work for the tick";
    ASSERT_TRUE(data.connectTo(kDataPort));
    ASSERT_TRUE(waitUntil([&] { return !fastAtCallUp.empty(); }));
    // Comparing the whole vector checks two things: the connection was reported open exactly once,
    // and the pace was already fast at that moment.
    EXPECT_EQ(fastAtCallUp, std::vector<bool>{true});
    EXPECT_EQ(state.call.dataConnState, kDataOpen);
    settle(500);
    EXPECT_TRUE(fast()) << "fast while the call is up";

    data.close();
    // Waits for the call state to clear first, so that the slow pace checked next belongs to a
    // call that has ended.
    ASSERT_TRUE(waitUntil([&] { return state.call.dataConnState == kDataNone; }));
    EXPECT_TRUE(waitSlow()) << "slow again once the call is down";
}

}  // namespace
