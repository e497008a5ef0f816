// Replacing a file whole when the disk is full or a file-size limit stops the write: the old
// file stays as it was, byte for byte, nothing is left beside it, and the failure is told.
// Runs in a mount namespace of its own (MOUNTNS), where it mounts small tmpfs file systems.
#include "platform/file_replacement.h"
#include "platform/profile.h"
#include "support/unusable_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace {

using plx::files::FileError;

std::string readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "<missing>";
}

void writeAll(const QString& path, const std::string& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(text.data(), static_cast<qint64>(text.size())), static_cast<qint64>(text.size()));
}

QStringList namesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

const std::string kOldIni = "[Personal]\r\nName=Ann\r\nEMail=ann@example.org\r\n[Calling]\r\nAutoDecTime= 30\r\n";

// A fault in place for as long as the object lives, and the error a write then gets.
struct Fault {
    const char* name;
    std::function<std::shared_ptr<void>(const QString& folder)> make;  // after the old file is written
    int error;
};

class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        folder = root.path() + "/disk";
        ASSERT_TRUE(QDir().mkpath(folder));
        disk = std::make_unique<plx::test::SmallTmpfs>(folder.toStdString(), 64);
        ASSERT_TRUE(disk->mounted()) << "mount: " << disk->error() << " (ctest runs this under unshare -rm)";
    }
    QTemporaryDir root;
    QString folder;
    std::unique_ptr<plx::test::SmallTmpfs> disk;
};

std::vector<Fault> faults(plx::test::SmallTmpfs& disk) {
    return {
        {"full tmpfs",
         [&disk](const QString&) {
             EXPECT_TRUE(disk.fill());
             return std::shared_ptr<void>();
         },
         ENOSPC},
        // One page left: the first part of the new text fits, the rest does not.
        {"tmpfs with one page free",
         [&disk](const QString&) {
             EXPECT_TRUE(disk.fill(4096));
             return std::shared_ptr<void>();
         },
         ENOSPC},
        {"file-size limit", [](const QString&) { return std::make_shared<plx::test::FileSizeLimit>(1000); }, EFBIG},
    };
}

// What each saver leaves after its failed save, and what it said.
TEST_F(FullDisk, FailedSavesKeepTheOldFileWhole) {
    // Longer than a page, so that a save with one page free fails part-way.
    const std::string newText = "[Personal]\r\nName=" + std::string(12000, 'n') + "\r\n";
    struct Saver {
        const char* name;
        std::function<int(const QString& file)> save;  // errno of the failure, 0 when it "worked"
    };
    const Saver savers[] = {
        {"replaceWhole",
         [&](const QString& file) { return plx::files::replaceWhole(file.toStdString(), newText).number; }},
        {"FileReplacement piece by piece",
         [&](const QString& file) {
             plx::files::FileReplacement out(file.toStdString());
             for (std::size_t at = 0; at < newText.size(); at += 1000) out.write(std::string_view(newText).substr(at, 1000));
             out.commit();
             return out.error().number;
         }},
        {"profile Document::save",
         [&](const QString& file) {
             plx::profile::Document document(file.toStdString());
             EXPECT_EQ(document.getString("Personal", "Name", "", 50), "Ann");  // read before the save
             document.writeString("Personal", "Name", std::string(12000, 'n'));
             const bool saved = document.save();
             return saved ? 0 : -1;
         }},
    };
    for (const Fault& fault : faults(*disk)) {
        for (const Saver& saver : savers) {
            SCOPED_TRACE(std::string(fault.name) + " / " + saver.name);
            const QString file = folder + "/plx.ini";
            QFile::remove(folder + "/filler");
            writeAll(file, kOldIni);
            const int got = [&] {
                const std::shared_ptr<void> active = fault.make(folder);
                return saver.save(file);
            }();
            EXPECT_NE(got, 0) << "the save must fail";
            if (got > 0) {
                EXPECT_EQ(got, fault.error) << std::strerror(got);
            }
            EXPECT_EQ(readAll(file), kOldIni);
            EXPECT_EQ(namesIn(folder).filter("plx.ini"), QStringList{"plx.ini"}) << "a temporary file was left";
        }
    }
    // With room again the same save goes through.
    QFile::remove(folder + "/filler");
    EXPECT_FALSE(plx::files::replaceWhole((folder + "/plx.ini").toStdString(), newText));
    EXPECT_EQ(readAll(folder + "/plx.ini"), newText);
}

