// The identity key file: made once, private, read back the same; a file that is there but
// cannot be used is reported and left byte for byte as it was.
#include "privacy/identity_key.h"

#include "support/temp_files.h"
#include "support/unusable_files.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sodium.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using plx::privacy::IdentityKey;

namespace {

using plx::test::modeOf;
using plx::test::readFile;

class IdentityFile : public plx::test::FileInTempFolder {
protected:
    IdentityFile() : FileInTempFolder(IdentityKey::kFileName) {}
};

TEST_F(IdentityFile, MadeOnceReadableByTheOwnerAloneAndReadBackTheSame) {
    std::string error = "untouched";
    const auto made = [&] {
        plx::test::NoUmask unmasked;
        return IdentityKey::loadOrCreate(path, &error);
    }();
    ASSERT_TRUE(made) << error;
    EXPECT_EQ(modeOf(path), 0600u);
    const std::string text = readFile(path);
    EXPECT_EQ(text.rfind("parlix identity key 1\nsecret ", 0), 0u) << text;

    const auto again = IdentityKey::loadOrCreate(path, &error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(again->publicKey(), made->publicKey());
    EXPECT_EQ(0, std::memcmp(again->secretKey().data(), made->secretKey().data(), 32));
    EXPECT_EQ(readFile(path), text) << "reading rewrote the file";
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden), QStringList{IdentityKey::kFileName});

    // Another profile gets a key of its own.
    const auto other = IdentityKey::loadOrCreate(root.path().toStdString() + "/other.key", &error);
    ASSERT_TRUE(other);
    EXPECT_NE(other->publicKey(), made->publicKey());
    EXPECT_NE(IdentityKey::ephemeralForThisRun().publicKey(), IdentityKey::ephemeralForThisRun().publicKey());
}

// Two copies starting at once on a new profile: each comes away with the key that is in the
// file, never with one of its own that another copy's file then hides.
TEST_F(IdentityFile, CopiesStartingAtOnceAllUseTheKeyInTheFile) {
    constexpr int kRounds = 20;
    constexpr int kCopies = 6;
    for (int round = 0; round < kRounds; ++round) {
        const std::string fresh = root.path().toStdString() + "/race" + std::to_string(round) + ".key";
        int pipes[kCopies][2];
        pid_t children[kCopies];
        for (int i = 0; i < kCopies; ++i) {
            ASSERT_EQ(::pipe(pipes[i]), 0);
            children[i] = ::fork();
            ASSERT_GE(children[i], 0);
            if (children[i] == 0) {
                ::close(pipes[i][0]);
                const auto key = IdentityKey::loadOrCreate(fresh, nullptr);
                const ssize_t n = key ? ::write(pipes[i][1], key->publicKey().data(), 32) : 0;
                ::_exit(n == 32 ? 0 : 1);
            }
            ::close(pipes[i][1]);
        }
        std::vector<plx::privacy::Key32> seen(kCopies);
        for (int i = 0; i < kCopies; ++i) {
            int status = 0;
            ASSERT_EQ(::waitpid(children[i], &status, 0), children[i]);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "copy " << i << " got no key";
            EXPECT_EQ(::read(pipes[i][0], seen[i].data(), 32), 32);
            ::close(pipes[i][0]);
        }
        const auto inFile = IdentityKey::loadOrCreate(fresh, nullptr);
        ASSERT_TRUE(inFile);
        for (int i = 0; i < kCopies; ++i) EXPECT_EQ(seen[i], inFile->publicKey()) << "round " << round << " copy " << i;
    }
    EXPECT_EQ(QDir(root.path()).entryList({"*.key.*"}, QDir::Files | QDir::Hidden), QStringList{}) << "temporary files left";
}

TEST_F(IdentityFile, AFileThatCannotBeUsedIsReportedAndLeftAsItWas) {
    ASSERT_TRUE(IdentityKey::loadOrCreate(path, nullptr));
    const std::string good = readFile(path);
    const std::size_t secretAt = good.find("secret ") + 7;
    const std::size_t publicAt = good.find("public ") + 7;
    const auto changed = [&](std::size_t at, char c) {
        std::string s = good;
        s[at] = s[at] == c ? '0' : c;
        return s;
    };
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"another first line", "parlix identity key 2" + good.substr(good.find('\n'))},
        {"a digit of the secret changed", changed(secretAt + 10, 'f')},
        {"a digit of the public key changed", changed(publicAt + 63, 'e')},
        {"not hex", changed(secretAt, 'g')},
        {"cut short", good.substr(0, good.size() - 2)},
        {"no last newline", good.substr(0, good.size() - 1)},
        {"more after the key", good + "\n"},
        {"lines swapped", "parlix identity key 1\n" + good.substr(good.find("public")) + good.substr(good.find("secret"), 72)},
        {"all-zero secret", "parlix identity key 1\nsecret " + std::string(64, '0') + "\npublic " + std::string(64, '0') + "\n"},
        {"large", good + std::string(100000, 'x')},
        {"binary", std::string("\0\1\2\3", 4)},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(plx::test::writeFile(path, c.text));
        std::string error;
        EXPECT_FALSE(IdentityKey::loadOrCreate(path, &error)) << c.what;
        EXPECT_NE(error.find(path), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find("not hold a valid identity key"), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(readFile(path), c.text) << c.what;
    }
}

