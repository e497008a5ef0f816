// The real prompter: a modal message box with the texts as given.
#include "platform/message_box.h"

#include "platform/message_box_style.h"

#include <QMessageBox>

namespace plx {

namespace {
QMessageBox::Icon toQt(Prompter::Icon icon) {
    switch (icon) {
    case Prompter::Icon::Information: return QMessageBox::Information;
    case Prompter::Icon::Question: return QMessageBox::Question;
    case Prompter::Icon::Warning: return QMessageBox::Warning;
    case Prompter::Icon::Critical: return QMessageBox::Critical;
    case Prompter::Icon::None: break;
    }
    return QMessageBox::NoIcon;
}
}  // namespace

Prompter::Answer DialogPrompter::ask(const std::string& text, Buttons buttons, Icon icon, const std::string& title) {
    const QMessageBox::StandardButtons shown =
        buttons == Buttons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::StandardButtons(QMessageBox::Ok);
    QMessageBox box(toQt(icon), QString::fromStdString(title), QString::fromStdString(text), shown, parent_);
    box.setWindowModality(parent_ != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    applyMessageBoxStyle(box);  // after the modality, which gives the box its flags again
    // Plain text: a peer's or user's words must not turn into markup.
    box.setTextFormat(Qt::PlainText);
    const int result = box.exec();
    if (buttons == Buttons::Ok) return Answer::Ok;
    return result == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

}  // namespace plx
