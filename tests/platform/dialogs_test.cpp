// The modal message box and the help viewer.
#include "platform/help.h"
#include "platform/message_box.h"
#include "support/fakes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using plx::Prompter;

// Drives a real modal message box and the help opener without a person or a viewer. For the box, a
// zero-delay timer is queued first; it fires inside the box's own event loop, copies what is shown
// into this record and presses a button, which lets the blocked call return its answer. For help,
// a recorder takes over the handling of file URLs while the opener runs, and a scripted prompter
// collects any error text.
struct Seen {
    QString text, title;
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    bool modal = false;
};

// Answers the box that is about to open by pressing the button with the given text.
void answerNextBox(Seen& seen, const QString& press) {
    // Queue this before calling ask(), which blocks until the box closes. The record is captured
    // by reference and must outlive the timer; the button text is copied.
    QTimer::singleShot(0, [&seen, press] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Leaves only this lambda, not the test, but keeps a null box from being read below.
        ASSERT_NE(box, nullptr);
        seen.text = box->text();
        seen.title = box->windowTitle();
        seen.icon = box->icon();
        seen.format = box->textFormat();
        seen.modal = box->isModal();
        // Drops the shortcut marker, so "&Yes" is recorded and compared as "Yes".
        for (QAbstractButton* b : box->buttons()) seen.buttons << b->text().remove('&');
        // Pressing comes last because the click ends the box; everything has to be recorded by
        // then.
        for (QAbstractButton* b : box->buttons())
            if (b->text().remove('&') == press) b->click();
    });
}

TEST(DialogPrompter, ShowsTheTextAsGivenAndReturnsTheAnswer) {
    plx::DialogPrompter prompter;
    struct {
        Prompter::Buttons buttons;
        Prompter::Icon icon;
        const char* press;
        Prompter::Answer expected;
        QStringList shown;
        QMessageBox::Icon qtIcon;
    } cases[] = {
        {Prompter::Buttons::Ok, Prompter::Icon::Critical, "OK", Prompter::Answer::Ok, {"OK"}, QMessageBox::Critical},
        {Prompter::Buttons::YesNo, Prompter::Icon::Question, "Yes", Prompter::Answer::Yes, {"Yes", "No"}, QMessageBox::Question},
        {Prompter::Buttons::YesNo, Prompter::Icon::None, "No", Prompter::Answer::No, {"Yes", "No"}, QMessageBox::NoIcon},
    };
    for (const auto& c : cases) {
        // A fresh record for each case, as button names are appended and would otherwise pile up.
        Seen seen;
        answerNextBox(seen, c.press);
        // The tags are deliberate: under automatic format detection they could turn into bold text
        // instead of being shown as written.
        const auto answer = prompter.ask("Failed to start Listen Daemon 2: <b>10048</b>", c.buttons, c.icon, "Parlix");
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(seen.text, "Failed to start Listen Daemon 2: <b>10048</b>");
        EXPECT_EQ(seen.format, Qt::PlainText);
        EXPECT_EQ(seen.title, "Parlix");
        EXPECT_TRUE(seen.modal);
        EXPECT_EQ(seen.icon, c.qtIcon);
        // Button order is not part of the check: both {"Yes", "No"} and {"No", "Yes"} sort to the
        // latter.
        QStringList sorted = seen.buttons;
        sorted.sort();
        QStringList expected = c.shown;
        expected.sort();
        EXPECT_EQ(sorted, expected);
    }
}

// Records what the desktop was asked to open instead of starting a viewer.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Qt finds this by the name "open" given to setUrlHandler(), so it has to remain a slot taking
    // one QUrl.
    void open(const QUrl& url) { opened << url; }
};

TEST(Help, OpensTheFileForContentsAndFinder) {
    QFile file("plx.hlp");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("help");
    file.close();
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler("file", &recorder, "open");
    plx::test::ScriptedPrompter prompter;
    EXPECT_TRUE(plx::help::open("plx.hlp", plx::help::kContents, prompter));
    EXPECT_TRUE(plx::help::open("plx.hlp", plx::help::kFinder, prompter));
    EXPECT_FALSE(plx::help::open("plx.hlp", 99, prompter)) << "unknown command";
    // The registration is process-wide and points at a local object, so it is undone before the
    // first ASSERT that could leave the test.
    QDesktopServices::unsetUrlHandler("file");
    // Two, not three: the unknown command opened nothing.
    ASSERT_EQ(recorder.opened.size(), 2);
    EXPECT_EQ(recorder.opened[0], QUrl::fromLocalFile(QDir::current().absoluteFilePath("plx.hlp")));
    EXPECT_EQ(recorder.opened[1], recorder.opened[0]);
    EXPECT_TRUE(prompter.texts.empty());
}

TEST(Help, MissingFileIsReportedByName) {
    // The test above leaves this file in the working directory.
    QFile::remove("plx.hlp");
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler("file", &recorder, "open");
    plx::test::ScriptedPrompter prompter;
    EXPECT_FALSE(plx::help::open("plx.hlp", plx::help::kContents, prompter));
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_TRUE(recorder.opened.isEmpty());
    ASSERT_EQ(prompter.texts.size(), 1u);
    // rfind() from position 0 is a starts-with test, leaving the rest of the message free.
    EXPECT_EQ(prompter.texts[0].rfind("Cannot find the plx.hlp file.", 0), 0u) << prompter.texts[0];
}

TEST(Help, TheManualIsFoundInstalledOrInTheBuildTree) {
    // A prefix laid out as installed (the program in libexec/parlix) and a build tree (bin/).
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString prefix = root.path() + "/usr", build = root.path() + "/build";
    for (const QString& dir : {prefix + "/libexec/parlix", build + "/bin", build + "/tests", root.path() + "/empty/bin"})
        ASSERT_TRUE(QDir().mkpath(dir));
    for (const QString& dir : {prefix + "/share/parlix", build + "/share/parlix"}) {
        ASSERT_TRUE(QDir().mkpath(dir));
        QFile manual(dir + "/manual.html");
        ASSERT_TRUE(manual.open(QIODevice::WriteOnly));
        manual.write("<html></html>");
    }
    struct Case { QString programDir, expected; bool exists; };
    const Case cases[] = {
        {prefix + "/libexec/parlix", prefix + "/share/parlix/manual.html", true},
        {build + "/bin", build + "/share/parlix/manual.html", true},
        {build + "/tests", build + "/share/parlix/manual.html", true},
        // Nowhere: the installed place, which the missing-file message then names.
        {root.path() + "/empty/bin", root.path() + "/share/parlix/manual.html", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.programDir.toStdString());
        const std::string found = plx::help::manualFile(c.programDir.toStdString());
        EXPECT_EQ(found, c.expected.toStdString());

        UrlRecorder recorder;
        QDesktopServices::setUrlHandler("file", &recorder, "open");
        plx::test::ScriptedPrompter prompter;
        EXPECT_EQ(plx::help::open(found, plx::help::kContents, prompter), c.exists);
        QDesktopServices::unsetUrlHandler("file");
        if (c.exists) {
            EXPECT_EQ(recorder.opened, QList<QUrl>{QUrl::fromLocalFile(c.expected)});
            EXPECT_TRUE(prompter.texts.empty());
        } else {
            EXPECT_TRUE(recorder.opened.isEmpty());
            ASSERT_EQ(prompter.texts.size(), 1u);
            EXPECT_EQ(prompter.texts[0], "Cannot find the manual.html file. Make sure it is in the folder " +
                                             (root.path() + "/share/parlix").toStdString() + ".");
        }
    }
}

}  // namespace

#include "dialogs_test.moc"
