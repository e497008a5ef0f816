// The installed tree: `cmake --install` into a temporary prefix, then the installed files
// are checked and the installed program and directory server are run. The test runs in a
// network namespace of its own, so the program's and the server's ports are private.
#include "support/program_hook.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QSet>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

// Installs the build once into a temporary prefix and examines the result from outside: the files
// present, the content of icons, desktop entry and manual pages, and how the installed programs
// behave. The install happens in SetUpTestSuite, its outcome is kept in static members, and SetUp
// fails a test with the install log if it went wrong. Short commands go through run, which waits
// for their end and returns a Ran. The long-running program and server are started directly,
// polled with waitUntil until they respond, then sent SIGTERM and expected to exit with status 0.
struct Ran {
    bool finished = false;
    int exitCode = -1;
    QString out, err;
};

// Runs a program to its end with exactly the given environment.
Ran run(const QString& program, const QStringList& args, const QProcessEnvironment& env, int ms = 60000) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Ran r;
    // A timeout, a crash and a program that could not be started all leave finished false, so
    // callers need no separate check for them.
    r.finished = p.waitForFinished(ms) && p.exitStatus() == QProcess::NormalExit;
    if (!r.finished) {
        // After a timeout the process has to be gone before its output is collected and the
        // QProcess is destroyed. After a crash there is nothing left to kill.
        p.kill();
        p.waitForFinished(5000);
    }
    // The code means something only when finished is true, which is why the callers test the two
    // together or require finished first.
    r.exitCode = p.exitCode();
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// An environment with no display at all: what --help and --version must cope with.
QProcessEnvironment bareEnvironment(const QString& home) {
    // Built up from nothing, so a DISPLAY or XDG directory of the caller stays out and paths
    // derived from HOME land in the temporary directory.
    QProcessEnvironment env;
    env.insert("PATH", qEnvironmentVariable("PATH"));
    env.insert("HOME", home);
    env.insert("LANG", "C.UTF-8");
    // A sanitizer build's programs keep the options the test stage gives them.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
        if (qEnvironmentVariableIsSet(name)) env.insert(name, qEnvironmentVariable(name));
    return env;
}

using plx::test::waitUntil;

// Holds one installed tree for all the tests of the suite. The members are static because
// SetUpTestSuite runs without a test object. The class owns dir, and deleting it in
// TearDownTestSuite removes the whole tree, so no path from at is valid after that.
class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        prefix = dir->path() + "/usr";
        const Ran r = run(qEnvironmentVariable("PLX_CMAKE"),
                          {"--install", qEnvironmentVariable("PLX_BUILD_DIR"), "--prefix", prefix},
                          QProcessEnvironment::systemEnvironment(), 120000);
        // The result is stored instead of asserted, so that SetUp can fail each test with the log
        // attached.
        installed = r.finished && r.exitCode == 0;
        installLog = r.out + r.err;
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(installed) << installLog.toStdString(); }

    static QString at(const QString& relative) { return prefix + "/" + relative; }
    // The tests start both this binary and the launcher in bin, and expect the same answers from
    // either, down to the "parlix20:" in front of a refusal.
    static QString program() { return at("libexec/parlix/parlix20"); }
    static QString launcher() { return at("bin/parlix"); }
    static QString server() { return at("bin/plx-directory-server"); }

    inline static QTemporaryDir* dir = nullptr;
    inline static QString prefix;
    inline static bool installed = false;
    inline static QString installLog;
};

// The order must stay ascending: the icon test scales each picture down to the size of the one
// before it.
const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

TEST_F(Installed, EveryFileInItsPlace) {
    struct Entry {
        QString path;
        bool executable;
    };
    std::vector<Entry> files = {
        {"bin/parlix", true},
        {"bin/plx-directory-server", true},
        {"libexec/parlix/parlix20", true},
        {"libexec/parlix/parlix20-main", true},
        {"libexec/parlix/libPLXAUD20.so", false},
        {"libexec/parlix/libPLXENG20.so", false},
        {"share/parlix/ringin.wav", false},
        {"share/parlix/discon.wav", false},
        {"share/parlix/manual.html", false},
        {"share/applications/org.parlix.Parlix.desktop", false},
        {"share/metainfo/org.parlix.Parlix.metainfo.xml", false},
        {"share/icons/hicolor/scalable/apps/parlix.svg", false},
        {"share/icons/hicolor/symbolic/apps/parlix-symbolic.svg", false},
        {"share/doc/parlix/copyright", false},
        {"share/doc/parlix/changelog.gz", false},
        {"share/man/man1/parlix.1.gz", false},
        {"share/man/man1/plx-directory-server.1.gz", false},
        {"lib/systemd/system/plx-directory-server.service", false},
    };
    for (int size : kIconSizes)
        files.push_back({QString("share/icons/hicolor/%1x%1/apps/parlix.png").arg(size), false});
    for (const Entry& e : files) {
        const QFileInfo info(at(e.path));
        EXPECT_TRUE(info.isFile()) << e.path.toStdString();
        EXPECT_GT(info.size(), 0) << e.path.toStdString();
        if (e.executable) {
            EXPECT_TRUE(info.isExecutable()) << e.path.toStdString();
        }
    }
    // Nothing of the program but its launcher and the server on PATH.
    const QStringList onPath = QDir(at("bin")).entryList(QDir::Files);
    EXPECT_EQ(onPath, QStringList({"parlix", "plx-directory-server"}));
}

