#include "call/reassembly.h"
#include "wire/wire_format.h"

#include "platform/tcp.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace plx;

namespace {

// A message with a 57600-byte payload takes 57611 bytes on the wire, so it is cut into 32767 bytes
// with complete clear and 24841 bytes with complete set; the marker's 3 bytes are gone.
constexpr std::size_t kPiece = 32767;

// Cuts a byte stream the way the TCP layer does: at each "<E>" (removed, complete set)
// and at the piece limit (complete clear).
struct Piece {
    // Empty when two markers follow each other directly, as for a payload that ends with the
    // marker.
    std::string bytes;
    bool complete;
};
std::vector<Piece> cut(const std::string& stream) {
    std::vector<Piece> out;
    std::string pending;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        pending += stream[i];
        // Tested before the size, so a marker whose last byte fills the piece still counts as a
        // marker. One that the piece limit splits is not recognised, because pending starts again
        // after each cut; a test stream must not place its closing marker there.
        if (pending.size() >= 3 && pending.compare(pending.size() - 3, 3, "<E>") == 0) {
            out.push_back({pending.substr(0, pending.size() - 3), true});
            pending.clear();
        } else if (pending.size() == kPiece) {
            out.push_back({pending, false});
            pending.clear();
        }
    }
    // Bytes left over here are in no piece and would not reach the receiver. This is an EXPECT
    // because a fatal assertion needs a function that returns void.
    EXPECT_TRUE(pending.empty()) << "stream must end with a marker";
    return out;
}

// Pieces reach the receiver as borrowed bytes or as the byte arrays the TCP controls emit,
// which it may keep instead of copying; both must give the same messages.
enum class Path { Borrowed, Shared };

// An aggregate: the tests build it as Collector{path, {}, {}}, so the order of the data members is
// part of its use.
struct Collector {
    Path path = Path::Borrowed;
    Reassembler r;
    std::vector<std::pair<std::string, std::int32_t>> got;
    void feed(const std::string& stream) {
        for (const auto& p : cut(stream)) feedPiece(p.bytes, p.complete);
    }
    void feedPiece(const std::string& bytes, bool complete) {
        // The view is copied at once, so got stays valid when the receiver's buffer changes with
        // later pieces.
        const Reassembler::Deliver deliver = [this](std::string_view m, std::int32_t len) {
            got.emplace_back(std::string(m), len);
        };
        // The type of the argument picks the overload of receive. fromStdString makes a byte array
        // that owns its bytes, so the receiver can hold on to it after this call has ended.
        if (path == Path::Borrowed)
            r.receive(std::string_view(bytes), complete, deliver);
        else
            r.receive(QByteArray::fromStdString(bytes), complete, deliver);
    }
};

class Reassembly : public ::testing::TestWithParam<Path> {
protected:
    Collector collector() const { return Collector{GetParam(), {}, {}}; }
};

std::string pattern(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    // The odd factor 131 runs through all 256 byte values in each block of 256, NUL included, and
    // i >> 8 moves each further block on by one, so that swapped blocks show. With seed 3, index 0
    // gives 21, index 1 gives 152 and index 256 gives 22. Neighbouring bytes differ by 131 or 132
    // modulo 256 but '<' and 'E' by 9, so a pattern cannot contain the marker.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 8)) & 0xff);
    return s;
}

TEST_P(Reassembly, ChatLineHasExpectedLengthTen) {
    Collector c = collector();
    c.feed(wire::dataMessage(wire::kChat, "hi"));
    ASSERT_EQ(c.got.size(), 1u);
    EXPECT_EQ(c.got[0].first, "TXT00002hi");
    // The length counts the 8-byte header and the payload, not the marker: 8 + 2.
    EXPECT_EQ(c.got[0].second, 10);
    EXPECT_TRUE(c.r.buffer().empty());
}

TEST_P(Reassembly, LongVideoArrivesInPiecesAndIsHandedOverOnce) {
    const std::string payload = pattern(57600, 3);
    const std::string msg = wire::dataMessage(wire::kVideoRaw, payload);
    const auto pieces = cut(msg);
    // With a single piece the check for an early delivery in the loop would not run at all.
    ASSERT_GE(pieces.size(), 2u);
    Collector c = collector();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        c.feedPiece(pieces[i].bytes, pieces[i].complete);
        if (i + 1 < pieces.size()) {
            EXPECT_TRUE(c.got.empty()) << "handed over before the last piece";
        }
    }
    ASSERT_EQ(c.got.size(), 1u);
    EXPECT_EQ(c.got[0].first, "VID57600" + payload);
    EXPECT_EQ(c.got[0].second, 57608);
    EXPECT_TRUE(c.r.buffer().empty());
}