TEST_F(IdentityFile, AFileThatCannotBeReadIsReportedAndLeftAsItWas) {
    ASSERT_TRUE(IdentityKey::loadOrCreate(path, nullptr));
    const std::string good = readFile(path);
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    {
        plx::test::WithoutFileOverride ordinaryUser;
        ASSERT_TRUE(ordinaryUser.ok());
        std::string error;
        EXPECT_FALSE(IdentityKey::loadOrCreate(path, &error));
        EXPECT_EQ(error, path + " could not be read: Permission denied");
    }
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(readFile(path), good);

    // A folder or a FIFO in its place, a read that fails, a folder that is not there.
    const std::string folder = root.path().toStdString() + "/folder.key";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    const std::string fifo = root.path().toStdString() + "/fifo.key";
    ASSERT_TRUE(plx::test::makeFifo(fifo));
    const std::pair<std::string, std::string> cases[] = {
        {folder, "Not a regular file"},
        {fifo, "Not a regular file"},
        {"/proc/self/mem", "could not be read: Input/output error"},
        {root.path().toStdString() + "/missing/identity.key", "could not be written: No such file or directory"},
    };
    for (const auto& c : cases) {
        const std::string& where = c.first;
        const std::string& said = c.second;
        std::string error;
        bool returned = false;
        EXPECT_TRUE(plx::test::returnsWithoutThePeer(fifo, [&] { returned = !IdentityKey::loadOrCreate(where, &error); }))
            << where << " waited for a writer";
        EXPECT_TRUE(returned) << where;
        EXPECT_NE(error.find(said), std::string::npos) << where << ": " << error;
    }
    EXPECT_TRUE(QFileInfo(QString::fromStdString(folder)).isDir());
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/missing"));
}

}  // namespace

namespace {

// A key file group or others may read is still the key (others pinned it), said on stderr
// and closed to them; one of the owner's alone passes without a word.
TEST_F(IdentityFile, AKeyOthersCouldReadIsKeptClosedToThemAndSaidSo) {
    const auto made = IdentityKey::loadOrCreate(path, nullptr);
    ASSERT_TRUE(made);
    const std::string good = readFile(path);
    struct Case {
        mode_t mode;
        bool loose;
    };
    const Case cases[] = {{0644, true}, {0640, true}, {0604, true}, {0660, true}, {0666, true},
                          {0610, true}, {0600, false}, {0400, false}};
    for (const Case& c : cases) {
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        std::string error;
        ::testing::internal::CaptureStderr();
        const auto key = IdentityKey::loadOrCreate(path, &error);
        const std::string said = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(key) << std::oct << c.mode << ": " << error;
        EXPECT_EQ(key->publicKey(), made->publicKey()) << std::oct << c.mode << ": the key is never replaced";
        EXPECT_EQ(readFile(path), good) << std::oct << c.mode;
        if (c.loose) {
            EXPECT_EQ(modeOf(path), 0600u) << std::oct << c.mode;
            EXPECT_NE(said.find(path), std::string::npos) << said;
            EXPECT_NE(said.find("others may have read the key"), std::string::npos) << said;
            EXPECT_NE(said.find("now readable by you alone"), std::string::npos) << said;
        } else {
            EXPECT_EQ(modeOf(path), c.mode) << std::oct << c.mode;
            EXPECT_EQ(said, "") << std::oct << c.mode;
        }
    }
}

// Another user's file is not ours to change: used and said, its mode left.
TEST_F(IdentityFile, AnotherUsersLooseKeyIsSaidAndLeftAlone) {
    const auto made = IdentityKey::loadOrCreate(path, nullptr);
    ASSERT_TRUE(made);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    constexpr uid_t kSomeoneElse = 65534;
    if (::geteuid() == kSomeoneElse || ::chown(path.c_str(), kSomeoneElse, static_cast<gid_t>(-1)) != 0)
        GTEST_SKIP() << "the file cannot be given to another user here";
    ::testing::internal::CaptureStderr();
    const auto key = IdentityKey::loadOrCreate(path, nullptr);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->publicKey(), made->publicKey());
    EXPECT_EQ(modeOf(path), 0644u);
    EXPECT_NE(said.find("others may have read the key"), std::string::npos) << said;
    EXPECT_NE(said.find("belongs to another user"), std::string::npos) << said;
}

}  // namespace
