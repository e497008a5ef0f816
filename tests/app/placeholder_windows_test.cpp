// The Self View, Data Rates and Options windows as they stand: captions, controls, the
// close box that only hides, and the read-out reset.
#include "media/frm_rates.h"
#include "media/frm_self.h"
#include "core/qt_surface.h"
#include "platform/twips.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(FrmSelf, CaptionSizeAndCapturePanel) {
    plx::FrmSelf self;
    EXPECT_EQ(self.windowTitle(), "Self View");
    EXPECT_NEAR(self.width(), plx::twips::toPixelsX(2730), 1);
    EXPECT_NEAR(self.height(), plx::twips::toPixelsY(2145), 1);
    ASSERT_NE(self.pnlCapture(), nullptr);
    EXPECT_EQ(self.pnlCapture()->objectName(), "pnlCapture");
    EXPECT_EQ(self.captureArea()->parentWidget(), self.pnlCapture());
    // The engine's capture preview lands in the panel through its surface.
    PlxSurface* surface = self.captureSurface();
    ASSERT_NE(surface, nullptr);
    // One 160 by 120 frame at three bytes per pixel, 57600 bytes in all, with every byte 90 to
    // give a uniform grey.
    std::vector<unsigned char> rgb(160 * 120 * 3, 90);
    // The surface is a plain struct with a function pointer, so its context has to be handed back
    // as the first argument. The last argument is the row stride, 480 bytes, meaning rows without
    // padding.
    surface->show(surface->context, rgb.data(), 160, 120, 160 * 3);
    // Read straight after the call, so the image must be stored before show returns.
    EXPECT_EQ(self.captureArea()->image().size(), QSize(160, 120));
}

TEST(FrmSelf, CloseBoxHidesAndTellsTheMainWindow) {
    plx::FrmSelf self;
    int told = 0;
    self.setOnUserClose([&] { ++told; });
    self.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&self));
    // QWidget::close() returns false when the close event is refused. The window hides itself
    // instead and can be shown again.
    EXPECT_FALSE(self.close());
    EXPECT_FALSE(self.isVisible());
    EXPECT_EQ(told, 1);
    // Shown again so that unload has a visible window to close; otherwise the visibility check
    // would pass without it.
    self.show();
    self.unload();  // exit: closes without telling
    EXPECT_FALSE(self.isVisible());
    EXPECT_EQ(told, 1);
}

TEST(FrmRates, RowsStartAtZeroAndResetKeepsTheCapturedRate) {
    plx::FrmRates rates;
    EXPECT_EQ(rates.windowTitle(), "Data Rates");
    struct Row {
        plx::FrmRates::Row row;
        const char* panel;
        const char* caption;
        const char* unit;
    };
    // Each entry carries its own enum value, so the order of this table does not matter.
    const Row rows[] = {
        {plx::FrmRates::FpsIn, "pnlFpsIn", "Input Frame Rate:", "(fps)"},
        {plx::FrmRates::FpsOut, "pnlFpsOut", "Output Frame Rate:", "(fps)"},
        {plx::FrmRates::ThIn, "pnlThIn", "Input Throughput:", "(bps)"},
        {plx::FrmRates::ThOut, "pnlThOut", "Output Throughput:", "(bps)"},
        {plx::FrmRates::FpsCap, "pnlFpsCap", "Captured Video:", "(fps)"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(rates.panel(r.row)->objectName(), r.panel);
        EXPECT_EQ(rates.readout(r.row), "0.0");
        // The label names are built from the enum's integer value, so a row with value 2 looks for
        // Label1_2 and Label2_2. Renumbering the enum breaks these lookups.
        const QLabel* caption = rates.findChild<QLabel*>(QString("Label1_%1").arg(int(r.row)));
        const QLabel* unit = rates.findChild<QLabel*>(QString("Label2_%1").arg(int(r.row)));
        ASSERT_TRUE(caption && unit);
        EXPECT_EQ(caption->text(), r.caption);
        EXPECT_EQ(unit->text(), r.unit);
        // Gives every row a value other than 0.0, so that the reset below has something to clear.
        rates.setReadout(r.row, "12.5");
    }
    rates.resetReadouts();
    // The four other rows return to 0.0 while FpsCap keeps 12.5. The panel name is added to a
    // failure message to show which row is wrong.
    for (const Row& r : rows) {
        EXPECT_EQ(rates.readout(r.row), r.row == plx::FrmRates::FpsCap ? "12.5" : "0.0") << r.panel;
    }
}

TEST(ToolWindows, ActivationCallsBack) {
    plx::FrmSelf self;
    plx::FrmRates rates;
    int selfActivated = 0, ratesActivated = 0;
    self.setOnActivated([&] { ++selfActivated; });
    rates.setOnActivated([&] { ++ratesActivated; });
    // sendEvent delivers directly, so neither window has to be shown or really gain focus. Two
    // activations must count as 2, and the deactivation sent later must add nothing.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&self, &activate);
    QApplication::sendEvent(&self, &activate);
    QApplication::sendEvent(&rates, &activate);
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&rates, &deactivate);
    EXPECT_EQ(selfActivated, 2);
    EXPECT_EQ(ratesActivated, 1);
}

// No activation callback is set here, so showing, hiding and unloading must also work without one.
TEST(FrmRates, CloseBoxOnlyHides) {
    plx::FrmRates rates;
    rates.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rates));
    EXPECT_FALSE(rates.close());
    EXPECT_FALSE(rates.isVisible());
    rates.show();
    rates.unload();
    EXPECT_FALSE(rates.isVisible());
}

}  // namespace