// Payloads that hold the marker, in various places; each arrives whole and intact.
TEST_P(Reassembly, MarkerInsidePayloadIsPutBack) {
    // The announced length has to decide which marker ends the message. For "ends with <E>" the
    // header says 13; the first piece brings 10 payload bytes, the marker put back makes 13, and
    // the empty piece that follows closes the message.
    const std::vector<std::string> payloads = {
        "<E>",
        "a<E>b",
        "<E><E><E>",
        "ends with <E>",
        "<E>starts",
        std::string(40000, 'x') + "<E>" + std::string(30000, 'y'),   // also crosses the piece limit
        std::string(kPiece - 8, 'z') + "<E>",                        // marker right at the limit
    };
    for (const auto& p : payloads) {
        Collector c = collector();
        // The second message proves that the receiver is in step again: had it ended the first one
        // at an inner marker, the rest of the payload would run into this one.
        const std::string stream = wire::dataMessage(wire::kAudio, p) + wire::dataMessage(wire::kChat, "next");
        c.feed(stream);
        ASSERT_EQ(c.got.size(), 2u) << "payload of " << p.size() << " bytes";
        EXPECT_EQ(c.got[0].first, wire::dataMessage(wire::kAudio, p).substr(0, 8 + p.size()));
        EXPECT_EQ(c.got[1].first, "TXT00004next");
        EXPECT_TRUE(c.r.buffer().empty());
    }
}

TEST_P(Reassembly, EmptyChatLineArrives) {
    Collector c = collector();
    c.feed(wire::dataMessage(wire::kChat, "") + wire::dataMessage(wire::kChat, "after"));
    ASSERT_EQ(c.got.size(), 2u);
    EXPECT_EQ(c.got[0].first, "TXT00000");
    EXPECT_EQ(c.got[0].second, 8);
    EXPECT_EQ(c.got[1].first, "TXT00005after");
}

// A stray piece (or a broken message) is dropped, and what follows still arrives.
// The larger picture's code ends in a digit; it arrives like the others, and no other code
// with a digit does.
TEST_P(Reassembly, TheLargerPicturesCodeArrivesWhole) {
    const std::string payload = pattern(70000, 5);
    Collector c = collector();
    c.feed(wire::dataMessage("VP8", payload) + wire::dataMessage("VP9", "xy") + wire::dataMessage("V8P", "xy") +
           wire::dataMessage(wire::kChat, "ok"));
    ASSERT_EQ(c.got.size(), 2u);
    EXPECT_EQ(c.got[0].first, "VP870000" + payload);
    EXPECT_EQ(c.got[0].second, 70008);
    EXPECT_EQ(c.got[1].first, "TXT00002ok");
}

// A stray piece (or a broken message) is dropped, and what follows still arrives.
TEST_P(Reassembly, RecoversAfterMalformedInput) {
    const std::string good = wire::dataMessage(wire::kChat, "good");
    // The junk string is built with an explicit length because its literal starts with a NUL. In
    // the last case 3 of 10 announced bytes arrive, the marker makes 6, and the 12 bytes of the
    // good message would make 18, so the broken message has to give way to it.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"stray tail", "tail of something<E>" + good},
        {"binary junk", std::string("\0\x01\x02<E>", 6) + good},
        {"length too short for payload", "TXT00002hello<E>" + good},
        {"letters in length", "TXTab123xyz<E>" + good},
        {"digits in code", "T1T00002hi<E>" + good},
        {"header cut by marker", "TXT00<E>" + good},
        {"bare markers", "<E><E><E>" + good},
        {"long stray without marker", std::string(100000, 'q') + "<E>" + good},
        {"announced length never met", "VID00010abc<E>" + good},
    };
    for (const auto& [name, stream] : cases) {
        Collector c = collector();
        c.feed(stream);
        ASSERT_FALSE(c.got.empty()) << name;
        // Only the last delivery is fixed. Others may come before it, as long as their size agrees
        // with the length reported for them.
        EXPECT_EQ(c.got.back().first, "TXT00004good") << name;
        EXPECT_EQ(c.got.back().second, 12) << name;
        for (const auto& m : c.got) EXPECT_EQ(m.first.size(), static_cast<std::size_t>(m.second)) << name;
        EXPECT_TRUE(c.r.buffer().empty()) << name;
    }
}

