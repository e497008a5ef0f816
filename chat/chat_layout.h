// Where the Text Chat window's controls go for a window size, all in twips.
#pragma once

namespace plx::chat {

inline constexpr int kDesignWidth = 4650;
inline constexpr int kDesignHeight = 2175;
inline constexpr int kMinWidth = 2000;
inline constexpr int kMinHeight = 1800;

struct Box {
    int left = 0, top = 0, width = 0, height = 0;
};

struct ChatLayout {
    int windowWidth = 0, windowHeight = 0;  // after the minimum was applied
    Box output, input, close, label;
};

// inputHeight, closeWidth and closeHeight are the controls' own (designed) sizes.
ChatLayout layoutFor(int windowWidth, int windowHeight, int inputHeight, int closeWidth, int closeHeight);

}  // namespace plx::chat
