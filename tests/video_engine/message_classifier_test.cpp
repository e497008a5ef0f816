/*
 * Checks how a message, made of a three-letter code, a five-digit payload length and the payload,
 * is sorted into chat, audio or video, or refused. message() writes a header that matches its
 * payload, so a test can spoil just one part. The video tests feed several messages in a row to
 * one MessageClassifier, since the frame it holds between calls is what a difference message
 * builds on and what a refused message must leave alone.
 */
#include "video_engine/message_classifier.h"
#include "video_engine/test_pattern.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace plx::engine {
namespace {

// The width in %05zu pads but does not cut, so a payload above 99999 bytes would lengthen the
// header. TXT with hello gives TXT00005hello.
std::string message(const char* code, const std::string& payload) {
    char header[32];
    std::snprintf(header, sizeof header, "%.3s%05zu", code, payload.size());
    return header + payload;
}

std::string bytes(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

struct HeaderCase {
    std::string text;
    int32_t expectedLength;
    bool valid;
};

TEST(ReadHeader, AcceptsOnlyADataCodeWithDigitsThatMatchTheLength) {
    const HeaderCase cases[] = {
        {"TXT00002hi", 10, true},
        {"TXT00000", 8, true},
        {"AUD00003abc", 11, true},
        {"TXT00002hi", 9, false},    // length field and expected length disagree
        {"TXT00002hi", 11, false},
        {"TX", 2, false},
        {"TXT0002hi", 9, false},
        {"TXT 0002hi", 10, false},   // blanks are not digits here
        {"TXT-0002hi", 10, false},
        {"ABC00002hi", 10, false},
        {"txt00002hi", 10, false},
        {"TXT0000", 7, false},
    };
    for (const HeaderCase& c : cases)
        EXPECT_EQ(readHeader(c.text.data(), c.expectedLength).has_value(), c.valid) << c.text << " " << c.expectedLength;
    EXPECT_FALSE(readHeader(nullptr, 8));
    // One more than the longest message five digits can describe: 8 header bytes and 99999 of
    // payload. The literal holds just the header, so the answer must come from those bytes and the
    // length.
    EXPECT_FALSE(readHeader("TXT99999", 8 + 99999 + 1));
}

TEST(MessageClassifier, ClassifiesChatAndAudioAndBoundsTheWorkArea) {
    MessageClassifier classifier;
    std::vector<uint8_t> work(16, 0xEE);
    const std::string chat = message("TXT", "hello");
    Classified c = classifier.process(chat.data(), int32_t(chat.size()), work.data(), 16);
    EXPECT_EQ(c.kind, Kind::Chat);
    EXPECT_EQ(c.result, 5);

    // The size 3 is given explicitly because the zero byte would end a C string after the first
    // character.
    const std::string audio = message("AUD", std::string("\x01\x00\x02", 3));
    c = classifier.process(audio.data(), int32_t(audio.size()), work.data(), 16);
    EXPECT_EQ(c.kind, Kind::Audio);
    EXPECT_EQ(c.result, 3);
    EXPECT_EQ(work[0], 1);
    EXPECT_EQ(work[1], 0);
    EXPECT_EQ(work[2], 2);
    EXPECT_EQ(work[3], 0xEE);

    const std::string big = message("AUD", std::string(17, 'x'));
    c = classifier.process(big.data(), int32_t(big.size()), work.data(), 16);
    EXPECT_EQ(c.kind, Kind::None);
    // Bytes 0 to 2 still hold the earlier audio, so a later byte is checked to show that a payload
    // of 17 is refused whole, not copied up to the 16 that fit.
    EXPECT_EQ(work[4], 0xEE);
    c = classifier.process(audio.data(), int32_t(audio.size()), nullptr, 16);
    EXPECT_EQ(c.kind, Kind::None);
}

TEST(MessageClassifier, KeepsTheLastFrameWhenVideoIsMalformed) {
    MessageClassifier classifier;
    std::vector<uint8_t> frame(kFrameBytes), coded(kFrameBytes);
    renderTestPattern(1, frame.data());
    coded.resize(encodeFullFrame(frame, coded.data()));
    const std::string ken = message("KEN", bytes(coded));
    ASSERT_EQ(classifier.process(ken.data(), int32_t(ken.size()), nullptr, 0).kind, Kind::Video);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), classifier.lastFrame().begin()));

    std::string corrupt = ken;
    corrupt[corrupt.size() / 2] ^= 0x20;
    const std::string shortVid = message("VID", std::string(kFrameBytes - 1, 'a'));
    // Each refused message must leave the first frame in place, so all four can share one
    // classifier.
    for (const std::string& m : {corrupt, shortVid, message("DEN", "xx"), message("KEN", "")}) {
        EXPECT_EQ(classifier.process(m.data(), int32_t(m.size()), nullptr, 0).kind, Kind::None);
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), classifier.lastFrame().begin()));
    }
}