// A piece with a valid header after a broken partial message starts a new message.
TEST_P(Reassembly, ResynchronisesOnPieceWithValidHeader) {
    Collector c = collector();
    c.feedPiece("TXT00003ab", false);           // announced 3, 2 so far, no marker yet
    c.feedPiece("TXT00002hi", true);            // overflows the first: the piece starts anew
    ASSERT_EQ(c.got.size(), 1u);
    EXPECT_EQ(c.got[0].first, "TXT00002hi");
    // The abandoned first message counts once; the piece that replaced it is not counted as
    // dropped.
    EXPECT_EQ(c.r.dropped(), 1u);
}

TEST_P(Reassembly, BufferNeverExceedsLongestMessage) {
    Collector c = collector();
    // A header alone announces 99999 bytes. Three full pieces bring 98301 of them; the fourth
    // would go past the announced length and has no header of its own to start a new message with.
    c.feedPiece("VID99999", false);
    for (int i = 0; i < 10; ++i) {
        c.feedPiece(std::string(kPiece, 'v'), false);
        EXPECT_LE(c.r.buffer().size(), wire::kMaxMessage);
    }
    for (int i = 0; i < 10; ++i) {
        c.feedPiece(std::string(kPiece, 'w'), false);  // no header: each is dropped at once
        EXPECT_LE(c.r.buffer().size(), wire::kMaxMessage);
    }
    EXPECT_TRUE(c.got.empty());
    // After all the dropped pieces an ordinary message must still get through, so no leftover
    // state may swallow it.
    c.feed(wire::dataMessage(wire::kChat, "ok"));
    ASSERT_EQ(c.got.size(), 1u);
    EXPECT_EQ(c.got[0].first, "TXT00002ok");
}

TEST_P(Reassembly, LongestMessageIsAccepted) {
    const std::string payload = pattern(wire::kMaxPayload, 9);
    Collector c = collector();
    c.feed(wire::dataMessage(wire::kVideoFull, payload));
    ASSERT_EQ(c.got.size(), 1u);
    // 99999 payload bytes and the 8-byte header make 100007, which is also the bound that the
    // buffer is held to.
    EXPECT_EQ(c.got[0].second, static_cast<std::int32_t>(wire::kMaxMessage));
    EXPECT_EQ(c.got[0].first.substr(8), payload);
}

TEST_P(Reassembly, StreamOfMixedMessages) {
    std::string stream;
    std::vector<std::string> expected;
    for (unsigned i = 0; i < 40; ++i) {
        const std::string_view code = i % 3 == 0 ? wire::kVideoDelta : i % 3 == 1 ? wire::kAudio : wire::kChat;
        // Sizes range from empty (message 0) to beyond two pieces' worth of neither code nor
        // order: message 8 has 63352 bytes and message 9 only 1271. Binary bytes go out under the
        // chat code as well, since the receiver must not look into the payload.
        const std::string payload = pattern((i * 7919) % 70000, i);
        const std::string msg = wire::dataMessage(code, payload);
        stream += msg;
        expected.push_back(msg.substr(0, msg.size() - 3));
    }
    Collector c = collector();
    c.feed(stream);
    ASSERT_EQ(c.got.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(c.got[i].first, expected[i]) << "message " << i;
}


// Pieces the receiver kept are shared with their sender: growing the message, or putting
// back a marker that was payload, must never change the sender's bytes.
TEST(ReassemblySharing, KeptPiecesStayAsTheirSenderHasThem) {
    const std::string payload = pattern(57600, 5);
    // The first message grows by a second piece; the second, cut into "AUD00007ab" and "cd", needs
    // its marker put back between them.
    for (const std::string& msg : {wire::dataMessage(wire::kVideoRaw, payload),
                                   wire::dataMessage(wire::kAudio, "ab<E>cd")}) {
        Collector c{Path::Shared, {}, {}};
        std::vector<QByteArray> sent;
        for (const auto& p : cut(msg)) sent.push_back(QByteArray::fromStdString(p.bytes));
        const std::vector<QByteArray> before(sent.begin(), sent.end());
        const auto pieces = cut(msg);
        // Calls receive directly, because feedPiece would hand over a temporary array instead of
        // the ones held in sent.
        for (std::size_t i = 0; i < sent.size(); ++i)
            c.r.receive(sent[i], pieces[i].complete, [&](std::string_view m, std::int32_t len) {
                c.got.emplace_back(std::string(m), len);
            });
        ASSERT_EQ(c.got.size(), 1u);
        EXPECT_EQ(c.got[0].first, msg.substr(0, msg.size() - 3));
        for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i], before[i]) << "piece " << i;
    }
}

