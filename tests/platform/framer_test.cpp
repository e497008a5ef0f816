// Cutting an arriving byte stream into pieces at the end-of-message marker.
#include "platform/tcp.h"
#include "platform/tcp_detail.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using plx::tcp::Framer;
using plx::tcp::kMaxPiece;

struct Piece {
    std::string bytes;
    bool complete;
    bool operator==(const Piece&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Piece& p) {
    return os << "{" << p.bytes.size() << " bytes \"" << p.bytes.substr(0, 20) << "\", " << p.complete << "}";
}

std::vector<Piece> run(const std::string& marker, const std::vector<std::string>& feeds) {
    Framer framer;
    framer.setMarker(marker);
    std::vector<Piece> out;
    for (const std::string& f : feeds) {
        framer.feed(QByteArray(f.data(), static_cast<qsizetype>(f.size())), [&](const QByteArray& piece, bool complete) {
            out.push_back({piece.toStdString(), complete});
        });
    }
    return out;
}

std::string filler(std::size_t n, char c = 'x') { return std::string(n, c); }

struct Case {
    const char* name;
    std::string marker;
    std::vector<std::string> feeds;
    std::vector<Piece> expected;
};

class FramerCases : public ::testing::TestWithParam<Case> {};

TEST_P(FramerCases, DeliversExpectedPieces) {
    const Case& c = GetParam();
    EXPECT_EQ(run(c.marker, c.feeds), c.expected);
}

const std::size_t kMax = kMaxPiece;

INSTANTIATE_TEST_SUITE_P(
    Framer, FramerCases,
    ::testing::Values(
        Case{"one_message", "<E>", {"VID00003abc<E>"}, {{"VID00003abc", true}}},
        Case{"two_messages_one_read", "<E>", {"a<E>bb<E>"}, {{"a", true}, {"bb", true}}},
        Case{"tail_waits_for_marker", "<E>", {"a<E>bc", "d<E>"}, {{"a", true}, {"bcd", true}}},
        Case{"marker_split_after_first_byte", "<E>", {"abc<", "E>def<E>"}, {{"abc", true}, {"def", true}}},
        Case{"marker_split_after_second_byte", "<E>", {"abc<E", ">"}, {{"abc", true}}},
        Case{"marker_split_over_three_reads", "<ET>", {"LST;<", "E", "T", ">"}, {{"LST;", true}}},
        Case{"marker_lookalike_kept", "<E>", {"a<E<b<E>"}, {{"a<E<b", true}}},
        Case{"empty_piece_between_markers", "<E>", {"<E><E>"}, {{"", true}, {"", true}}},
        Case{"binary_bytes_pass", "<E>", {std::string("a\0b\xff", 4) + "<E>"}, {{std::string("a\0b\xff", 4), true}}},
        Case{"no_marker_each_read_whole", "", {"CAL;x;", "ANS;"}, {{"CAL;x;", true}, {"ANS;", true}}},
        Case{"no_marker_large_read_whole", "", {filler(40000)}, {{filler(40000), true}}},
        Case{"full_piece_without_marker", "<E>", {filler(kMax)}, {{filler(kMax), false}}},
        Case{"long_message_in_pieces", "<E>", {filler(kMax + 100) + "<E>"},
             {{filler(kMax), false}, {filler(100), true}}},
        Case{"two_full_pieces_rest_waits", "<E>", {filler(2 * kMax + 5)},
             {{filler(kMax), false}, {filler(kMax), false}}},
        Case{"longest_complete_piece", "<E>", {filler(kMax - 1) + "<E>"}, {{filler(kMax - 1), true}}},
        // Full before its marker: the same pieces whether the marker comes with it or later.
        Case{"full_piece_then_marker", "<E>", {filler(kMax) + "<E>"}, {{filler(kMax), false}, {"", true}}},
        Case{"full_piece_marker_next_read", "<E>", {filler(kMax), "<E>"}, {{filler(kMax), false}, {"", true}}},
        // The marker begins inside the first kMax bytes but arrives in two reads.
        Case{"split_marker_at_piece_limit", "<E>", {filler(kMax - 1) + "<E", ">"}, {{filler(kMax - 1), true}}},
        Case{"split_marker_at_limit_single_byte", "<E>", {filler(kMax - 1) + "<", "E>"}, {{filler(kMax - 1), true}}},
        Case{"marker_begun_past_limit", "<E>", {filler(kMax) + "<", "E>"}, {{filler(kMax), false}, {"", true}}},
        // A marker that would end a piece longer than kMax does not count there.
        Case{"marker_past_limit", "<E>", {filler(kMax + 1) + "<E>"}, {{filler(kMax), false}, {"x", true}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The simple rule the framer must agree with, written for clarity rather than speed.
std::vector<Piece> reference(const std::string& marker, const std::string& stream) {
    std::vector<Piece> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = stream.find(marker, start);
        if (at != std::string::npos && at - start < kMax) {
            out.push_back({stream.substr(start, at - start), true});
            start = at + marker.size();
        } else if (stream.size() - start >= kMax) {
            out.push_back({stream.substr(start, kMax), false});
            start += kMax;
        } else {
            return out;
        }
    }
}

// The marker scans: 32-byte vectors where the processor has them, and the narrower one.
class FramerScans : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!plx::tcp::detail::useWideMarkerScan(GetParam())) GTEST_SKIP() << "this processor lacks the scan";
    }
    void TearDown() override { plx::tcp::detail::useWideMarkerScan(true); }
};

TEST_P(FramerScans, AnyWayOfSplittingAStreamGivesTheSamePieces) {
    std::mt19937 rng(20);
    for (int round = 0; round < 45; ++round) {
        // Messages of random length from few bytes to beyond two pieces, with stray '<'.
        std::string stream;
        std::uniform_int_distribution<int> len(0, round % 3 == 0 ? 3 * static_cast<int>(kMax) : 300);
        std::uniform_int_distribution<int> byte(0, 255);
        for (int m = 0; m < 6; ++m) {
            const int n = len(rng);
            for (int i = 0; i < n; ++i) {
                char ch = static_cast<char>(byte(rng));
                if (ch == '<' || ch == 'E' || ch == '>') ch = (i % 7 == 0) ? '<' : 'a';
                stream.push_back(ch);
            }
            stream += "<E>";
        }
        std::vector<std::string> feeds;
        // Reads of a few bytes, of a few kilobytes, and longer than two pieces.
        const std::size_t longest[] = {5, 9000, 3 * kMax};
        std::uniform_int_distribution<std::size_t> cut(1, longest[(round / 3) % 3]);
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t n = std::min(cut(rng), stream.size() - at);
            feeds.push_back(stream.substr(at, n));
            at += n;
        }
        const auto expected = reference("<E>", stream);
        ASSERT_EQ(run("<E>", feeds), expected) << "round " << round;
        ASSERT_EQ(run("<E>", {stream}), expected) << "round " << round;
    }
}

