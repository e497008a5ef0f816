// The Connect dialog's controls and what clicks and keys on them do.
#include "directory/frm_connect.h"
#include "call_world.h"
#include "scripted_server.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace plx;
using namespace plx::test;

namespace {

struct FrmConnectTest : ::testing::Test {
    CallWorld w;
    // The panel is built from parts of w and the dialog from the panel, so the members must stay
    // in this order.
    ConnectPanel panel{w.net.localAddress, w.state.directory, w.directory, w.calls};
    std::unique_ptr<FrmConnect> dialog;

    void SetUp() override {
        w.state.settings.DirAddress = "dir.example";
        w.state.settings.DirPort = 2011;
        // The dialog is created after the settings are filled in, because its directory box shows
        // "dir.example:2011" from the start.
        dialog = std::make_unique<FrmConnect>(w.state.settings, w.state.directory, panel);
        // Feeds a list answer in directly, without a server. It makes Bob row 0 and Cy row 1, with
        // Cy's comment empty.
        w.directory.handleMessage("LS1;0002;0002;Bob;Paris;127.0.0.2;hi;Cy;Rome;127.0.0.3;;");
    }
    QRect rowRect(int row) {
        // The rectangle is in the viewport's coordinates, which is why clickRow() sends its click
        // to the viewport and not to the tree widget. Tests that click show the dialog first.
        return dialog->ListView1->visualItemRect(dialog->ListView1->topLevelItem(row));
    }
    void clickRow(int row) {
        QTest::mouseClick(dialog->ListView1->viewport(), Qt::LeftButton, {}, rowRect(row).center());
    }
    // The called user is read from the status window, so these two helpers tell whom a click or
    // key really called.
    std::string calledName() { return w.status().pnlUserName->text().toStdString(); }
    std::string calledLocation() { return w.status().pnlUserLocation->text().toStdString(); }
    void showDialog() {
        dialog->show();
        // Mouse and key events are sent once the window is really on screen, since showing it is
        // not immediate.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
};

}  // namespace

TEST_F(FrmConnectTest, ControlsCarryTheirTexts) {
    EXPECT_EQ(dialog->windowTitle(), "Parlix Connection");
    EXPECT_EQ(dialog->SSFrame1->title(), "User Directory");
    EXPECT_EQ(dialog->Frame3D1->title(), "User Listing");
    EXPECT_EQ(dialog->Label1->text(), "Email or IP Address:");
    EXPECT_EQ(dialog->cmdConnect->text(), "Call");
    EXPECT_EQ(dialog->cmdSelfConnect->text(), "Self");
    EXPECT_EQ(dialog->cmdRefresh->text(), "Refresh");
    EXPECT_EQ(dialog->cmdClose->text(), "Close");
    const QTreeWidgetItem* header = dialog->ListView1->headerItem();
    ASSERT_EQ(dialog->ListView1->columnCount(), 3);
    EXPECT_EQ(header->text(0), "Name");
    EXPECT_EQ(header->text(1), "Location");
    EXPECT_EQ(header->text(2), "Comment");
    EXPECT_EQ(dialog->panelAddress->text(), "Local IP Address: 127.0.0.1");
    EXPECT_EQ(dialog->cboDirectory->currentText(), "dir.example:2011");
    EXPECT_TRUE(dialog->cboDirectory->isEditable());
    EXPECT_EQ(dialog->cboDirectory->count(), 0) << "no directory of ours to offer";
    EXPECT_FALSE(dialog->panelTime->text().isEmpty());
    for (QLabel* panel : {dialog->panelAddress, dialog->panelStatus, dialog->panelTime, dialog->pnlOnline,
                          dialog->pnlListed}) {
        EXPECT_EQ(panel->textFormat(), Qt::PlainText);
    }
    EXPECT_FALSE(dialog->ListView1->topLevelItem(0)->icon(0).isNull());
}

TEST_F(FrmConnectTest, ClickPutsTheAddressAndTypingDeselects) {
    showDialog();
    clickRow(1);
    // selectedIndex() counts from 1 and uses 0 for no selection, so tree row 1, Cy, is index 2.
    EXPECT_EQ(dialog->selectedIndex(), 2);
    EXPECT_EQ(dialog->txtConnectID->text(), "127.0.0.3");
    // One typed character deselects the row, so Call uses index 0.
    dialog->txtConnectID->setFocus();
    QTest::keyClick(dialog->txtConnectID, Qt::Key_9);
    EXPECT_EQ(dialog->selectedIndex(), 0);
    EXPECT_EQ(dialog->txtConnectID->text(), "127.0.0.39");
    dialog->cmdConnect->click();
    // With index 0 no user's details are known: the name is "Unknown" and the typed text stands in
    // for the location.
    EXPECT_EQ(calledName(), "Unknown");
    EXPECT_EQ(calledLocation(), "127.0.0.39");
}

TEST_F(FrmConnectTest, CallWithASelectedRowShowsItsUser) {
    showDialog();
    clickRow(0);
    dialog->cmdConnect->click();
    EXPECT_NE(w.state.call.callState, kCallIdle);
    EXPECT_EQ(calledName(), "Bob");
    EXPECT_EQ(calledLocation(), "Paris");
}

TEST_F(FrmConnectTest, DoubleClickAndEnterOnARowPlaceTheCall) {
    showDialog();
    clickRow(1);
    QTest::mouseDClick(dialog->ListView1->viewport(), Qt::LeftButton, {}, rowRect(1).center());
    EXPECT_EQ(calledName(), "Cy");
    EXPECT_EQ(calledLocation(), "Rome");
    // Ends Cy's call, so that the names read below belong to the second one.
    w.calls.cancel();

    dialog->txtConnectID->clear();
    clickRow(0);
    // The click has just filled in Bob's address. Clearing it again proves that Enter on the row
    // puts it back by itself before calling.
    dialog->txtConnectID->clear();
    dialog->ListView1->setFocus();
    QTest::keyClick(dialog->ListView1, Qt::Key_Return);
    EXPECT_EQ(dialog->txtConnectID->text(), "127.0.0.2");
    EXPECT_EQ(calledName(), "Bob");
}

TEST_F(FrmConnectTest, EnterInTheTextBoxCallsTheTypedText) {
    showDialog();
    clickRow(0);
    // Row 0 was clicked, but the text now differs from Bob's 127.0.0.2. Enter in the box must drop
    // the selection and call this text, without writing the row's address over it.
    dialog->txtConnectID->setText("127.0.0.5");
    QTest::keyClick(dialog->txtConnectID, Qt::Key_Return);
    EXPECT_EQ(dialog->selectedIndex(), 0);
    EXPECT_EQ(calledName(), "Unknown");
    EXPECT_EQ(calledLocation(), "127.0.0.5");
    EXPECT_EQ(dialog->txtConnectID->text(), "127.0.0.5");
}

TEST_F(FrmConnectTest, EmptyTextAsksForAnAddress) {
    // An empty box and no selection lead to a message and no call. click() works on the hidden
    // dialog, so it is not shown here.
    dialog->cmdConnect->click();
    EXPECT_EQ(w.messages.information,
              std::vector<std::string>{"Select a user on the list or enter an E-Mail or IP Address to place a call."});
}

TEST_F(FrmConnectTest, SelfCallsTheOwnAddress) {
    dialog->cmdSelfConnect->click();
    // One's own address is called like a typed one, with no user from the list behind it.
    EXPECT_EQ(calledName(), "Unknown");
    EXPECT_EQ(calledLocation(), "127.0.0.1");
    EXPECT_EQ(dialog->panelAddress->text(), "Local IP Address: " + QString::fromStdString(calledLocation()));
}

TEST_F(FrmConnectTest, CloseOnlyHides) {
    showDialog();
    // The button, the close box and unloadForExit() all take the dialog off the screen. After the
    // first two the object and its rows are kept, so it can be shown again.
    dialog->cmdClose->click();
    EXPECT_FALSE(dialog->isVisible());
    showDialog();
    dialog->close();  // the close box
    EXPECT_FALSE(dialog->isVisible());
    // The rows stay for the next showing.
    EXPECT_EQ(dialog->ListView1->topLevelItemCount(), 2);
    showDialog();
    dialog->unloadForExit();
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(FrmConnectTest, BecomingActiveTriesTheDirectory) {
    w.state.settings.DirAddress = "";  // nothing to connect to: the attempt ends at once
    showDialog();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    // The attempt starts when the window becomes active and its result reaches the label through
    // the event loop, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return dialog->panelStatus->text() == "Unable to Contact User Directory"; }));
}

TEST_F(FrmConnectTest, OutsideAddressShowsOnlyWhileTheRouterForwards) {
    EXPECT_EQ(dialog->panelAddress->text(), "Local IP Address: 127.0.0.1");
    panel.setOutsideAddress("198.51.100.7");
    EXPECT_EQ(dialog->panelAddress->text(), "Local IP Address: 127.0.0.1 (outside: 198.51.100.7)");
    // Showing the panel again rewrites the address line, and the outside address must survive
    // that.
    panel.shown();
    EXPECT_EQ(dialog->panelAddress->text(), "Local IP Address: 127.0.0.1 (outside: 198.51.100.7)");
    // An empty outside address removes the whole bracketed part, not just the number in it.
    panel.setOutsideAddress("");
    EXPECT_EQ(dialog->panelAddress->text(), "Local IP Address: 127.0.0.1");
}
