// The main window's menu bar: File, View (with the Zoom submenu), Tools (hidden and
// disabled) and Help, with their captions, shortcuts and start enabling.
#pragma once

class QAction;
class QMenu;
class QMenuBar;

namespace plx {

struct MainMenu {
    QMenu* menuFile = nullptr;
    QMenu* menuView = nullptr;
    QMenu* menuZoom = nullptr;
    QMenu* menuTools = nullptr;
    QMenu* menuHelp = nullptr;
    QAction* Menu_FileCall = nullptr;
    QAction* Menu_FileHangup = nullptr;
    QAction* Menu_FileQuit = nullptr;
    QAction* Menu_ViewSelf = nullptr;
    QAction* Menu_ViewTextChat = nullptr;
    QAction* Menu_ViewZoomNormal = nullptr;
    QAction* Menu_ViewZoomPortrait = nullptr;
    QAction* Menu_ViewZoomLarge = nullptr;
    QAction* Menu_ViewLog = nullptr;
    QAction* Menu_ViewDataRates = nullptr;
    QAction* Menu_ViewOptions = nullptr;
    QAction* Menu_ToolsFileTransfer = nullptr;
    QAction* Menu_ToolsImageCapture = nullptr;
    QAction* Menu_ToolsRemoteControl = nullptr;
    QAction* Menu_HelpContents = nullptr;
    QAction* Menu_HelpTopics = nullptr;
    QAction* Menu_HelpAbout = nullptr;
};

MainMenu buildMainMenu(QMenuBar* bar);

}  // namespace plx
