// The files the program reads (plx.ini, the sounds) opened only when they are regular files:
// a FIFO, a device or a folder in their place is refused at once, never waited on.
#include "platform/profile.h"
#include "platform/regular_file.h"
#include "platform/sound_file.h"
#include "support/unusable_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using plx::files::FileError;

class RegularFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        fifo = (root.path() + "/fifo").toStdString();
        ASSERT_TRUE(plx::test::makeFifo(fifo));
        folder = (root.path() + "/folder").toStdString();
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
        regular = (root.path() + "/regular").toStdString();
        QFile f(QString::fromStdString(regular));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[A]\nk=v\n");
        f.close();
        link = (root.path() + "/link").toStdString();
        ASSERT_TRUE(QFile::link(QString::fromStdString(regular), QString::fromStdString(link)));
    }
    QTemporaryDir root;
    std::string fifo, folder, regular, link;
};

TEST_F(RegularFiles, OpensRefuseWhatIsNoRegularFileAtOnce) {
    using Open = std::function<plx::files::Descriptor(const std::string&, FileError&)>;
    const std::pair<const char*, Open> opens[] = {
        {"reading", plx::files::openRegularForReading},
        {"appending", plx::files::openRegularForAppending},
    };
    for (const auto& [what, open] : opens) {
        for (const std::string& path : {fifo, folder, std::string("/dev/null")}) {
            SCOPED_TRACE(std::string(what) + " " + path);
            FileError error;
            bool opened = true;
            EXPECT_TRUE(plx::test::returnsWithoutThePeer(fifo, [&] { opened = bool(open(path, error)); }));
            EXPECT_FALSE(opened);
            EXPECT_EQ(error.step, FileError::Step::NotRegular);
            EXPECT_EQ(error.description(), "Not a regular file");
        }
        for (const std::string& path : {regular, link}) {
            FileError error;
            EXPECT_TRUE(open(path, error)) << what << " " << path << ": " << error.description();
            EXPECT_FALSE(error);
        }
        FileError error;
        EXPECT_FALSE(plx::files::openRegularForReading(root.path().toStdString() + "/missing", error));
        EXPECT_EQ(error.step, FileError::Step::Open);
        EXPECT_EQ(error.number, ENOENT);
    }
    // Appending creates a missing file; the FIFO and the folder are still what they were.
    FileError error;
    EXPECT_TRUE(plx::files::openRegularForAppending(root.path().toStdString() + "/new", error));
    EXPECT_TRUE(QFileInfo(root.path() + "/new").isFile());
    EXPECT_FALSE(QFileInfo(QString::fromStdString(fifo)).isFile());
    EXPECT_TRUE(QFileInfo(QString::fromStdString(folder)).isDir());
}

TEST_F(RegularFiles, ProfileInAFifoReadsAsEmptyAndIsNotReplaced) {
    std::string value;
    EXPECT_TRUE(plx::test::returnsWithoutThePeer(
        fifo, [&] { value = plx::profile::getString("A", "k", "<def>", 50, fifo); }));
    EXPECT_EQ(value, "<def>");
    bool written = true;
    EXPECT_TRUE(plx::test::returnsWithoutThePeer(fifo, [&] { written = plx::profile::writeString("A", "k", "v", fifo); }));
    EXPECT_FALSE(written);
    EXPECT_FALSE(QFileInfo(QString::fromStdString(fifo)).isFile()) << "the FIFO was replaced";
    // Through a link the file reads as usual.
    EXPECT_EQ(plx::profile::getString("A", "k", "<def>", 50, link), "v");
}

TEST_F(RegularFiles, SoundInAFifoIsNotPlayedAndTheShippedOneIs) {
    plx::SoundClip clip;
    bool loaded = true;
    EXPECT_TRUE(plx::test::returnsWithoutThePeer(fifo, [&] { loaded = plx::loadSoundClip(fifo, clip); }));
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(plx::loadSoundClip("/dev/zero", clip));
    EXPECT_FALSE(plx::loadSoundClip(folder, clip));
    EXPECT_FALSE(plx::loadSoundClip(root.path().toStdString() + "/missing.wav", clip));

    const QString ring = root.path() + "/ringin.wav";
    ASSERT_TRUE(QFile::link(QStringLiteral(PLX_DATA_DIR "/ringin.wav"), ring));
    ASSERT_TRUE(plx::loadSoundClip(ring.toStdString(), clip));
    EXPECT_GT(clip.samples.size(), 4000u);
    EXPECT_EQ(clip.channels, 1);
}

}  // namespace
