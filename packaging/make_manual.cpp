// plx_make_manual README OUT.html: writes the user's manual, the README's user part (from its
// start to the heading "## Pass the tests"), as one HTML page for the desktop's browser.
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QTextDocument>

#include <cstdio>

namespace {
// Where the README turns from using Parlix to developing it.
constexpr const char* kEndOfUserPart = "\n## Pass the tests\n";
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: plx_make_manual README OUT.html\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QFile readme(QString::fromLocal8Bit(argv[1]));
    if (!readme.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "plx_make_manual: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype end = text.indexOf(QLatin1String(kEndOfUserPart));
    if (end < 0) {
        // A renamed heading would otherwise put the whole developer part into the manual.
        std::fprintf(stderr, "plx_make_manual: %s has no heading \"## Pass the tests\"\n", argv[1]);
        return 1;
    }
    QTextDocument manual;
    // The page states its body font; the offscreen default would make it small in a browser.
    manual.setDefaultFont(QFont(QStringLiteral("Sans Serif"), 12));
    manual.setMarkdown(text.left(end + 1));
    manual.setMetaInformation(QTextDocument::DocumentTitle, QStringLiteral("Parlix manual"));

    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(manual.toHtml().toUtf8()) < 0) {
        std::fprintf(stderr, "plx_make_manual: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
