#include "chat/chat_send.h"
#include "chat/chat_layout.h"
#include "chat/chat_lines.h"
#include "chat/frm_chat.h"
#include "platform/twips.h"
#include "support/fakes.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace plx;
using plx::test::RecordingSender;

namespace {

// queue is declared before chat because the window takes it in its constructor and must not
// outlive it.
struct ChatFixture : ::testing::Test {
    ChatQueue queue;
    FrmChat chat{queue};
    RecordingSender sender;
    std::vector<bool> toolbar;
    ChatFixture() {
        chat.setToolbarButtonSetter([this](bool pressed) { toolbar.push_back(pressed); });
    }
    // Return is a separate key press, so type("") still enters an empty line. Text already in the
    // field stays, and the new keys are added to it.
    void type(const QString& text) {
        QTest::keyClicks(chat.txtInput(), text);
        QTest::keyClick(chat.txtInput(), Qt::Key_Return);
    }
};

TEST_F(ChatFixture, TypedLineIsShownQueuedAndSentOnNextTick) {
    type("hi");
    EXPECT_EQ(chat.conversation(), "(me): hi\n");
    EXPECT_TRUE(chat.txtInput()->text().isEmpty()) << "ENTER empties the input line";
    EXPECT_TRUE(sender.sent.empty()) << "nothing goes out before the tick";
    // The test plays the timer: one call is one tick.
    EXPECT_TRUE(sendChatStep(queue, sender));
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.sent[0], "TXT00002hi<E>");
    EXPECT_TRUE(queue.empty());
}

TEST_F(ChatFixture, EmptyLineIsSentLikeAnyOther) {
    type("");
    EXPECT_EQ(chat.conversation(), "(me): \n");
    EXPECT_TRUE(sendChatStep(queue, sender));
    ASSERT_EQ(sender.sent.size(), 1u);
    // The window adds "(me): " for display only; the message carries an empty payload.
    EXPECT_EQ(sender.sent[0], "TXT00000<E>");
}

TEST_F(ChatFixture, OneLinePerTickAndRefusedLineStaysQueued) {
    type("one");
    type("two");
    sender.refuse = true;
    // "one" has to stay at the head of the queue, or the later ticks would send the lines out of
    // order or lose one.
    EXPECT_FALSE(sendChatStep(queue, sender)) << "a refused send ends the tick";
    EXPECT_FALSE(queue.empty());
    sender.refuse = false;
    EXPECT_TRUE(sendChatStep(queue, sender));
    EXPECT_TRUE(sendChatStep(queue, sender));
    EXPECT_TRUE(sendChatStep(queue, sender)) << "an empty queue is no failure";
    EXPECT_EQ(sender.sent, (std::vector<std::string>{"TXT00003one<E>", "TXT00003two<E>"}));
}

TEST_F(ChatFixture, MultibyteTextIsCountedInBytes) {
    chat.txtInput()->setText(QString::fromUtf8("\xc3\xa9t\xc3\xa9"));  // three letters, 5 bytes
    QTest::keyClick(chat.txtInput(), Qt::Key_Return);
    ASSERT_TRUE(sendChatStep(queue, sender));
    EXPECT_EQ(sender.sent[0], "TXT00005\xc3\xa9t\xc3\xa9<E>");
}

TEST_F(ChatFixture, FullQueueKeepsTypedText) {
    // The queue takes one line fewer than kSlots. The last line expected below is "28", so 29
    // lines, 0 to 28, fill it.
    for (int i = 0; i < ChatQueue::kSlots - 1; ++i) type(QString::number(i));
    type("one too many");
    EXPECT_EQ(chat.txtInput()->text(), "one too many") << "the line must not be lost";
    int sent = 0;
    // The limit of 100 ends the loop should the queue never run empty.
    while (!queue.empty() && sent < 100) {
        ASSERT_TRUE(sendChatStep(queue, sender));
        ++sent;
    }
    EXPECT_EQ(sent, ChatQueue::kSlots - 1) << "every waiting line still goes out";
    // Reads as length 00001 followed by the text "0".
    EXPECT_EQ(sender.sent.front(), "TXT000010<E>");
    EXPECT_EQ(sender.sent.back(), "TXT0000228<E>");
    // The refused text is still in the field, so Return alone enters it now that there is room.
    QTest::keyClick(chat.txtInput(), Qt::Key_Return);
    ASSERT_TRUE(sendChatStep(queue, sender));
    EXPECT_EQ(sender.sent.back(), "TXT00012one too many<E>");
}

