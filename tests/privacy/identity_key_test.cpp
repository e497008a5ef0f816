// The identity key file: made once, private, read back the same; a file that is there but
// cannot be used is reported and left byte for byte as it was.
#include "privacy/identity_key.h"

#include "support/unusable_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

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

std::string readFile(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "<missing>";
}

void writeFile(const std::string& path, const std::string& text) {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(text.data(), static_cast<qint64>(text.size())), static_cast<qint64>(text.size()));
}

class IdentityFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        path = root.path().toStdString() + "/" + IdentityKey::kFileName;
    }
    QTemporaryDir root;
    std::string path;
};

TEST_F(IdentityFile, MadeOnceReadableByTheOwnerAloneAndReadBackTheSame) {
    const mode_t oldMask = ::umask(0);
    std::string error = "untouched";
    const auto made = IdentityKey::loadOrCreate(path, &error);
    ::umask(oldMask);
    ASSERT_TRUE(made) << error;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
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
        writeFile(path, c.text);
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
