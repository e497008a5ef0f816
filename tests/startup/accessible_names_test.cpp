// Every control of every window has a name a screen reader can say, and no two controls of
// one window share a name: walked in-process through Qt's accessibility interfaces.
#include "app/application.h"
#include "app/frm_main.h"
#include "app/frm_message.h"
#include "support/fakes.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTabWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace plx {
namespace {

// Roles a user works with or reads a value from; containers and plain text are not asked.
bool isControl(QAccessible::Role role) {
    switch (role) {
    case QAccessible::PushButton: case QAccessible::CheckBox: case QAccessible::RadioButton:
    case QAccessible::ButtonMenu: case QAccessible::ButtonDropDown: case QAccessible::ComboBox:
    case QAccessible::EditableText: case QAccessible::Slider: case QAccessible::SpinBox:
    case QAccessible::ProgressBar: case QAccessible::List: case QAccessible::Tree:
    case QAccessible::Table: case QAccessible::Graphic: case QAccessible::PageTabList:
    case QAccessible::Indicator: case QAccessible::Animation: case QAccessible::Canvas:
        return true;
    default:
        return false;
    }
}

// Widgets drawn by the program itself (lamps, the video picture) are controls too.
bool isLeafClient(const QWidget* w, QAccessible::Role role) {
    return role == QAccessible::Client && w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty() &&
           !w->isWindow();
}

bool insideComboBox(const QWidget* w) {
    for (const QWidget* up = w->parentWidget(); up; up = up->parentWidget())  // the pop-up list too
        if (qobject_cast<const QComboBox*>(up)) return true;
    return false;
}

// What the user types or sets needs a label that names it (its buddy), as read on screen.
bool takesInput(const QWidget* w, QAccessible::Role role) {
    if (role == QAccessible::EditableText) {
        if (const auto* edit = qobject_cast<const QLineEdit*>(w)) return !edit->isReadOnly();
        return false;  // read-only views (the conversation) are named, not labelled
    }
    return role == QAccessible::Slider || role == QAccessible::SpinBox || role == QAccessible::ComboBox;
}

// A label whose buddy it is; or the caption of a frame that holds it as its only input.
bool hasBuddy(const QWidget& window, const QWidget* w, const QString& name) {
    for (const QLabel* label : window.findChildren<QLabel*>())
        if (label->buddy() == w) return true;
    const auto* frame = qobject_cast<const QGroupBox*>(w->parentWidget());
    if (!frame || frame->title() != name) return false;
    int inputs = 0;
    for (const QWidget* other : frame->findChildren<QWidget*>()) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(other));
        if (a && !insideComboBox(other) && takesInput(other, a->role())) ++inputs;
    }
    return inputs == 1;
}

QString labelOf(QAccessibleInterface* a) {
    for (const auto& [label, relation] : a->relations(QAccessible::Label))
        if (label) return label->text(QAccessible::Name).trimmed();
    return {};
}

std::string path(const QWidget* w) {
    std::string p = w->objectName().toStdString();
    for (const QWidget* up = w->parentWidget(); up; up = up->parentWidget()) p = up->objectName().toStdString() + "/" + p;
    return p;
}

class AccessibleNames : public ::testing::Test {
protected:
    void SetUp() override {
        QFile::remove("plx.log");
        const QString dir = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/parlix";
        QDir().mkpath(dir);
        QFile ini(dir + "/plx.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The first run: the Options dialog comes up with the main window.
        ini.write("[Personal]\nName=Ann\nDirAddress=\n[Network]\nOpenRouterPorts=False\n");
    }
    void TearDown() override {
        if (app && !app->unloaded()) app->unload();
    }
    ProgramState state;
    test::ScriptedPrompter prompter;
    test::RecordingSound sound;
    std::unique_ptr<Application> app;
};

TEST_F(AccessibleNames, EveryControlOfEveryWindowHasItsOwnName) {
    Application::Options o;
    o.prompter = &prompter;
    o.sound = &sound;
    o.lockName = "parlix20-accessible-test.lock";
    o.loadLibraries = false;
    o.handleSignals = false;
    o.mapRouterPorts = false;
    app = std::make_unique<Application>(state, o);
    ASSERT_TRUE(app->load());
    for (int i = 0; i < 5; ++i) app->secondTick();
    // Windows made on first use.
    app->frmMain().menu().Menu_HelpAbout->trigger();
    app->frmMain().menu().Menu_ViewDataRates->trigger();
    app->messages().showError("an error");
    QCoreApplication::processEvents();

    int controls = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName().isEmpty() || top->objectName().startsWith("qt_")) continue;
        QMap<QString, std::string> seen;  // name -> first control with it, in this window
        for (QWidget* w : top->findChildren<QWidget*>()) {
            if (w->objectName().startsWith("qt_")) continue;  // Qt's own parts (scroll bars, viewports)
            if (w->inherits("QToolBarSeparator") || insideComboBox(w)) continue;  // told by their owners
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            if (!a) continue;
            const QAccessible::Role role = a->role();
            if (!isControl(role) && !isLeafClient(w, role)) continue;
            ++controls;
            // A combo box tells its text as its name here; its label comes as a relation.
            const QString name =
                role == QAccessible::ComboBox ? labelOf(a) : a->text(QAccessible::Name).trimmed();
            EXPECT_FALSE(name.isEmpty()) << path(w) << " (role " << int(role) << ") has no name";
            if (name.isEmpty()) continue;
            if (takesInput(w, role)) {
                EXPECT_TRUE(hasBuddy(*top, w, name)) << path(w) << " (\"" << name.toStdString() << "\") has no label";
            }
            if (seen.contains(name))
                EXPECT_EQ(seen.value(name), path(w)) << "\"" << name.toStdString() << "\" names two controls";
            else
                seen.insert(name, path(w));
        }
    }
    EXPECT_GT(controls, 50) << "the walk found the windows' controls";
}

}  // namespace
}  // namespace plx