TEST_F(ChatFixture, QueuedWelcomeIsNotShownLocally) {
    chat.queueLine("Welcome!");
    EXPECT_EQ(chat.conversation(), "");
    ASSERT_TRUE(sendChatStep(queue, sender));
    EXPECT_EQ(sender.sent[0], "TXT00008Welcome!<E>");
}

TEST_F(ChatFixture, ReceivedLineBringsHiddenWindowUp) {
    ASSERT_FALSE(chat.isVisible());
    // The second argument is the length reported by the receiver, header included: 8 + 2.
    chat.receive("TXT00002hi", 10);
    EXPECT_TRUE(chat.isVisible());
    EXPECT_EQ(chat.conversation(), "(you): hi\n");
    // Markup from a peer stays text.
    chat.receive("TXT00008<b>x</b>", 16);
    EXPECT_EQ(chat.conversation(), "(you): hi\n(you): <b>x</b>\n");
}

TEST(ChatLines, ReceivedLineTakesOnlyThePayload) {
    // The payload runs from byte 8 to the reported length or the end of the message, whichever
    // comes first. "TXT00005hi" with 13 yields just "hi", and a length of 0 yields an empty line.
    const std::tuple<std::string, int, std::string> cases[] = {
        {"TXT00002hi", 10, "(you): hi\r\n"},
        {"TXT00000", 8, "(you): \r\n"},
        {"TXT00005hi", 13, "(you): hi\r\n"},  // never past the message's end
        {"TXT", 10, "(you): \r\n"},
        {"TXT00002hi", 0, "(you): \r\n"},
    };
    for (const auto& [message, expected, line] : cases) EXPECT_EQ(chat::receivedLine(message, expected), line) << message;
}

TEST(ChatLines, LongLinesAreShownCutAtACharacterWithTheMarker) {
    const std::size_t n = chat::kLongestShownLine;
    const std::string m(chat::kCutMarker);
    const std::string e = "\xC3\xA9";  // one two-byte character
    std::string accents;
    // Gives 2n bytes. With the "x" in front, byte n falls inside a character, so the cut goes back
    // to n - 1 bytes: the "x" and n - 2 bytes of whole characters.
    for (std::size_t i = 0; i < n; ++i) accents += e;
    const std::pair<std::string, std::string> cases[] = {
        {"short\r\n", "short\r\n"},
        {std::string(n, 'x') + "\r\n", std::string(n, 'x') + "\r\n"},       // just fits
        {std::string(n + 1, 'x') + "\r\n", std::string(n, 'x') + m + "\r\n"},  // one too many
        {std::string(99999, 'x'), std::string(n, 'x') + m},                   // no line end
        {"a\r\n" + std::string(n + 5, 'y') + "\r\nb\r\n", "a\r\n" + std::string(n, 'y') + m + "\r\nb\r\n"},
        {std::string(n + 9, 'z') + "\n", std::string(n, 'z') + m + "\n"},      // bare line feed
        {accents, accents.substr(0, n) + m},                                  // n is a boundary here
        {"x" + accents, "x" + accents.substr(0, n - 2) + m},                  // back to the character
        {"", ""},
        {"\r\n\r\n", "\r\n\r\n"},
    };
    // The failure text shows 40 bytes at most, as some inputs are close to 100000 long.
    for (const auto& [in, out] : cases) EXPECT_EQ(chat::cutLongLines(in), out) << in.substr(0, 40);
}

