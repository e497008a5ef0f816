// The pinned keys of known peers: saved and read back, one peer however its e-mail address
// is written, a changed key found, and a file that cannot be read never saved over.
#include "privacy/pinned_keys.h"

#include "support/temp_files.h"
#include "support/unusable_files.h"


#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <sys/stat.h>

using plx::privacy::Key32;
using plx::privacy::PinnedKeys;
using Check = PinnedKeys::Check;

namespace {

using plx::test::modeOf;
using plx::test::readFile;
using plx::test::writeFile;

Key32 keyOf(std::uint8_t seed) {
    Key32 k{};
    k.fill(seed);
    k[31] = static_cast<std::uint8_t>(seed * 3);
    return k;
}

class Pins : public plx::test::FileInTempFolder {
protected:
    Pins() : FileInTempFolder(PinnedKeys::kFileName) {}
    PinnedKeys load() {
        std::string error;
        PinnedKeys keys = PinnedKeys::load(path, &error);
        EXPECT_EQ(error, "");
        return keys;
    }
};

TEST(PeerId, OnePeerHoweverTheAddressIsWritten) {
    const std::pair<const char*, const char*> cases[] = {
        {"ann@example.org", "ann@example.org"},
        {"Ann@Example.ORG", "ann@example.org"},
        {"ann@example.org ", "ann@example.org"},
        {"  ANN@example.org\t", "ann@example.org"},
        {"ann@example.org\r\n", "ann@example.org"},
        {"192.168.1.20", "192.168.1.20"},
        {" 192.168.1.20 ", "192.168.1.20"},
        {"FD00::1", "fd00::1"},
        {"ann smith@example.org", "ann smith@example.org"},  // blanks inside stay
        {"", ""},
        {"   ", ""},
    };
    for (const auto& [written, id] : cases) EXPECT_EQ(PinnedKeys::peerId(written), id) << '"' << written << '"';
}

TEST_F(Pins, PinsAreCheckedSavedAndReadBack) {
    std::optional<plx::test::NoUmask> unmasked(std::in_place);
    PinnedKeys keys = load();
    const std::string ann = PinnedKeys::peerId("Ann@Example.org ");
    const std::string odd = "b%b \x01\x7f;x";  // bytes that must be written escaped
    EXPECT_EQ(keys.check(ann, keyOf(1)), Check::New);
    EXPECT_FALSE(keys.answeredBefore(ann));
    keys.pin(ann, keyOf(1));
    keys.pin("10.0.0.2", keyOf(2));
    keys.markVerified(odd, keyOf(3));
    keys.pin("", keyOf(4));  // nobody to pin it to
    keys.pin(" \t", keyOf(4));
    std::string error;
    ASSERT_TRUE(keys.save(&error)) << error;
    unmasked.reset();
    EXPECT_EQ(modeOf(path), 0600u);

    const PinnedKeys back = load();
    struct Case {
        std::string written;
        Key32 key;
        Check check;
        bool verified;
    };
    const Case cases[] = {
        {"ann@example.org", keyOf(1), Check::Match, false},
        {"ANN@EXAMPLE.ORG ", keyOf(1), Check::Match, false},  // the impostor's spelling is the same peer
        {"ann@example.org", keyOf(2), Check::Mismatch, false},
        {"10.0.0.2", keyOf(2), Check::Match, false},
        {"10.0.0.3", keyOf(2), Check::New, false},
        {odd, keyOf(3), Check::Match, true},
        {odd, keyOf(1), Check::Mismatch, false},
        {"", keyOf(4), Check::New, false},
        {" \t", keyOf(4), Check::New, false},
    };
    for (const auto& c : cases) {
        const std::string& peer = c.written;  // each call takes it through peerId() itself
        EXPECT_EQ(back.check(peer, c.key), c.check) << c.written;
        EXPECT_EQ(back.verified(peer, c.key), c.verified) << c.written;
        EXPECT_EQ(back.answeredBefore(peer), c.check != Check::New) << c.written;
    }
    EXPECT_EQ(readFile(path).find('\x01'), std::string::npos);
}

TEST_F(Pins, ANewKeyReplacesThePinAndItsVerification) {
    PinnedKeys keys = load();
    keys.markVerified("ann@example.org", keyOf(1));
    keys.pin("ann@example.org", keyOf(1));  // pinning the same key keeps it verified
    EXPECT_TRUE(keys.verified("ann@example.org", keyOf(1)));
    keys.pin("ann@example.org", keyOf(2));
    EXPECT_EQ(keys.check("ann@example.org", keyOf(2)), Check::Match);
    EXPECT_FALSE(keys.verified("ann@example.org", keyOf(2)));
    EXPECT_FALSE(keys.verified("ann@example.org", keyOf(1)));
}

TEST_F(Pins, AFileWithABadLineIsUsedButNeverSavedOver) {
    const std::string ann = std::string(64, 'a') + " verified ann@example.org\n";
    const std::string cases[] = {
        ann + "garbage\n",
        ann + std::string(63, 'b') + " new bob@example.org\n",
        ann + std::string(64, 'b') + " maybe bob@example.org\n",
        ann + std::string(64, 'b') + " new \n",
        ann + std::string(64, 'b') + " new bob@example.org\r\n",
        ann + std::string(64, 'b') + " new bob%4@example.org\n",
        ann + std::string(64, 'b') + " new bob%zz@example.org\n",
        ann + std::string(64, 'g') + " new bob@example.org\n",
        ann + std::string(64, 'b') + "  new bob@example.org\n",
        ann + std::string("\0\0\0", 3),
        ann + std::string(64, 'b') + " new %20%20\n",  // only blanks: nobody
    };
    for (const auto& text : cases) {
        ASSERT_TRUE(writeFile(path, text));
        std::string error;
        PinnedKeys keys = PinnedKeys::load(path, &error);
        EXPECT_NE(error.find("line 2 is not a pinned key"), std::string::npos) << text << error;
        // What it holds still counts: a changed key of Ann's still shows.
        Key32 annKey{};
        annKey.fill(0xaa);
        EXPECT_EQ(keys.check("ann@example.org", annKey), Check::Match) << text;
        EXPECT_TRUE(keys.verified("ann@example.org", annKey)) << text;
        keys.pin("carol@example.org", keyOf(5));
        EXPECT_FALSE(keys.save(&error)) << text;
        EXPECT_NE(error.find("not saved over"), std::string::npos) << error;
        EXPECT_EQ(readFile(path), text);
    }
    // Blank lines are no fault; a last line without newline is read.
    ASSERT_TRUE(writeFile(path, "\n" + ann + "\n" + std::string(64, 'b') + " new bob@example.org"));
    PinnedKeys keys = load();
    Key32 bob{};
    bob.fill(0xbb);
    EXPECT_EQ(keys.check("bob@example.org", bob), Check::Match);
    EXPECT_TRUE(keys.save(nullptr));
}

TEST_F(Pins, AFileThatCannotBeReadIsNeverSavedOver) {
    const std::string text = std::string(64, 'a') + " new ann@example.org\n";
    ASSERT_TRUE(writeFile(path, text));
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    {
        plx::test::WithoutFileOverride ordinaryUser;
        ASSERT_TRUE(ordinaryUser.ok());
        std::string error;
        PinnedKeys keys = PinnedKeys::load(path, &error);
        EXPECT_EQ(error, path + " could not be read: Permission denied");
        keys.pin("bob@example.org", keyOf(2));
        EXPECT_FALSE(keys.save(&error));
    }
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(readFile(path), text);

    std::string error;
    PinnedKeys failing = PinnedKeys::load("/proc/self/mem", &error);
    EXPECT_NE(error.find("Input/output error"), std::string::npos) << error;
    EXPECT_FALSE(failing.save(nullptr));

    // A save that fails (no folder to write in) says so.
    PinnedKeys nowhere = PinnedKeys::load(root.path().toStdString() + "/missing/known_peers", &error);
    nowhere.pin("ann@example.org", keyOf(1));
    EXPECT_FALSE(nowhere.save(&error));
    EXPECT_NE(error.find("could not be written"), std::string::npos) << error;
}

}  // namespace