TEST(FileReplacement, KeepsPermissionsAndLinksAndRefusesWhatIsNoRegularFile) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString file = root.path() + "/private.ini";
    writeAll(file, "old");
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_FALSE(plx::files::replaceWhole(file.toStdString(), "new"));
    EXPECT_EQ(readAll(file), "new");
    struct stat st {};
    ASSERT_EQ(::stat(file.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A link stays a link; its target gets the new text.
    ASSERT_TRUE(QDir().mkpath(root.path() + "/elsewhere"));
    writeAll(root.path() + "/elsewhere/kept.ini", "old");
    const QString link = root.path() + "/linked.ini";
    ASSERT_TRUE(QFile::link(root.path() + "/elsewhere/kept.ini", link));
    EXPECT_FALSE(plx::files::replaceWhole(link.toStdString(), "through the link"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(root.path() + "/elsewhere/kept.ini"), "through the link");

    // A FIFO or a folder in the file's place stays as it is.
    const std::string fifo = (root.path() + "/fifo.ini").toStdString();
    ASSERT_TRUE(plx::test::makeFifo(fifo));
    ASSERT_TRUE(QDir().mkpath(root.path() + "/folder.ini"));
    for (const std::string& path : {fifo, (root.path() + "/folder.ini").toStdString()}) {
        const FileError error = plx::files::replaceWhole(path, "x");
        EXPECT_EQ(error.step, FileError::Step::NotRegular) << path;
        EXPECT_EQ(error.description(), "Not a regular file");
    }
    EXPECT_TRUE(QFileInfo(QString::fromStdString(fifo)).exists());
    EXPECT_FALSE(QFileInfo(QString::fromStdString(fifo)).isFile());
    EXPECT_TRUE(QFileInfo(root.path() + "/folder.ini").isDir());
    EXPECT_EQ(namesIn(root.path()), (QStringList{"fifo.ini", "linked.ini", "private.ini"}));
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// A private file is the owner's alone after every save, whatever it or the umask allowed.
TEST(FileReplacement, PrivateFilesAreTheOwnersAlone) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const mode_t oldMask = ::umask(0);
    const QString fresh = root.path() + "/fresh";
    EXPECT_FALSE(plx::files::replaceWhole(fresh.toStdString(), "a", plx::files::Permissions::Private));
    EXPECT_EQ(modeOf(fresh), 0600u);
    const QString loose = root.path() + "/loose";
    writeAll(loose, "old");
    ASSERT_EQ(::chmod(loose.toLocal8Bit().constData(), 0644), 0);
    EXPECT_FALSE(plx::files::replaceWhole(loose.toStdString(), "new", plx::files::Permissions::Private));
    EXPECT_EQ(readAll(loose), "new");
    EXPECT_EQ(modeOf(loose), 0600u);
    // Without the request a new file gets what the umask leaves.
    const QString plain = root.path() + "/plain";
    EXPECT_FALSE(plx::files::replaceWhole(plain.toStdString(), "a"));
    EXPECT_EQ(modeOf(plain), 0666u);
    ::umask(oldMask);
}

// A file created whole: there at once with all its bytes, private, and never over another.
TEST(FileReplacement, CreatedWholeNeverReplacesAnything) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const mode_t oldMask = ::umask(0);
    const QString made = root.path() + "/made.key";
    EXPECT_FALSE(plx::files::createWhole(made.toStdString(), "first"));
    EXPECT_EQ(readAll(made), "first");
    EXPECT_EQ(modeOf(made), 0600u);
    ::umask(oldMask);

    const QString link = root.path() + "/dangling";
    ASSERT_TRUE(QFile::link(root.path() + "/nowhere", link));
    const std::string fifo = (root.path() + "/fifo").toStdString();
    ASSERT_TRUE(plx::test::makeFifo(fifo));
    for (const std::string& path : {made.toStdString(), link.toStdString(), fifo}) {
        const FileError error = plx::files::createWhole(path, "second");
        EXPECT_EQ(error.step, FileError::Step::Open) << path;
        EXPECT_EQ(error.number, EEXIST) << path;
    }
    EXPECT_EQ(readAll(made), "first");
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/nowhere")) << "created through a dangling link";
    const FileError noFolder = plx::files::createWhole((root.path() + "/missing/made.key").toStdString(), "x");
    EXPECT_EQ(noFolder.step, FileError::Step::Open);
    EXPECT_EQ(noFolder.number, ENOENT);
    EXPECT_EQ(namesIn(root.path()), (QStringList{"dangling", "fifo", "made.key"})) << "a temporary file was left";
}

}  // namespace
