// The Debian package: cpack builds it from the already-built tree, apt-get installs it on
// this machine, the installed commands answer, and the package is purged again.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Builds a Debian package into a temporary directory, inspects the archive, installs it, runs what
// it installed and purges it, all through real system tools. Each external command goes through
// one helper that waits for it and hands back status and output. The fixture decides beforehand
// whether the machine may be touched and records whether this test began an install, so that
// cleanup purges only what the test put there.
struct Ran {
    bool ok = false;  // finished normally with exit status 0
    int exitCode = -1;
    QString out, err;
};

// Blocks for at most ms milliseconds, four minutes unless told otherwise. Without the display
// variables, an installed command that needs a window system cannot borrow the tester's desktop.
Ran run(const QString& program, const QStringList& args, int ms = 240000) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DEBIAN_FRONTEND", "noninteractive");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(env);
    p.start(program, args);
    Ran r;
    // False for a program that never started, ran out of time or crashed. Both halves are needed,
    // since exitStatus() also reads NormalExit when nothing ran.
    const bool finished = p.waitForFinished(ms) && p.exitStatus() == QProcess::NormalExit;
    if (!finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    r.exitCode = p.exitCode();
    r.ok = finished && r.exitCode == 0;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// A package removed but not purged can still be listed with exit status 0, so the status text is
// checked too.
bool packageInstalled() {
    const Ran r = run("dpkg-query", {"-W", "-f=${Status}", "parlix"}, 30000);
    return r.ok && r.out.contains("install ok installed");
}

// Waits up to 120 seconds for another process to release the package lock, which stays within
// run()'s default limit.
const QStringList kApt = {"-o", "DPkg::Lock::Timeout=120", "-y", "-q"};

class DebianPackage : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "installing a package needs root; run as root (as CI does) to test it";
        if (packageInstalled())
            GTEST_SKIP() << "a parlix package is installed on this machine already; the test leaves it alone";
        ASSERT_TRUE(out.isValid());
    }
    // Runs even when SetUp() skipped the test, so without installedHere a package that was there
    // before would be purged. The second check avoids another purge after the body has done its
    // own.
    void TearDown() override {
        if (installedHere && packageInstalled()) run("apt-get", kApt + QStringList{"purge", "parlix"});
    }

    QTemporaryDir out;
    bool installedHere = false;
};

