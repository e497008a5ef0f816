// Escape in a window does what the window's Close does, as it does in dialogs.
#pragma once

#include <functional>

class QWidget;

namespace plx {

// While the window or one of its controls has the focus, Escape runs close().
void closeOnEscape(QWidget& window, std::function<void()> close);

}  // namespace plx
