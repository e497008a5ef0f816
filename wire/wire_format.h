// Bytes on the two call connections: control messages (code and ";"-terminated fields),
// data messages (code, five-digit length, payload, "<E>"), and the shared text routines.
#pragma once

#include "wire/plx_wire.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plx::wire {

inline constexpr std::string_view kDataTerminator = PLX_DATA_TERMINATOR;
inline constexpr std::size_t kCodeLength = PLX_CODE_LENGTH;
inline constexpr std::size_t kHeaderLength = PLX_HEADER_LENGTH;  // code and five length digits
inline constexpr std::size_t kMaxPayload = PLX_MAX_PAYLOAD;      // largest five-digit length
inline constexpr std::size_t kMaxMessage = kHeaderLength + kMaxPayload;  // without "<E>"
inline constexpr std::int32_t kWorkAreaSize = PLX_WORK_AREA;
inline constexpr int kGsmFrameSamples = PLX_GSM_FRAME_SAMPLES;
inline constexpr int kGsmFrameBytes = PLX_GSM_FRAME_BYTES;

inline constexpr std::uint16_t kControlPort = PLX_CONTROL_PORT;
inline constexpr std::uint16_t kDataPort = PLX_DATA_PORT;
inline constexpr std::uint16_t kDirectoryPort = PLX_DIRECTORY_PORT;

// Control codes.
inline constexpr std::string_view kCallRequest = "RQC";
inline constexpr std::string_view kResponse = "RRS";
inline constexpr std::string_view kBusy = "BSY";
// Data codes.
inline constexpr std::string_view kChat = "TXT";
inline constexpr std::string_view kAudio = "AUD";
inline constexpr std::string_view kVideoRaw = "VID";
inline constexpr std::string_view kVideoFull = "KEN";
inline constexpr std::string_view kVideoDelta = "DEN";

// A control message split up: code, separator count and fields 2 to 4.
struct ParsedRequest {
    std::string code;
    int separators = 0;
    std::string name, location, time;
};

// Number of ";" in the text; the 16-bit count is what the call side keeps.
std::size_t countSeparators(std::string_view text);
std::int16_t separatorCount(std::string_view text);

// Field n counted from 1 (field 1 is the code). Without a trailing ";" the last field is
// returned for every higher number; a text used up gives "".
std::string field(std::string_view text, int n);

// All fields of a text split once, read with the rule of field() (past the last
// separator the last field answers for every higher number). Reading a long list field by
// field with field() would rescan the text for every field.
class FieldList {
public:
    explicit FieldList(std::string_view text);
    std::string operator[](int n) const;  // n counted from 1

private:
    std::vector<std::string_view> parts_;
};

// Time of day as the hour without leading zero, ":", two-digit minutes ("9:05", "14:30").
std::string timeOfDay(int hour, int minute);
std::string timeOfDayNow();  // local time

// Control messages, each sent with one write.
std::string callRequest(std::string_view name, std::string_view location, std::string_view time);
std::string acceptFull(std::string_view name, std::string_view location, std::string_view time);
std::string acceptShort();  // "RRS;YES;"
std::string refusal();      // "RRS;NO;"
std::string busy();         // "BSY"

// Code, separator count and fields 2 to 4 of an arrival on a call-control connection.
// For "RRS" name holds the answer ("YES"/"NO") and location/time are shifted: use field().
ParsedRequest parseControl(std::string_view text);

// Replaces `out` with the header of a data message: the code and the payload length as
// five digits (more when it does not fit). Payload and terminator are the caller's to add,
// so a sender can write the payload in place.
void startDataMessage(std::string& out, std::string_view code, std::size_t payloadLength);
void endDataMessage(std::string& out);  // appends "<E>"

// code + "%05d" length + payload + "<E>"; payload cut to `length` bytes when given and
// shorter than the payload. Returns "" when the payload cannot be described by five digits.
std::string dataMessage(std::string_view code, std::string_view payload);
std::string dataMessage(std::string_view code, std::string_view payload, std::size_t length);

// Characters 4 to 8 read as a decimal number the lenient way: leading blanks skipped,
// reading stops at the first character that is not part of a number, no digits give 0.
std::int32_t readLengthField(std::string_view buffer);

// The buffer starts with three letters (or the larger picture's "VP8") and five digits.
bool hasValidHeader(std::string_view buffer);

}  // namespace plx::wire