TEST_F(DebianPackage, BuildsInstallsAnswersAndPurges) {
    // The package from the tree ctest runs in.
    const Ran cpack = run(qEnvironmentVariable("PLX_CPACK"),
                          {"--config", qEnvironmentVariable("PLX_BUILD_DIR") + "/CPackConfig.cmake", "-B", out.path()});
    ASSERT_TRUE(cpack.ok) << (cpack.out + cpack.err).toStdString();
    const QString deb = out.path() + "/parlix_2.0_amd64.deb";
    ASSERT_TRUE(QFileInfo::exists(deb)) << QDir(out.path()).entryList().join(' ').toStdString();

    // Depends come from the libraries the files really link, the two loaded ones included.
    const Ran depends = run("dpkg-deb", {"-f", deb, "Depends"});
    ASSERT_TRUE(depends.ok);
    for (const char* package : {"libc6", "libqt6widgets6", "libqt6network6", "libportaudio2", "libgsm1", "libv4l-0"})
        EXPECT_TRUE(depends.out.contains(QString(package) + " (")) << package << " in " << depends.out.toStdString();

    const Ran contents = run("dpkg-deb", {"-c", deb});
    ASSERT_TRUE(contents.ok);
    for (const char* path : {"./usr/bin/parlix", "./usr/bin/plx-directory-server", "./usr/libexec/parlix/parlix20",
                             "./usr/libexec/parlix/parlix20-main",
                             "./usr/libexec/parlix/libPLXAUD20.so", "./usr/libexec/parlix/libPLXENG20.so",
                             "./usr/lib/systemd/system/plx-directory-server.service",
                             "./usr/share/man/man1/parlix.1.gz", "./usr/share/man/man1/plx-directory-server.1.gz",
                             "./usr/share/icons/hicolor/scalable/apps/parlix.svg",
                             "./usr/share/icons/hicolor/symbolic/apps/parlix-symbolic.svg",
                             "./usr/share/doc/parlix/copyright", "./usr/share/doc/parlix/changelog.gz",
                             "./usr/share/parlix/manual.html"})
        EXPECT_TRUE(contents.out.contains(QString(path) + "\n")) << path;

    // A maintainer and a home page of the project's own, not a local address.
    const Ran maintainer = run("dpkg-deb", {"-f", deb, "Maintainer"});
    EXPECT_EQ(maintainer.out, "Parlix developers <support@parlix.example>\n");
    const Ran homepage = run("dpkg-deb", {"-f", deb, "Homepage"});
    EXPECT_EQ(homepage.out, "https://www.parlix.example/\n");
    // The server is not enabled by the package: no link in /etc, no script that enables it.
    EXPECT_FALSE(contents.out.contains("./etc/"));
    const Ran postinst = run("dpkg-deb", {"-I", deb, "postinst"});
    EXPECT_FALSE(postinst.ok) << postinst.out.toStdString();

    const Ran install = run("apt-get", kApt + QStringList{"install", "--no-install-recommends", deb});
    installedHere = true;
    ASSERT_TRUE(install.ok) << (install.out + install.err).toStdString();
    ASSERT_TRUE(packageInstalled());

    const Ran version = run("/usr/bin/parlix", {"--version"}, 10000);
    EXPECT_TRUE(version.ok) << version.err.toStdString();
    EXPECT_EQ(version.out, "Parlix 2.0\n");
    const Ran help = run("/usr/bin/parlix", {"--help"}, 10000);
    EXPECT_TRUE(help.ok);
    EXPECT_TRUE(help.out.startsWith("Usage: parlix")) << help.out.toStdString();
    const Ran serverHelp = run("/usr/bin/plx-directory-server", {"--help"}, 10000);
    EXPECT_TRUE(serverHelp.ok) << serverHelp.err.toStdString();
    EXPECT_TRUE(serverHelp.out.contains("Usage:")) << serverHelp.out.toStdString();
    for (const char* page : {"/usr/share/man/man1/parlix.1.gz", "/usr/share/man/man1/plx-directory-server.1.gz"})
        EXPECT_TRUE(run("gzip", {"-t", page}, 10000).ok) << page;
    // The changelog names the package's own version and maintainer.
    const Ran changelog = run("dpkg-parsechangelog", {"-l", "/usr/share/doc/parlix/changelog.gz"}, 10000);
    EXPECT_TRUE(changelog.ok) << changelog.err.toStdString();
    EXPECT_TRUE(changelog.out.contains("\nVersion: 2.0\n")) << changelog.out.toStdString();
    EXPECT_TRUE(changelog.out.contains("\nMaintainer: " + maintainer.out)) << changelog.out.toStdString();
    EXPECT_TRUE(QFileInfo("/usr/share/doc/parlix/copyright").size() > 0);
    // The installed desktop entry, metainfo and symbolic icon as the desktop reads them.
    const Ran desktop = run("desktop-file-validate", {"/usr/share/applications/org.parlix.Parlix.desktop"}, 10000);
    EXPECT_TRUE(desktop.ok) << (desktop.out + desktop.err).toStdString();
    EXPECT_TRUE(run("grep", {"-qx", "StartupNotify=true", "/usr/share/applications/org.parlix.Parlix.desktop"}, 10000).ok);
    if (QProcess::execute("sh", {"-c", "command -v appstreamcli >/dev/null"}) == 0) {
        const Ran meta = run("appstreamcli", {"validate", "--no-net", "/usr/share/metainfo/org.parlix.Parlix.metainfo.xml"}, 30000);
        EXPECT_TRUE(meta.ok) << (meta.out + meta.err).toStdString();
        for (const char* field : {"<project_license>", "<url type=\"homepage\">", "<developer_name>", "<screenshot "})
            EXPECT_TRUE(run("grep", {"-q", field, "/usr/share/metainfo/org.parlix.Parlix.metainfo.xml"}, 10000).ok) << field;
    } else {
        std::printf("note: no appstreamcli here; the metainfo is not validated\n");
    }
    if (QProcess::execute("sh", {"-c", "command -v systemd-analyze >/dev/null"}) == 0) {
        const Ran unit = run("systemd-analyze", {"verify", "/usr/lib/systemd/system/plx-directory-server.service"}, 30000);
        EXPECT_TRUE(unit.ok) << (unit.out + unit.err).toStdString();
    } else {
        std::printf("note: no systemd-analyze here; the unit file is not verified\n");
    }
    EXPECT_FALSE(QFileInfo::exists("/etc/systemd/system/multi-user.target.wants/plx-directory-server.service"));

    const Ran purge = run("apt-get", kApt + QStringList{"purge", "parlix"});
    EXPECT_TRUE(purge.ok) << (purge.out + purge.err).toStdString();
    EXPECT_FALSE(packageInstalled());
    EXPECT_FALSE(QFileInfo::exists("/usr/bin/parlix"));
    EXPECT_FALSE(QFileInfo::exists("/usr/libexec/parlix"));
}

}  // namespace