// Every kind of video message in turn: each leaves exactly its frame as the last one,
// whichever came before (full frames and raw frames land in different places, and a
// difference must apply to the frame last shown).
TEST(MessageClassifier, EveryVideoKindFollowsEveryOther) {
    std::vector<std::vector<uint8_t>> frames(7, std::vector<uint8_t>(kFrameBytes));
    for (std::size_t i = 0; i < frames.size(); ++i) renderTestPattern(int(i % 2), frames[i].data());
    // Frames with the same parity of i share a pattern. The added values start at a different byte
    // in each frame (0, 47, 44, 41, 38, 35, 32), so frames of one pattern still differ.
    for (std::size_t i = 0; i < frames.size(); ++i)
        for (std::size_t b = i * 997 % 50; b < kFrameBytes; b += 50 + i) frames[i][b] = uint8_t(frames[i][b] + 17 * (i + 1));
    const char* const codes[] = {"KEN", "DEN", "VID", "KEN", "KEN", "DEN", "VID"};

    MessageClassifier classifier;
    std::vector<uint8_t> shown(kFrameBytes, 0);  // the last frame starts all zero
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::string code = codes[i];
        std::string payload;
        std::vector<uint8_t> coded(kFrameBytes);
        if (code == "VID") {
            payload = bytes(frames[i]);
        } else if (code == "KEN") {
            coded.resize(encodeFullFrame(frames[i], coded.data()));
            payload = bytes(coded);
        } else {
            // The difference is taken from the frame the classifier holds at this point; against
            // another base the decoded result would not equal frames[i].
            std::vector<uint8_t> difference(kFrameBytes);
            deltaFrame(shown.data(), frames[i].data(), kFrameBytes, 0, difference.data());
            coded.resize(encodeDeltaFrame(difference, coded.data()));
            payload = bytes(coded);
        }
        ASSERT_FALSE(payload.empty()) << "step " << i;
        const std::string m = message(code.c_str(), payload);
        ASSERT_EQ(classifier.process(m.data(), int32_t(m.size()), nullptr, 0).kind, Kind::Video) << "step " << i;
        EXPECT_TRUE(std::equal(frames[i].begin(), frames[i].end(), classifier.lastFrame().begin())) << "step " << i;
        shown = frames[i];
        // A full frame cut short after each step leaves the step's frame shown.
        std::vector<uint8_t> next(kFrameBytes);
        // Uses the following frame, not the one on show, so that a partly applied decode would be
        // noticed. message() writes the shortened length, so the header is consistent and the
        // damage lies in the coded data alone.
        next.resize(encodeFullFrame(frames[(i + 1) % frames.size()], next.data()) / 2);
        const std::string broken = message("KEN", bytes(next));
        EXPECT_EQ(classifier.process(broken.data(), int32_t(broken.size()), nullptr, 0).kind, Kind::None);
        EXPECT_TRUE(std::equal(frames[i].begin(), frames[i].end(), classifier.lastFrame().begin())) << "step " << i;
    }
}

}  // namespace
}  // namespace plx::engine
