// The test hook that drives a running copy: commands, answers, and refusals.
#include "app/ui_driver.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using plx::UiDriver;

TEST(UiDriver, CommandsAndAnswers) {
    QWidget window;
    window.setObjectName("frmTest");
    window.setWindowTitle("Test Window");
    auto* box = new QLineEdit(&window);
    box->setObjectName("txtBox");
    auto* label = new QLabel("line one", &window);
    label->setObjectName("lblText");
    label->setAccessibleDescription("on");
    auto* list = new QListWidget(&window);
    list->setObjectName("lstLines");
    list->addItems({"a", "b\\c"});
    auto* button = new QPushButton("Go", &window);
    button->setObjectName("cmdGo");
    auto* action = new QAction("&Act", &window);
    action->setObjectName("Menu_Act");
    window.addAction(action);
    int clicks = 0, triggers = 0, returns = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    QObject::connect(action, &QAction::triggered, [&] { ++triggers; });
    QObject::connect(box, &QLineEdit::returnPressed, [&] { ++returns; });
    window.show();

    struct Case {
        const char* command;
        const char* answer;
    } cases[] = {
        {"text frmTest", "OK Test Window"},
        {"text frmTest/lblText", "OK line one"},
        {"settext frmTest/txtBox hello there", "OK "},
        {"text frmTest/txtBox", "OK hello there"},
        {"text frmTest/lstLines", "OK a\\nb\\\\c"},
        {"visible frmTest/cmdGo", "OK 1"},
        {"describe frmTest/lblText", "OK on"},
        {"describe frmTest/cmdGo", "OK "},
        {"click frmTest/cmdGo", "OK "},
        {"trigger frmTest/Menu_Act", "OK "},
        {"key frmTest/txtBox Return", "OK "},
        {"click frmTest/lblText", "ERR not a button"},
        {"settext frmTest/cmdGo x", "ERR not a text box"},
        {"key frmTest/txtBox Space", "ERR bad key"},
        {"text frmNone/txtBox", "ERR no frmNone/txtBox"},
        {"jump frmTest/cmdGo", "ERR unknown command jump"},
        {"", "ERR no "},
    };
    for (const auto& c : cases) EXPECT_EQ(UiDriver::answer(c.command).toStdString(), c.answer) << c.command;
    // Clicks, triggers and keys run right after their answer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicks == 1 && triggers == 1 && returns == 1; }, 2000));
    action->setEnabled(false);
    EXPECT_EQ(UiDriver::answer("trigger frmTest/Menu_Act").toStdString(), "ERR disabled");
}

// Records the mouse buttons pressed and released on it.
struct MouseRecorder : QWidget {
    QList<Qt::MouseButton> pressed, released;
    void mousePressEvent(QMouseEvent* e) override { pressed << e->button(); }
    void mouseReleaseEvent(QMouseEvent* e) override { released << e->button(); }
};

TEST(UiDriver, RightClickPressesAndReleasesTheRightButton) {
    QWidget window;
    window.setObjectName("frmTest");
    auto* target = new MouseRecorder;
    target->setParent(&window);
    target->setObjectName("pad");
    target->resize(40, 30);
    window.show();
    EXPECT_EQ(UiDriver::answer("rightclick frmTest/pad").toStdString(), "OK ");
    EXPECT_TRUE(QTest::qWaitFor([&] { return target->released.size() == 1; }, 2000));
    EXPECT_EQ(target->pressed, QList<Qt::MouseButton>{Qt::RightButton});
    EXPECT_EQ(target->released, QList<Qt::MouseButton>{Qt::RightButton});
    auto* action = new QAction(&window);
    action->setObjectName("Menu_Act");
    EXPECT_EQ(UiDriver::answer("rightclick frmTest/Menu_Act").toStdString(), "ERR not a widget");
}

// Where a widget is on the screen, and how much of it the screen shows: all of it while it
// is up and in front, less under another window, nothing while hidden.
TEST(UiDriver, WhereAndHowMuchTheScreenShows) {
    QWidget window;
    window.setObjectName("frmTest");
    window.setWindowFlag(Qt::FramelessWindowHint);
    auto* button = new QPushButton("Go", &window);
    button->setObjectName("cmdGo");
    button->setGeometry(10, 20, 60, 30);
    window.setGeometry(100, 120, 200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPoint at = button->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(UiDriver::answer("where frmTest/cmdGo").toStdString(),
              QString("OK %1 %2 60 30").arg(at.x()).arg(at.y()).toStdString());
    EXPECT_TRUE(QTest::qWaitFor([] { return UiDriver::answer("onscreen frmTest") == "OK 100"; }, 2000))
        << UiDriver::answer("onscreen frmTest").toStdString();

    QWidget cover;
    cover.setObjectName("frmCover");
    cover.setWindowFlag(Qt::FramelessWindowHint);
    cover.setStyleSheet("background: #ff00ff");
    cover.setGeometry(100, 120, 200, 100);
    cover.show();
    cover.raise();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    EXPECT_TRUE(QTest::qWaitFor([] { return UiDriver::answer("onscreen frmTest").mid(3).toInt() < 50; }, 2000))
        << UiDriver::answer("onscreen frmTest").toStdString();

    window.hide();
    EXPECT_EQ(UiDriver::answer("onscreen frmTest").toStdString(), "OK 0");
    EXPECT_EQ(UiDriver::answer("where frmTest/nothing").toStdString(), "ERR no frmTest/nothing");
}
