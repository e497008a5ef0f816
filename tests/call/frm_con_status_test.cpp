// The connection status window: the text of every call state, final states, seconds.
// The outgoing-call logic decides what it shows; the window draws it and forwards Cancel.
#include "directory/call_world.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace plx;

namespace {

struct StatusWindow : ::testing::Test {
    test::CallWorld w;
    CallControlState& call = w.state.call;
    FrmConStatus& window = w.statusWindow;
    int cancels = 0;

    StatusWindow() {
        QObject::connect(&window, &FrmConStatus::cancelPressed, [this] { ++cancels; });
    }
    // Opens the window the way a call to an e-mail address does (no connection is made).
    void open() {
        w.calls.setEmailDirectory(&directory);
        w.calls.placeCall("bob@example.org", 0);
        ASSERT_TRUE(window.isLoaded());
    }
    void tick() { w.calls.statusTick(); }

    struct AlwaysConnected : EmailDirectory {
        bool directoryConnected() const override { return true; }
        void lookUpEmail(const std::string&) override {}
    } directory;
};

}  // namespace

TEST_F(StatusWindow, EveryStateShowsItsText) {
    struct Case {
        int state;
        const char* text;
        bool final;
    } cases[] = {
        {1, "Establishing Connection...", false}, {2, "Connection Made...Requesting", false},
        {3, "Connection Response is NO", true},   {4, "Connection Response is YES", false},
        {5, "Busy", true},                        {7, "Connection Timed Out", true},
        {8, "Connection Failed", true},           {9, "Looking up Email Address", false},
        {10, "Email address not found", true},
    };
    EXPECT_EQ(window.windowTitle(), "Connecting...");
    for (const auto& c : cases) {
        open();
        call.callState = static_cast<std::int16_t>(c.state);
        tick();
        tick();
        EXPECT_EQ(window.pnlConStatus->text(), c.text) << c.state;
        EXPECT_EQ(window.cmdCancel->text(), c.final ? "OK" : "Cancel") << c.state;
        EXPECT_EQ(window.pnlSecond->text(), c.final ? "IDLE" : "2 sec") << c.state;
        EXPECT_TRUE(window.isLoaded());
        EXPECT_EQ(call.statusSeconds, 2);
    }
    EXPECT_STREQ(callStateText(6), "Connection Canceled");
    EXPECT_EQ(callStateText(0), nullptr);
    EXPECT_EQ(callStateText(11), nullptr);
}

TEST_F(StatusWindow, CanceledStateClosesTheWindowAndAStateWithoutTextKeepsThePrevious) {
    open();
    call.callState = kCallRequesting;
    tick();
    call.callState = 0;
    tick();
    EXPECT_EQ(window.pnlConStatus->text(), "Connection Made...Requesting");
    call.callState = kCallCanceled;
    tick();
    EXPECT_FALSE(window.isLoaded());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.pnlConStatus->text(), "Connection Canceled");
    EXPECT_EQ(call.statusSeconds, 2) << "the canceled tick counts no second";
}

TEST_F(StatusWindow, CancelAndTheCloseBoxBothCancel) {
    open();
    window.cmdCancel->click();
    EXPECT_EQ(cancels, 1);
    window.close();
    EXPECT_EQ(cancels, 2);
    for (QLabel* panel : {window.pnlConStatus, window.pnlSecond, window.pnlUserName, window.pnlUserLocation}) {
        EXPECT_EQ(panel->textFormat(), Qt::PlainText);
    }
    w.calls.emailResolved("<b>Bob</b>", "Paris", "");
    EXPECT_EQ(window.pnlUserName->text(), "<b>Bob</b>");
}

// Once the data connection is up the window says whether the call is private, with the code.
TEST_F(StatusWindow, PrivacyLineShowsTheCode) {
    open();
    EXPECT_FALSE(window.lblPrivacy->isVisibleTo(&window)) << "nothing to say before the data connection";
    CallPrivacy p;
    p.state = CallPrivacy::State::Private;
    p.code = "654 321";
    w.calls.showPrivacy(p);
    EXPECT_TRUE(window.lblPrivacy->isVisibleTo(&window));
    EXPECT_EQ(window.lblPrivacy->text(), "Private call, code 654 321");
    p = CallPrivacy{};
    p.state = CallPrivacy::State::NotPrivate;
    w.calls.showPrivacy(p);
    EXPECT_EQ(window.lblPrivacy->text(), "Not private");
    w.calls.showPrivacy(CallPrivacy{});
    EXPECT_FALSE(window.lblPrivacy->isVisibleTo(&window));
}