// The search looks at many starts at once: a marker, or a near miss of one, at every
// offset of a block and across block edges, with each marker the controls use.
TEST_P(FramerScans, FindsEveryMarkerWhereverItFallsAndNoNearMiss) {
    const std::string nearMisses[] = {"<", "<E", "<<E", "E>", "<ET", "<E<E"};
    for (const std::string marker : {"<E>", "<ET>", "E"}) {
        for (std::size_t lead = 0; lead < 200; ++lead) {
            std::string stream(lead, 'x');
            const std::string& miss = nearMisses[lead % std::size(nearMisses)];
            if (marker != "E" && lead >= miss.size()) stream.replace(lead / 2, miss.size(), miss);
            stream += marker + filler(lead % 70, 'y') + marker;
            const auto expected = reference(marker, stream);
            ASSERT_EQ(expected.size(), 2u) << marker << " lead " << lead;
            ASSERT_EQ(run(marker, {stream}), expected) << marker << " lead " << lead;
            ASSERT_EQ(run(marker, {stream.substr(0, lead + 1), stream.substr(lead + 1)}), expected)
                << marker << " lead " << lead;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Framer, FramerScans, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Wide" : "Narrow"; });

TEST(Framer, ResetInsideSinkDropsTheRestWithoutHarm) {
    Framer framer;
    framer.setMarker("<E>");
    std::vector<std::string> seen;
    framer.feed("a<E>b<E>c", [&](const QByteArray& piece, bool) {
        seen.push_back(piece.toStdString());
        framer.reset();
    });
    // Pieces already cut are still handed on; the held tail "c" is gone.
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
    seen.clear();
    framer.feed("d<E>", [&](const QByteArray& piece, bool) { seen.push_back(piece.toStdString()); });
    EXPECT_EQ(seen, (std::vector<std::string>{"d"}));
}

TEST(Framer, EmptyFeedDeliversNothing) {
    EXPECT_TRUE(run("", {""}).empty());
    EXPECT_TRUE(run("<E>", {"", ""}).empty());
}

}  // namespace
