// The help viewer: hands the help file to the desktop's handler.
#include "platform/help.h"

#include "platform/message_box.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace plx::help {

bool open(const std::string& helpFile, int command, Prompter& prompter) {
    if (command != kContents && command != kFinder) return false;
    const QFileInfo info(QString::fromStdString(helpFile));
    const std::string name = info.fileName().toStdString();
    if (!info.isFile()) {
        prompter.ask("Cannot find the " + name + " file. Make sure it is in the folder " +
                         info.absolutePath().toStdString() + ".",
                     Prompter::Buttons::Ok, Prompter::Icon::Warning, "Help");
        return false;
    }
    // The contents page and the topic finder are the same file: its viewer offers both.
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()))) return true;
    prompter.ask("No program is set up to show the help file " + name + ".", Prompter::Buttons::Ok,
                 Prompter::Icon::Warning, "Help");
    return false;
}

}  // namespace plx::help
