/*
 * Raises the window to its minimum size, then stacks the controls downwards, each placed from the
 * one above.
 */
#include "chat/chat_layout.h"

#include <algorithm>

namespace plx::chat {

namespace {
constexpr int kMargin = 120;  // left and top edge of the conversation, as designed
}

ChatLayout layoutFor(int windowWidth, int windowHeight, int inputHeight, int closeWidth, int closeHeight) {
    ChatLayout l;
    l.windowWidth = std::max(windowWidth, kMinWidth);
    l.windowHeight = std::max(windowHeight, kMinHeight);
    l.output = {kMargin, kMargin, l.windowWidth - 330, l.windowHeight - 1485};
    // At the design size the output is 690 high and ends at 810; the input starts at 930, leaving
    // 120 between them.
    l.input = {kMargin, l.output.height + 240, l.windowWidth - 330, inputHeight};
    l.close = {l.windowWidth - 210 - closeWidth, l.input.top + l.input.height + 120, closeWidth, closeHeight};
    l.label = {kMargin, l.close.top, std::max(0, l.close.left - 2 * kMargin), closeHeight};
    return l;
}

}  // namespace plx::chat