TEST_F(Installed, IconsAreTheLogoAtEverySize) {
    QImage previous;
    for (int size : kIconSizes) {
        SCOPED_TRACE(size);
        const QImage icon(at(QString("share/icons/hicolor/%1x%1/apps/parlix.png").arg(size)));
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.size(), QSize(size, size));
        EXPECT_TRUE(icon.hasAlphaChannel());
        // A rounded tile: clear corners, an opaque body, and more than one colour in it.
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(icon.pixel(size - 1, size - 1)), 0);
        EXPECT_EQ(qAlpha(icon.pixel(size / 2, size / 2)), 255);
        // One eighth of the way down the middle column the tile must already be opaque: pixel (32,
        // 8) at size 64, pixel (8, 2) at size 16.
        EXPECT_EQ(qAlpha(icon.pixel(size / 2, size / 8)), 255);
        QSet<QRgb> colours;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) colours.insert(icon.pixel(x, y));
        // A QRgb includes the alpha value, so the same colour at two levels of transparency counts
        // twice.
        EXPECT_GT(colours.size(), 8);
        // Every size is the same picture: scaled down, it matches the next smaller one.
        if (!previous.isNull()) {
            const QImage scaled = icon.scaled(previous.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            long diff = 0;
            for (int y = 0; y < scaled.height(); ++y)
                for (int x = 0; x < scaled.width(); ++x)
                    diff += std::abs(qGreen(scaled.pixel(x, y)) - qGreen(previous.pixel(x, y)));
            // The mean difference in green per pixel, on a scale of 0 to 255, has to stay below
            // 40. Against the 16 pixel icon that allows a sum of up to 10239 over its 256 pixels,
            // which leaves room for the blur of scaling.
            EXPECT_LT(diff / (scaled.width() * scaled.height()), 40);
        }
        previous = icon;
    }

    QFile svg(at("share/icons/hicolor/scalable/apps/parlix.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&svg);
    QStringList elements;
    QString viewBox;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        // The first start element is the root, and only its viewBox is wanted.
        if (elements.isEmpty()) viewBox = xml.attributes().value("viewBox").toString();
        elements << xml.name().toString();
    }
    // The loop ends on malformed XML as well as at the end of the file, so this has to come before
    // the elements are judged.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    ASSERT_FALSE(elements.isEmpty());
    EXPECT_EQ(elements.front(), "svg");
    EXPECT_EQ(viewBox, "0 0 64 64");
    // Drawn as vectors: the tile, the lens ring and the handset, with the logo's gradients.
    EXPECT_GE(elements.count("path"), 2);
    EXPECT_GE(elements.count("radialGradient"), 2);
    EXPECT_EQ(elements.count("image"), 0);
}