// Bytes lent only for the call (a byte array over someone else's memory) are copied: their
// owner may reuse the memory before the message is whole.
TEST(ReassemblySharing, LentBytesAreCopiedBeforeTheirOwnerReusesThem) {
    const std::string msg = wire::dataMessage(wire::kVideoRaw, pattern(57600, 6));
    const auto pieces = cut(msg);
    ASSERT_EQ(pieces.size(), 2u);
    Collector c{Path::Shared, {}, {}};
    std::string lent = pieces[0].bytes;
    // fromRawData does not copy, so the array points into lent. No callback is needed: this piece
    // holds 32759 of 57600 payload bytes and cannot complete the message.
    c.r.receive(QByteArray::fromRawData(lent.data(), qsizetype(lent.size())), false, {});
    // Assigning the same length overwrites the storage in place. A receiver that had kept the
    // pointer would deliver '#' for the first 32767 bytes.
    lent.assign(lent.size(), '#');
    c.feedPiece(pieces[1].bytes, true);
    ASSERT_EQ(c.got.size(), 1u);
    EXPECT_EQ(c.got[0].first, msg.substr(0, msg.size() - 3));
}

// The TCP layer's framer in front, reads of every size the socket gives: the pieces it
// emits go on as they are, and every message arrives whole.
TEST_P(Reassembly, MessagesArriveWholeFromTheFramerWhateverTheReadSize) {
    std::string stream;
    std::vector<std::string> expected;
    for (unsigned i = 0; i < 12; ++i) {
        const std::string_view code = i % 3 == 0 ? wire::kVideoRaw : i % 3 == 1 ? wire::kAudio : wire::kChat;
        std::string payload = pattern(i % 3 == 0 ? 57600 : (i * 4099) % 40000, i);
        for (auto at = payload.find("<E>"); at != std::string::npos; at = payload.find("<E>", at)) payload[at] = '(';
        const std::string msg = wire::dataMessage(code, payload);
        stream += msg;
        expected.push_back(msg.substr(0, msg.size() - 3));
    }
    // Reads of one byte split each marker over several reads, 65536 is more than a piece can hold,
    // and the last size hands over the whole stream at once.
    for (const std::size_t read : {std::size_t(1), std::size_t(1448), std::size_t(4096), std::size_t(65536),
                                   stream.size()}) {
        // Collector and framer are both new for each read size, so bytes left from one run cannot
        // hide or cause a failure in the next.
        Collector c = collector();
        tcp::Framer framer;
        framer.setMarker("<E>");
        const Reassembler::Deliver deliver = [&](std::string_view m, std::int32_t len) {
            c.got.emplace_back(std::string(m), len);
        };
        for (std::size_t at = 0; at < stream.size(); at += read) {
            framer.feed(QByteArray(stream.data() + at, qsizetype(std::min(read, stream.size() - at))),
                        [&](const QByteArray& piece, bool complete) {
                            // The framer's own array goes to the receiver here, without the copy
                            // that feedPiece would make.
                            if (c.path == Path::Shared)
                                c.r.receive(piece, complete, deliver);
                            else
                                c.r.receive(std::string_view(piece.constData(), std::size_t(piece.size())), complete,
                                            deliver);
                        });
        }
        ASSERT_EQ(c.got.size(), expected.size()) << "reads of " << read;
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(c.got[i].first, expected[i]) << "reads of " << read << ", message " << i;
        EXPECT_TRUE(c.r.buffer().empty());
    }
}

// Runs each TEST_P once per path; the returned text becomes the suffix of the test name and must
// be unique.
INSTANTIATE_TEST_SUITE_P(Paths, Reassembly, ::testing::Values(Path::Borrowed, Path::Shared),
                         [](const ::testing::TestParamInfo<Path>& info) {
                             return info.param == Path::Borrowed ? "Borrowed" : "Shared";
                         });

}  // namespace
