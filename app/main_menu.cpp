/*
 * Fills the menu bar from left to right and returns a struct of pointers to its menus and actions.
 * Two helpers create the entries and give them object names by which they can be found. The struct
 * owns nothing: the objects belong to the bar and its menus, so the pointers are good no longer
 * than those live. Nothing is connected here; an action does nothing until the caller wires it.
 */
#include "app/main_menu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace plx {

namespace {
QAction* item(QMenu* menu, const char* name, const char* caption, const QKeySequence& shortcut = {}) {
    QAction* a = menu->addAction(QString::fromLatin1(caption));
    a->setObjectName(QString::fromLatin1(name));
    // Most entries leave the shortcut out, which arrives here as an empty sequence.
    if (!shortcut.isEmpty()) a->setShortcut(shortcut);
    return a;
}

QMenu* menu(QMenuBar* bar, const char* name, const char* caption) {
    QMenu* m = bar->addMenu(QString::fromLatin1(caption));
    m->setObjectName(QString::fromLatin1(name));
    // The menu and the action that stands for it in the bar are separate objects. Both get the
    // name, so a search by either type finds it.
    m->menuAction()->setObjectName(QString::fromLatin1(name));
    return m;
}
}  // namespace

// The bar must not be null, as the first helper call uses it at once.
MainMenu buildMainMenu(QMenuBar* bar) {
    MainMenu m;
    m.menuFile = menu(bar, "Menu_File", "&File");
    // Qt limits a shortcut to its window by default, so Ctrl+C means Call while the bar's window
    // is active and does not replace Copy throughout the application.
    m.Menu_FileCall = item(m.menuFile, "Menu_FileCall", "&Call", QKeySequence(Qt::CTRL | Qt::Key_C));
    m.Menu_FileHangup = item(m.menuFile, "Menu_FileHangup", "&Hangup", QKeySequence(Qt::CTRL | Qt::Key_H));
    m.Menu_FileHangup->setEnabled(false);  // no call at start
    m.menuFile->addSeparator();
    m.Menu_FileQuit = item(m.menuFile, "Menu_FileQuit", "&Quit");

    m.menuView = menu(bar, "Menu_View", "&View");
    m.Menu_ViewSelf = item(m.menuView, "Menu_ViewSelf", "&Self", QKeySequence(Qt::CTRL | Qt::Key_S));
    // Qt flips the mark before it emits triggered, so a handler reads the new state from
    // isChecked().
    m.Menu_ViewSelf->setCheckable(true);
    m.Menu_ViewTextChat = item(m.menuView, "Menu_ViewTextChat", "&Text Chat", QKeySequence(Qt::CTRL | Qt::Key_T));
    // Added to View and not to the bar, so the menu() helper does not fit; here the QMenu alone
    // gets the name.
    m.menuZoom = m.menuView->addMenu(QStringLiteral("&Zoom"));
    m.menuZoom->setObjectName(QStringLiteral("Menu_ViewZoom"));
    m.Menu_ViewZoomNormal = item(m.menuZoom, "Menu_ViewZoomNormal", "&Normal Size");
    m.Menu_ViewZoomPortrait = item(m.menuZoom, "Menu_ViewZoomPortrait", "&Portrait (160x240)");
    m.Menu_ViewZoomLarge = item(m.menuZoom, "Menu_ViewZoomLarge", "&Large Size (200%)");
    m.menuView->addSeparator();
    m.Menu_ViewLog = item(m.menuView, "Menu_ViewLog", "&Log");
    m.Menu_ViewDataRates = item(m.menuView, "Menu_ViewDataRates", "&Data Rates", QKeySequence(Qt::CTRL | Qt::Key_D));
    m.menuView->addSeparator();
    m.Menu_ViewOptions = item(m.menuView, "Menu_ViewOptions", "&Options...");

    m.menuTools = menu(bar, "Menu_Tools", "&Tools");
    m.Menu_ToolsFileTransfer = item(m.menuTools, "Menu_ToolsFileTransfer", "&File Transfer");
    m.Menu_ToolsImageCapture = item(m.menuTools, "Menu_ToolsImageCapture", "&Image Capture");
    m.Menu_ToolsImageCapture->setEnabled(false);
    m.Menu_ToolsRemoteControl = item(m.menuTools, "Menu_ToolsRemoteControl", "&Remote Control");
    // Nothing ever shows or enables the Tools menu.
    m.menuTools->menuAction()->setVisible(false);
    // None of the three entries has a shortcut, so with the title hidden and the menu disabled no
    // key reaches them either.
    m.menuTools->menuAction()->setEnabled(false);
    m.menuTools->setEnabled(false);

    m.menuHelp = menu(bar, "Menu_Help", "&Help");
    m.Menu_HelpContents = item(m.menuHelp, "Menu_HelpContents", "&Contents", QKeySequence(Qt::Key_F1));
    m.Menu_HelpTopics = item(m.menuHelp, "Menu_HelpTopics", "&Help Topics");
    m.menuHelp->addSeparator();
    m.Menu_HelpAbout = item(m.menuHelp, "Menu_HelpAbout", "&About...");
    return m;
}

}  // namespace plx