// A peer sending very long lines without spaces: the view stays bounded in lines and
// characters, shows the newest line (cut, with the marker), and what goes out on the wire
// is not touched.
TEST_F(ChatFixture, ManyHugeLinesKeepTheConversationBounded) {
    const std::string payload(99999, 'w');
    // 200 more than the view keeps, so that old lines really have to go.
    const int lines = chat::kKeptLines + 200;
    for (int i = 0; i < lines; ++i) {
        std::string text = "line " + std::to_string(i) + " " + payload;
        // Trims the text to the length that the header announces; the line number stays in front,
        // where the cut leaves it visible.
        text.resize(99999);
        const std::string message = "TXT99999" + text;
        chat.receive(message, static_cast<std::int32_t>(message.size()));
    }
    // Lets pending layout and scrolling happen before the view is measured.
    QApplication::processEvents();
    const QTextDocument* doc = chat.txtOutput()->document();
    EXPECT_LE(doc->blockCount(), chat::kKeptLines);
    // The extra 1 is the block separator, which characterCount includes for each line.
    const std::size_t longest = chat::kLongestShownLine + chat::kCutMarker.size() + 1;
    EXPECT_LE(static_cast<std::size_t>(doc->characterCount()), chat::kKeptLines * longest);

    // The newest line is the last one shown, cut with the marker, and it is in view.
    QTextBlock last = doc->lastBlock();
    // Text that ends in a line feed leaves an empty block behind it, so the newest line may be the
    // block before.
    if (last.text().isEmpty()) last = last.previous();
    const std::string newest = "(you): line " + std::to_string(lines - 1) + " ";
    // rfind with position 0 tests only whether the text starts with newest.
    EXPECT_EQ(last.text().toStdString().rfind(newest, 0), 0u) << last.text().left(40).toStdString();
    EXPECT_TRUE(last.text().endsWith(QString::fromUtf8(chat::kCutMarker)));
    // The "(you): " prefix counts towards the limit, so less than kLongestShownLine remains for
    // the message itself.
    EXPECT_EQ(static_cast<std::size_t>(last.text().size()), chat::kLongestShownLine + chat::kCutMarker.size());
    const QScrollBar* bar = chat.txtOutput()->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    // The oldest lines have left the view.
    EXPECT_EQ(doc->firstBlock().text().toStdString().find("(you): line 0 "), std::string::npos);

    // Typing still works and is shown after them; a typed line goes out whole.
    type("after");
    QApplication::processEvents();
    EXPECT_TRUE(chat.conversation().ends_with("(me): after\n"));
    ASSERT_TRUE(sendChatStep(queue, sender));
    EXPECT_EQ(sender.sent.back(), "TXT00005after<E>");
}

TEST_F(ChatFixture, CloseBoxAndCloseButtonOnlyHide) {
    chat.showChat();
    type("kept");
    chat.close();
    EXPECT_FALSE(chat.isVisible());
    EXPECT_EQ(chat.conversation(), "(me): kept\n");
    ASSERT_FALSE(toolbar.empty());
    EXPECT_FALSE(toolbar.back()) << "toolbar button released";
    chat.showChat();
    // Cleared so that the check below sees only what the button caused, not the earlier close.
    toolbar.clear();
    QTest::mouseClick(chat.cmdClose(), Qt::LeftButton);
    EXPECT_FALSE(chat.isVisible());
    ASSERT_FALSE(toolbar.empty());
    EXPECT_FALSE(toolbar.back());
    chat.showChat();
    // Before this call, closing only hides the window; after it, close is accepted, so it must
    // come first when the program ends.
    chat.prepareForExit();
    EXPECT_TRUE(chat.close()) << "closing for program exit goes ahead";
}

TEST_F(ChatFixture, ToolbarButtonShowsAndHides) {
    chat.toolbarButtonChanged(true);
    EXPECT_TRUE(chat.isVisible());
    chat.toolbarButtonChanged(false);
    EXPECT_FALSE(chat.isVisible());
}

TEST_F(ChatFixture, ActivationPressesToolbarButton) {
    chat.showChat();
    chat.activateWindow();
    // Some platforms do not give a window the focus, and without it no activation arrives to test.
    if (!QTest::qWaitForWindowActive(&chat, 3000)) GTEST_SKIP() << "this platform does not activate windows";
    ASSERT_FALSE(toolbar.empty());
    EXPECT_TRUE(toolbar.back());
}

TEST_F(ChatFixture, PlacedBelowMainWindow) {
    QWidget mainWindow;
    mainWindow.setGeometry(100, 50, 400, 300);
    mainWindow.show();
    chat.placeBelow(mainWindow);
    const QRect frame = mainWindow.frameGeometry();
    // Uses top plus height because QRect::bottom() is one pixel less. The frame is measured, not
    // the client area, so the title bar and border count.
    EXPECT_EQ(chat.pos(), QPoint(frame.left(), frame.top() + frame.height()));
}

TEST_F(ChatFixture, PlacedInsideTheScreenWhenBelowHasNoRoom) {
    // A main window near the bottom (a small screen at twice the scale): the chat window
    // still shows whole, title bar included, instead of running off the screen.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget mainWindow;
    mainWindow.resize(300, 200);
    mainWindow.move(area.x() + 50, area.bottom() - 250);
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
    chat.placeBelow(mainWindow);
    chat.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chat));
    EXPECT_TRUE(area.contains(chat.frameGeometry())) << "frame " << chat.frameGeometry().y() << " of " << area.bottom();
    EXPECT_FALSE(chat.frameGeometry().intersects(mainWindow.frameGeometry())) << "over the main window";
}

