// The program's log areas: warnings reach stderr as written, lower levels only when
// QT_LOGGING_RULES asks for them, and a rule can silence an area.
#include "platform/log_categories.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

// Not a check of its own: the cases below run it in a child of this program under their rules.
TEST(LogCategoriesChild, DISABLED_Speak) {
    qCWarning(plx::plxSettings, "parlix: a settings warning %d", 7);
    qCInfo(plx::plxAudio, "parlix: an audio note");
    qCDebug(plx::plxNet, "parlix: a net detail");
}

QStringList childLines(const QString& rules) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_LOGGING_RULES");
    if (!rules.isEmpty()) env.insert("QT_LOGGING_RULES", rules);
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=LogCategoriesChild.DISABLED_Speak", "--gtest_also_run_disabled_tests"});
    EXPECT_TRUE(child.waitForFinished(-1));
    EXPECT_EQ(child.exitCode(), 0);
    return QString::fromLocal8Bit(child.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
}

TEST(LogCategories, OnlyWarningsByDefaultAndWithoutTheAreaInFront) {
    const QStringList lines = childLines({});
    EXPECT_TRUE(lines.contains("parlix: a settings warning 7")) << lines.join('|').toStdString();
    EXPECT_FALSE(lines.contains("parlix: an audio note"));
    EXPECT_FALSE(lines.contains("parlix: a net detail"));
}

TEST(LogCategories, RulesTurnOneAreaOnOrOff) {
    struct Case {
        const char* rules;
        bool warning, note, detail;
    };
    const Case cases[] = {
        {"plx.net.debug=true", true, false, true},
        {"plx.audio.info=true", true, true, false},
        {"plx.settings.warning=false", false, false, false},
        {"plx.*.debug=true", true, false, true},
        {"plx.*=true", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rules);
        const QStringList lines = childLines(QString::fromLatin1(c.rules));
        EXPECT_EQ(lines.contains("parlix: a settings warning 7"), c.warning) << lines.join('|').toStdString();
        EXPECT_EQ(lines.contains("parlix: an audio note"), c.note);
        EXPECT_EQ(lines.contains("parlix: a net detail"), c.detail);
    }
}

}  // namespace
