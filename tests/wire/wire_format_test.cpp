#include "wire/wire_format.h"

#include <gtest/gtest.h>

using namespace plx;

namespace {

struct FieldCase {
    const char* text;
    int n;
    const char* expected;
};

TEST(WireFormat, FieldExtraction) {
    const FieldCase cases[] = {
        {"RRS;YES;", 2, "YES"},
        {"RRS;YES;", 3, ""},
        {"RQC;Ann;Boston;9:05;", 3, "Boston"},
        {"RQC;Ann;Boston;9:05;", 4, "9:05"},
        {"RQC;Ann;Boston;9:05;", 5, ""},
        {"RQC;Ann;Boston", 3, "Boston"},
        {"RQC;Ann;Boston", 4, "Boston"},   // no trailing ";": the last field repeats
        {"RQC;Ann;Boston", 9, "Boston"},
        {"RQC;Ann;Boston;9:05;", 1, "RQC"},
        {"BSY", 1, "BSY"},
        {"BSY", 2, "BSY"},
        {"", 1, ""},
        {"", 3, ""},
        {";;", 2, ""},
        {"RQC;;Boston;", 2, ""},
        {"RQC;;Boston;", 3, "Boston"},
        {"RQC;Ann;Boston;9:05;", 0, "RQC"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wire::field(c.text, c.n), c.expected) << '"' << c.text << "\" field " << c.n;
        // The split-once reading of long lists keeps the same rule.
        EXPECT_EQ(wire::FieldList(c.text)[c.n], c.expected) << '"' << c.text << "\" list field " << c.n;
    }
}

TEST(WireFormat, SeparatorCount) {
    const std::pair<const char*, int> cases[] = {
        {"BSY", 0},
        {"RRS;NO;", 2},
        {"RRS;YES;", 2},
        {"RRS;YES;Ann;Boston;9:05;", 5},
        {"RQC;Ann;Boston;", 3},
        {"RQC;Ann;Bos;ton;9:05;", 5},
        {"", 0},
    };
    for (const auto& [text, count] : cases) EXPECT_EQ(wire::separatorCount(text), count) << text;
}

TEST(WireFormat, ControlMessagesHaveExactBytes) {
    EXPECT_EQ(wire::callRequest("Ann", "Boston", "9:05"), "RQC;Ann;Boston;9:05;");
    EXPECT_EQ(wire::acceptFull("Bob", "Paris", "14:30"), "RRS;YES;Bob;Paris;14:30;");
    EXPECT_EQ(wire::acceptShort(), "RRS;YES;");
    EXPECT_EQ(wire::refusal(), "RRS;NO;");
    EXPECT_EQ(wire::busy(), "BSY");
    // A ";" inside a setting is written as it is.
    EXPECT_EQ(wire::callRequest("Ann", "Bos;ton", "9:05"), "RQC;Ann;Bos;ton;9:05;");
    EXPECT_EQ(wire::separatorCount(wire::callRequest("", "", "")), 4);
}

TEST(WireFormat, TimeOfDay) {
    const std::tuple<int, int, const char*> cases[] = {
        {9, 5, "9:05"}, {14, 30, "14:30"}, {0, 0, "0:00"}, {23, 59, "23:59"}, {10, 0, "10:00"},
    };
    for (const auto& [h, m, text] : cases) EXPECT_EQ(wire::timeOfDay(h, m), text);
    const std::string now = wire::timeOfDayNow();
    ASSERT_GE(now.size(), 4u);
    EXPECT_EQ(now[now.size() - 3], ':');
    if (now.size() == 5) {
        EXPECT_NE(now[0], '0') << "hour written without leading zero: " << now;
    }
    EXPECT_LE(now.size(), 5u);
}

TEST(WireFormat, ParseControl) {
    const auto r = wire::parseControl("RQC;Ann;Boston;9:05;");
    EXPECT_EQ(r.code, "RQC");
    EXPECT_EQ(r.separators, 4);
    EXPECT_EQ(r.name, "Ann");
    EXPECT_EQ(r.location, "Boston");
    EXPECT_EQ(r.time, "9:05");
    const auto shortOne = wire::parseControl("RQ");
    EXPECT_EQ(shortOne.code, "RQ");
    EXPECT_EQ(shortOne.separators, 0);
    EXPECT_EQ(wire::parseControl("").code, "");
}

TEST(WireFormat, DataMessage) {
    const std::string hi = wire::dataMessage(wire::kChat, "hi");
    EXPECT_EQ(hi, "TXT00002hi<E>");
    EXPECT_EQ(hi.size(), 13u);
    EXPECT_EQ(wire::readLengthField(hi) + 8, 10);
    EXPECT_EQ(wire::dataMessage(wire::kChat, ""), "TXT00000<E>");
    // Binary payload travels unchanged, NULs included.
    const std::string binary("\0\x01\xff<E", 5);
    EXPECT_EQ(wire::dataMessage(wire::kAudio, binary), std::string("AUD00005") + binary + "<E>");
    // The producer's buffer is cut to the given length.
    EXPECT_EQ(wire::dataMessage(wire::kAudio, "abcdef", 3), "AUD00003abc<E>");
    EXPECT_EQ(wire::dataMessage(wire::kAudio, "ab", 10), "AUD00002ab<E>");
    const std::string largest(wire::kMaxPayload, 'x');
    EXPECT_EQ(wire::dataMessage(wire::kVideoRaw, largest).substr(0, 8), "VID99999");
    EXPECT_EQ(wire::dataMessage(wire::kVideoRaw, largest + "x"), "") << "length must fit five digits";
}

TEST(WireFormat, DataMessageWrittenInPlace) {
    // A sender that writes the payload itself into a reused buffer gets the same bytes.
    std::string message = "left over from the last frame";
    for (const std::string& payload : {std::string(), std::string("ab\0c", 4), std::string(wire::kMaxPayload, 'v')}) {
        wire::startDataMessage(message, wire::kVideoFull, payload.size());
        ASSERT_TRUE(wire::hasValidHeader(message + payload));
        message += payload;
        wire::endDataMessage(message);
        EXPECT_EQ(message, wire::dataMessage(wire::kVideoFull, payload)) << payload.size();
    }
}

TEST(WireFormat, LengthFieldAndHeader) {
    const std::tuple<const char*, int, bool> cases[] = {
        {"TXT00002hi", 2, true},
        {"TXT00000", 0, true},
        {"VID57600", 57600, true},
        {"TXT  012", 12, false},    // leading blanks skipped
        {"TXT12abc", 12, false},    // stops at the first non-digit
        {"TXTabcde", 0, false},
        {"TXT", 0, false},
        {"", 0, false},
        {"TX", 0, false},
        {"1XT00002", 2, false},     // code must be letters
        {"TXT0000", 0, false},      // header incomplete
        {"TXT-0002", -2, false},
        {"TXT12.60", 13, false},    // rounded
    };
    for (const auto& [text, value, valid] : cases) {
        EXPECT_EQ(wire::readLengthField(text), value) << text;
        EXPECT_EQ(wire::hasValidHeader(text), valid) << text;
    }
}

}  // namespace
