#include "platform/escape_key.h"

#include <QShortcut>
#include <QWidget>

namespace plx {

void closeOnEscape(QWidget& window, std::function<void()> close) {
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &window);  // owned by the window
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, &window, std::move(close));
}

}  // namespace plx
