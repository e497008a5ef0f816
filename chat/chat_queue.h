// The outgoing chat queue: a ring of 30 lines with write and read indexes from 1.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

// Qt defines "slots" as a macro; keep it out of this header's member name.
#pragma push_macro("slots")
#undef slots

namespace plx {

struct ChatQueue {
    static constexpr int kSlots = 30;
    std::array<std::string, kSlots> slots;
    std::int16_t writeIndex = 1;
    std::int16_t readIndex = 1;
    // Told whenever a line goes in: the main tick has work again.
    std::function<void()> onQueued;

    bool empty() const { return writeIndex == readIndex; }
    void reset() { writeIndex = readIndex = 1; }
    void queue(std::string line) {
        slots[static_cast<std::size_t>(writeIndex - 1)] = std::move(line);
        writeIndex = next(writeIndex);
        if (onQueued) onQueued();
    }
    const std::string& front() const { return slots[static_cast<std::size_t>(readIndex - 1)]; }
    void pop() { readIndex = next(readIndex); }
    static std::int16_t next(std::int16_t index) { return index + 1 > kSlots ? 1 : index + 1; }
};

// A line waits to go out.
inline bool hasTickWork(const ChatQueue& queue) { return !queue.empty(); }

}  // namespace plx

#pragma pop_macro("slots")