TEST(ChatLayout, RulesForWindowSizes) {
    struct Case {
        int w, h;
        int outW, outH, inTop, closeTop, closeLeft, finalW, finalH;
    };
    // input 285 high, close 1095 x 375
    const Case cases[] = {
        {4650, 2175, 4320, 690, 930, 1335, 3345, 4650, 2175},
        {6000, 4000, 5670, 2515, 2755, 3160, 4695, 6000, 4000},
        {1000, 1000, 1670, 315, 555, 960, 695, 2000, 1800},   // snapped to the minimum
        {2000, 1800, 1670, 315, 555, 960, 695, 2000, 1800},
        {5000, 500, 4670, 315, 555, 960, 3695, 5000, 1800},
    };
    for (const auto& c : cases) {
        const auto l = chat::layoutFor(c.w, c.h, 285, 1095, 375);
        EXPECT_EQ(l.output.width, c.outW) << c.w << "x" << c.h;
        EXPECT_EQ(l.output.height, c.outH) << c.w << "x" << c.h;
        EXPECT_EQ(l.input.width, c.outW) << c.w << "x" << c.h;
        EXPECT_EQ(l.input.top, c.inTop) << c.w << "x" << c.h;
        EXPECT_EQ(l.close.top, c.closeTop) << c.w << "x" << c.h;
        EXPECT_EQ(l.close.left, c.closeLeft) << c.w << "x" << c.h;
        EXPECT_EQ(l.label.top, c.closeTop) << c.w << "x" << c.h;
        EXPECT_EQ(l.windowWidth, c.finalW);
        EXPECT_EQ(l.windowHeight, c.finalH);
    }
}

TEST_F(ChatFixture, ShrunkWindowSnapsBackToMinimum) {
    chat.showChat();
    chat.resize(20, 20);
    // Gives the window the chance to correct its size after the resize.
    QCoreApplication::processEvents();
    // One pixel of tolerance, because the minimum is set in twips and converting to whole pixels
    // can round.
    EXPECT_GE(chat.width(), twips::toPixelsX(chat::kMinWidth) - 1);
    EXPECT_GE(chat.height(), twips::toPixelsY(chat::kMinHeight) - 1);
    // Even at the smallest size the conversation must end above the input line.
    EXPECT_TRUE(chat.txtOutput()->geometry().bottom() < chat.txtInput()->geometry().top());
}

}  // namespace

namespace {

// The privacy row: the code and "Mark as verified" while a call is private, a plain call
// said so, and no row (the conversation whole again) without a call.
TEST_F(ChatFixture, PrivacyRowShowsTheCodeAndMarksItVerified) {
    chat.show();
    const QRect whole = chat.txtOutput()->geometry();
    int marked = 0;
    chat.setOnMarkVerified([&] { ++marked; });

    CallPrivacy p;
    p.state = CallPrivacy::State::Private;
    p.code = "123 456";
    chat.showPrivacy(p);
    EXPECT_TRUE(chat.lblPrivacy()->isVisible());
    EXPECT_TRUE(chat.lblPrivacy()->text().contains("Code: 123 456")) << chat.lblPrivacy()->text().toStdString();
    ASSERT_TRUE(chat.cmdVerify()->isVisible());
    EXPECT_LT(chat.txtOutput()->height(), whole.height()) << "the row takes its room from the conversation";
    EXPECT_GE(chat.txtOutput()->y(), chat.lblPrivacy()->geometry().bottom());
    QTest::mouseClick(chat.cmdVerify(), Qt::LeftButton);
    EXPECT_EQ(marked, 1);

    p.verified = true;
    chat.showPrivacy(p);
    EXPECT_FALSE(chat.cmdVerify()->isVisible()) << "nothing left to mark";
    EXPECT_TRUE(chat.lblPrivacy()->text().contains("(verified)"));

    const struct {
        CallPrivacy::State state;
        bool downgraded;
        const char* says;
    } plain[] = {{CallPrivacy::State::NotPrivate, false, "This call is not private."},
                 {CallPrivacy::State::NotPrivate, true, "not private, although"},
                 {CallPrivacy::State::Agreeing, false, "Making the call private"}};
    for (const auto& c : plain) {
        CallPrivacy q;
        q.state = c.state;
        q.downgraded = c.downgraded;
        chat.showPrivacy(q);
        EXPECT_TRUE(chat.lblPrivacy()->text().contains(c.says)) << chat.lblPrivacy()->text().toStdString();
        EXPECT_FALSE(chat.cmdVerify()->isVisible());
    }

    chat.showPrivacy(CallPrivacy{});
    EXPECT_FALSE(chat.lblPrivacy()->isVisible());
    EXPECT_EQ(chat.txtOutput()->geometry(), whole);
}

}  // namespace
