// A file of the test's own in a fresh temporary folder, its bytes and its mode, and the
// umask opened for the length of a check (so a mode the code sets is not the umask's).
#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace plx::test {

// The file's bytes, or "<missing>" when it cannot be opened.
inline std::string readFile(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "<missing>";
}

// The file made or emptied and then holding exactly text; false when that failed.
[[nodiscard]] inline bool writeFile(const std::string& path, const std::string& text) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           f.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
}

// The permission bits of path; 07777 (no mode a file is given) when it cannot be stat'ed.
inline mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// Files made while it lives get the modes the code asks for, unmasked.
class NoUmask {
public:
    NoUmask() : old_(::umask(0)) {}
    ~NoUmask() { ::umask(old_); }
    NoUmask(const NoUmask&) = delete;
    NoUmask& operator=(const NoUmask&) = delete;

private:
    mode_t old_;
};

// A fixture whose `path` names the file `name` in a folder of its own, not made yet.
class FileInTempFolder : public ::testing::Test {
protected:
    explicit FileInTempFolder(const char* name) : name_(name) {}
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        path = root.path().toStdString() + "/" + name_;
    }
    QTemporaryDir root;
    std::string path;

private:
    const char* name_;
};

}  // namespace plx::test
