// The help viewer: hands the help file to the desktop's handler.
#include "platform/help.h"

#include "platform/message_box.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace plx::help {

namespace {
// Set by the build from the install layout: the program's folder to the shared data.
constexpr const char* kInstalledFromProgram = PLX_MANUAL_FROM_PROGRAM;
// The build tree puts programs in bin/ and tests/, the manual in share/parlix beside them.
constexpr const char* kBuildTreeFromProgram = "../share/parlix";
}  // namespace

std::string manualFile(const std::string& programDir) {
    const QDir program(QString::fromStdString(programDir));
    const QString installed = QDir::cleanPath(program.filePath(QString(kInstalledFromProgram) + "/" + kManualName));
    const QString built = QDir::cleanPath(program.filePath(QString(kBuildTreeFromProgram) + "/" + kManualName));
    for (const QString& candidate : {installed, built})
        if (QFileInfo(candidate).isFile()) return candidate.toStdString();
    return installed.toStdString();
}

std::string manualFile() { return manualFile(QCoreApplication::applicationDirPath().toStdString()); }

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
