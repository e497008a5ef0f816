// The data receiver fed any sequence of pieces. Input: records of one flag byte (bit 0:
// complete; bit 1: the piece comes as a byte array the receiver may keep), two length
// bytes and that many piece bytes.
#include "call/reassembly.h"
#include "wire/wire_format.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    plx::Reassembler r;
    std::size_t at = 0;
    const auto check = [](std::string_view message, std::int32_t expected) {
        // Only whole messages: exactly 8 + the length field, behind a valid header.
        if (!plx::wire::hasValidHeader(message)) std::abort();
        if (message.size() != static_cast<std::size_t>(expected)) std::abort();
        if (plx::wire::readLengthField(message) + 8 != expected) std::abort();
    };
    while (at + 3 <= size) {
        const bool complete = data[at] & 1;
        const bool shared = data[at] & 2;
        // Pieces of any size up to the TCP layer's limit; long ones repeat the bytes given.
        std::size_t length = (static_cast<std::size_t>(data[at + 1]) << 8 | data[at + 2]) % 32768;
        at += 3;
        const std::size_t available = size - at;
        std::string piece;
        if (available == 0) {
            piece.assign(length, 'x');
        } else if (length <= available) {
            piece.assign(reinterpret_cast<const char*>(data + at), length);
            at += length;
        } else {
            while (piece.size() < length)
                piece.append(reinterpret_cast<const char*>(data + at), std::min(available, length - piece.size()));
            at = size;
        }
        if (shared) {
            const QByteArray kept = QByteArray::fromStdString(piece);
            r.receive(kept, complete, check);
            if (kept.toStdString() != piece) std::abort();  // the sender's bytes stay as they were
        } else {
            r.receive(std::string_view(piece), complete, check);
        }
        if (r.buffer().size() > plx::wire::kMaxMessage) std::abort();
    }
    return 0;
}