TEST_F(Installed, SymbolicIconIsOneFlatShape) {
    QFile svg(at("share/icons/hicolor/symbolic/apps/parlix-symbolic.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&svg);
    QString viewBox;
    QStringList elements;
    QSet<QString> fills;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (elements.isEmpty()) viewBox = xml.attributes().value("viewBox").toString();
        elements << xml.name().toString();
        const QString fill = xml.attributes().value("fill").toString();
        if (!fill.isEmpty() && fill != "none") fills.insert(fill);
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(viewBox, "0 0 16 16");
    EXPECT_GE(elements.count("path"), 1);
    // Symbolic: one colour the desktop replaces, no gradient, no picture.
    EXPECT_EQ(fills, QSet<QString>{"#bebebe"});
    for (const char* banned : {"linearGradient", "radialGradient", "image"}) EXPECT_EQ(elements.count(banned), 0) << banned;
}

TEST_F(Installed, CopyrightAndChangelogAreDebians) {
    QFile copyright(at("share/doc/parlix/copyright"));
    ASSERT_TRUE(copyright.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(copyright.readAll());
    EXPECT_TRUE(text.startsWith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
    for (const char* field : {"\nUpstream-Name: Parlix\n", "\nFiles: *\n", "\nCopyright: The Parlix developers\n",
                              "\nLicense: all-rights-reserved\n"})
        EXPECT_TRUE(text.contains(field)) << field;
    const Ran changelog = run("dpkg-parsechangelog", {"-l", at("share/doc/parlix/changelog.gz"), "-S", "Version"},
                              QProcessEnvironment::systemEnvironment());
    ASSERT_TRUE(changelog.finished && changelog.exitCode == 0) << changelog.err.toStdString();
    EXPECT_EQ(changelog.out, "2.0\n");
}

TEST_F(Installed, DesktopEntryAndMetainfoValidate) {
    const QString desktop = at("share/applications/org.parlix.Parlix.desktop");
    const QString metainfo = at("share/metainfo/org.parlix.Parlix.metainfo.xml");
    const Ran d = run("desktop-file-validate", {desktop}, QProcessEnvironment::systemEnvironment());
    EXPECT_TRUE(d.finished && d.exitCode == 0) << (d.out + d.err).toStdString();
    const Ran a = run("appstreamcli", {"validate", "--no-net", metainfo}, QProcessEnvironment::systemEnvironment());
    EXPECT_TRUE(a.finished && a.exitCode == 0) << (a.out + a.err).toStdString();

    QFile f(desktop);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    EXPECT_TRUE(lines.contains("Exec=parlix"));
    EXPECT_TRUE(lines.contains("Icon=parlix"));
    // The program's windows carry this class, so the desktop puts them under this entry.
    EXPECT_TRUE(lines.contains("StartupWMClass=parlix"));
    // The desktop shows it starting until the first window is up.
    EXPECT_TRUE(lines.contains("StartupNotify=true"));
    QFile m(metainfo);
    ASSERT_TRUE(m.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&m);
    QMap<QString, QString> seen;  // element (with its type) -> its text
    int screenshotImages = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const QString type = xml.attributes().value("type").toString();
        const QString name = xml.name().toString() + (type.isEmpty() ? "" : "[" + type + "]");
        if (name == "image") ++screenshotImages;
        const bool leaf = QStringList{"launchable", "project_license", "developer_name", "url", "image"}.contains(
            xml.name().toString());
        seen[name] = leaf ? xml.readElementText() : QString();
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(seen.value("launchable[desktop-id]"), "org.parlix.Parlix.desktop");
    EXPECT_EQ(seen.value("project_license"), "LicenseRef-proprietary");
    EXPECT_EQ(seen.value("developer_name"), "The Parlix developers");
    EXPECT_EQ(seen.value("url[homepage]"), "https://www.parlix.example/");
    EXPECT_TRUE(seen.contains("screenshot[default]"));
    EXPECT_GE(screenshotImages, 1);
}

TEST_F(Installed, ManPagesAreCompressedRoff) {
    for (const QString& page : {QString("parlix"), QString("plx-directory-server")}) {
        // gzip also fails on data that is not compressed, so its exit code proves that the page
        // was stored compressed.
        const Ran r = run("gzip", {"-dc", at("share/man/man1/" + page + ".1.gz")}, QProcessEnvironment::systemEnvironment());
        ASSERT_TRUE(r.finished && r.exitCode == 0) << r.err.toStdString();
        // The title line must carry the page name in capitals and section 1, for example ".TH
        // PARLIX 1 ".
        EXPECT_TRUE(r.out.startsWith(".TH " + page.toUpper() + " 1 ")) << r.out.left(80).toStdString();
        EXPECT_TRUE(r.out.contains(".SH OPTIONS"));
    }
}

TEST_F(Installed, ManualIsTheUserPartOfTheReadme) {
    QFile f(at("share/parlix/manual.html"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(html.contains("<title>Parlix manual</title>"));
    // How to start, and how to enter a directory (none is set at first); not the developer part.
    for (const char* part : {">Start it<", ">First start<", "Directory Address", ">Calling across routers<"})
        EXPECT_TRUE(html.contains(part)) << part;
    for (const char* part : {"Pass the tests", "Tour of the folders", "Benchmarks"})
        EXPECT_FALSE(html.contains(part)) << part;
}

TEST_F(Installed, HelpAndVersionNeedNoDisplayAndOpenNothing) {
    QTemporaryDir home;
    const QProcessEnvironment env = bareEnvironment(home.path());
    struct Case {
        QString program;
        QStringList args;
        int exitCode;
        QString outStart, errHas;
    };
    const std::vector<Case> cases = {
        {program(), {"--version"}, 0, "Parlix 2.0\n", ""},
        {program(), {"--help"}, 0, "Usage: parlix [options]\n", ""},
        {program(), {"-platform", "offscreen", "-v"}, 0, "Parlix 2.0\n", ""},
        {program(), {"--bogus"}, 2, "", "parlix20: unknown option '--bogus'"},
        {program(), {"somewhere"}, 2, "", "parlix20: unexpected argument 'somewhere'"},
        {launcher(), {"--version"}, 0, "Parlix 2.0\n", ""},
        {launcher(), {"-h"}, 0, "Usage: parlix [options]\n", ""},
        {launcher(), {"--nonsense"}, 2, "", "parlix20: unknown option '--nonsense'"},
    };
    // Answers first: they must not make the working directory or any settings.
    for (const bool answers : {true, false}) {
        for (const Case& c : cases) {
            // The first pass takes the rows with exit code 0, the second the refusals. All runs
            // share one home directory, and it is inspected after the first pass only, so the test
            // says nothing about what a refusal leaves there.
            if ((c.exitCode == 0) != answers) continue;
            SCOPED_TRACE((c.program + " " + c.args.join(' ')).toStdString());
            const Ran r = run(c.program, c.args, env, 10000);
            ASSERT_TRUE(r.finished);
            EXPECT_EQ(r.exitCode, c.exitCode);
            if (c.exitCode == 0) {
                EXPECT_TRUE(r.out.startsWith(c.outStart)) << r.out.toStdString();
                EXPECT_EQ(r.err, "");
            } else {
                EXPECT_EQ(r.out, "");
                EXPECT_TRUE(r.err.contains(c.errHas)) << r.err.toStdString();
            }
        }
        if (answers) {
            EXPECT_FALSE(QFileInfo::exists(home.path() + "/.local"));
            EXPECT_FALSE(QFileInfo::exists(home.path() + "/.config"));
        }
    }
}

// The hook's answer without the space an empty answer leaves after "OK".
QString drive(const QString& socket, const QString& command) {
    return plx::test::hookCommand(socket, command).trimmed();
}

TEST_F(Installed, LauncherStartsTheProgramWithItsLibrariesAndItStopsOnSigterm) {
    QTemporaryDir home;
    ASSERT_TRUE(plx::test::prepareHome(home.path()));
    QProcessEnvironment env = bareEnvironment(home.path());
    plx::test::addProgramEnvironment(env, home.path(), home.path() + "/driver", "pattern");

    // Qt's own option picks the platform: nothing in the environment does.
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(home.path());
    p.start(launcher(), {"-platform", "offscreen"});
    ASSERT_TRUE(p.waitForStarted(5000));
    const QString driver = home.path() + "/driver";
    const bool up = waitUntil([&] { return drive(driver, "text frmMain") == "OK Parlix"; }, 20000, 50);
    const QString work = home.path() + "/.local/share/parlix";
    QString maps;
    if (up) {
        QFile f(QString("/proc/%1/maps").arg(p.processId()));
        if (f.open(QIODevice::ReadOnly)) maps = QString::fromLocal8Bit(f.readAll());
    }
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    const bool ended = p.waitForFinished(15000);
    if (!ended) {
        p.kill();
        p.waitForFinished(5000);
    }
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    ASSERT_TRUE(up) << err.toStdString();
    EXPECT_TRUE(ended);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();

    // Both libraries came from the program's own directory of the installed tree.
    EXPECT_TRUE(maps.contains(at("libexec/parlix/libPLXAUD20.so"))) << maps.toStdString();
    EXPECT_TRUE(maps.contains(at("libexec/parlix/libPLXENG20.so"))) << maps.toStdString();
    EXPECT_FALSE(err.contains("library:")) << err.toStdString();
    // The launcher made the working directory and copied the sounds into it.
    for (const QString& sound : {QString("ringin.wav"), QString("discon.wav")}) {
        QFile a(work + "/" + sound), b(at("share/parlix/" + sound));
        ASSERT_TRUE(a.open(QIODevice::ReadOnly)) << sound.toStdString();
        ASSERT_TRUE(b.open(QIODevice::ReadOnly));
        EXPECT_EQ(a.readAll(), b.readAll()) << sound.toStdString();
    }
}

TEST_F(Installed, DirectoryServerAnswersHelpAndServesUntilSigterm) {
    QTemporaryDir home;
    const QProcessEnvironment env = bareEnvironment(home.path());
    const Ran help = run(server(), {"--help"}, env, 10000);
    ASSERT_TRUE(help.finished);
    EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
    EXPECT_TRUE(help.out.contains("Usage:")) << help.out.toStdString();
    const Ran version = run(server(), {"--version"}, env, 10000);
    EXPECT_TRUE(version.finished && version.exitCode == 0) << version.err.toStdString();
    EXPECT_FALSE(version.out.isEmpty());

    // Started with no arguments it serves the default port until told to stop.
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(server(), {});
    ASSERT_TRUE(p.waitForStarted(5000));
    const bool serves = waitUntil([] {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, 2010);
        return s.waitForConnected(200);
    }, 10000, 50);
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    const bool ended = p.waitForFinished(10000);
    if (!ended) {
        p.kill();
        p.waitForFinished(5000);
    }
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_TRUE(serves) << err.toStdString();
    EXPECT_TRUE(ended);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
}

}  // namespace
