#include "app/ui_driver.h"
#include "platform/log_categories.h"
#include "core/qt_surface.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

namespace plx {

namespace {

// Splits at the first slash: "w/a/b" means child "a/b" of window "w", and "w" alone the window
// itself. If several windows share the name, the search goes on until one has the child.
QObject* findNamed(const QString& path) {
    const QString window = path.section('/', 0, 0);
    const QString name = path.section('/', 1);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() != window) continue;
        if (name.isEmpty()) return top;
        if (QObject* found = top->findChild<QObject*>(name)) return found;
    }
    return nullptr;
}

QString textOf(QObject* o) {
    if (auto* w = qobject_cast<QLineEdit*>(o)) return w->text();
    if (auto* w = qobject_cast<QLabel*>(o)) return w->text();
    if (auto* w = qobject_cast<QTextEdit*>(o)) return w->toPlainText();
    if (auto* w = qobject_cast<QPlainTextEdit*>(o)) return w->toPlainText();
    if (auto* w = qobject_cast<QAbstractButton*>(o)) return w->text();
    if (auto* a = qobject_cast<QAction*>(o)) return a->text() + (a->isEnabled() ? "" : " (disabled)");
    if (auto* w = qobject_cast<QListWidget*>(o)) {
        QStringList rows;
        for (int i = 0; i < w->count(); ++i) rows << w->item(i)->text();
        return rows.join('\n');
    }
    if (auto* w = qobject_cast<QTreeWidget*>(o)) {
        QStringList rows;
        for (int i = 0; i < w->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = w->topLevelItem(i);
            QStringList cells;
            for (int c = 0; c < w->columnCount(); ++c) cells << item->text(c);
            rows << cells.join('|');
        }
        return rows.join('\n');
    }
    // Must stay last among the widget tests: the classes above are widgets too and would otherwise
    // answer with their window title.
    if (auto* w = qobject_cast<QWidget*>(o)) return w->windowTitle();
    return {};
}

// 0 stands for an unknown name, which answer() reports as a bad key.
int keyCode(const QString& name) {
    if (name == "Return") return Qt::Key_Return;
    if (name == "Enter") return Qt::Key_Enter;
    if (name == "Escape") return Qt::Key_Escape;
    return 0;
}

QString ok(const QString& text = {}) {
    QString escaped = text;
    // Backslashes go first, or those added for line breaks would be doubled. Rows "a" and "b" thus
    // travel as one line.
    escaped.replace('\\', "\\\\").replace('\n', "\\n").replace('\r', "\\r");
    return "OK " + escaped;
}

}  // namespace

QString UiDriver::answer(const QString& command) {
    const QString verb = command.section(' ', 0, 0);
    const QString target = command.section(' ', 1, 1);
    const QString rest = command.section(' ', 2);
    QObject* o = findNamed(target);
    if (!o) return "ERR no " + target;
    if (verb == "text") return ok(textOf(o));
    if (verb == "visible") {
        auto* w = qobject_cast<QWidget*>(o);
        return ok(w && w->isVisible() ? "1" : "0");
    }
    if (verb == "describe") {
        // What a screen reader says of it: how the lamps tell on from off.
        auto* w = qobject_cast<QWidget*>(o);
        return ok(w ? w->accessibleDescription() : QString());
    }
    if (verb == "where") {
        // Screen rectangle, for a test that clicks there through the display server.
        auto* w = qobject_cast<QWidget*>(o);
        if (!w) return "ERR not a widget";
        const QPoint at = w->mapToGlobal(QPoint(0, 0));
        return ok(QString("%1 %2 %3 %4").arg(at.x()).arg(at.y()).arg(w->width()).arg(w->height()));
    }
    if (verb == "onscreen") {
        // The percentage of the widget's pixels that the screen shows as the widget draws
        // them: 0 when another window covers it or nothing was drawn there.
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || !w->isVisible() || !w->screen()) return ok("0");
        const QPoint at = w->mapToGlobal(QPoint(0, 0));
        const QImage seen = w->screen()->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage();
        const QImage drawn = w->grab().toImage().scaled(seen.size()).convertToFormat(seen.format());
        if (seen.isNull() || seen.size() != drawn.size()) return ok("0");
        qint64 same = 0;
        for (int y = 0; y < seen.height(); ++y)
            for (int x = 0; x < seen.width(); ++x)
                same += (seen.pixel(x, y) & 0xFFFFFF) == (drawn.pixel(x, y) & 0xFFFFFF);
        return ok(QString::number(same * 100 / (qint64(seen.width()) * seen.height())));
    }
    if (verb == "picture") {
        // The size of the last picture an engine surface was given ("0 0" for none).
        auto* surface = qobject_cast<SurfaceWidget*>(o);
        if (!surface) return "ERR not a picture";
        return ok(QString("%1 %2").arg(surface->image().width()).arg(surface->image().height()));
    }
    if (verb == "savepicture") {
        auto* surface = qobject_cast<SurfaceWidget*>(o);
        if (!surface) return "ERR not a picture";
        if (surface->image().isNull() || !surface->image().save(rest, "PNG")) return "ERR not saved";
        return ok();
    }
    if (verb == "grab") {
        // What the widget draws, as a PNG (a window without the desktop's frame).
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || !w->grab().save(rest, "PNG")) return "ERR not saved";
        return ok();
    }
    if (verb == "settext") {
        auto* box = qobject_cast<QLineEdit*>(o);
        if (!box) return "ERR not a text box";
        box->setText(rest);
        return ok();
    }
    QPointer<QObject> guarded(o);
    if (verb == "trigger") {
        auto* a = qobject_cast<QAction*>(o);
        if (!a) return "ERR not an action";
        if (!a->isEnabled()) return "ERR disabled";
        QTimer::singleShot(0, a, [guarded] {
            if (auto* action = qobject_cast<QAction*>(guarded.data())) action->trigger();
        });
        return ok();
    }
    if (verb == "click") {
        auto* b = qobject_cast<QAbstractButton*>(o);
        if (!b) return "ERR not a button";
        QTimer::singleShot(0, b, [guarded] {
            if (auto* button = qobject_cast<QAbstractButton*>(guarded.data())) button->click();
        });
        return ok();
    }
    if (verb == "rightclick") {
        // A right press and release at the widget's centre, as the mouse would send them.
        if (!o->isWidgetType()) return "ERR not a widget";
        QTimer::singleShot(0, o, [guarded] {
            auto* w = qobject_cast<QWidget*>(guarded.data());
            if (!w) return;
            const QPointF centre(w->width() / 2.0, w->height() / 2.0);
            const QPointF global = w->mapToGlobal(centre);
            QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
            QApplication::sendEvent(w, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::RightButton, Qt::NoButton,
                                Qt::NoModifier);
            if (guarded) QApplication::sendEvent(w, &release);
        });
        return ok();
    }
    if (verb == "key") {
        const int key = keyCode(rest);
        if (!key || !o->isWidgetType()) return "ERR bad key";
        QTimer::singleShot(0, o, [guarded, key] {
            if (!guarded) return;
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
            QApplication::sendEvent(guarded, &press);
            if (guarded) QApplication::sendEvent(guarded, &release);
        });
        return ok();
    }
    return "ERR unknown command " + verb;
}

UiDriver::UiDriver(const QString& path) : QObject(qApp) {
    server_ = new QLocalServer(this);
    QLocalServer::removeServer(path);
    // Only this user may drive the program.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        qCWarning(plxNet, "parlix20: UI driver cannot listen on %s: %s", qUtf8Printable(path),
                  qUtf8Printable(server_->errorString()));
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, s, [s] {
                while (s->canReadLine()) {
                    const QString line = QString::fromUtf8(s->readLine()).trimmed();
                    s->write((answer(line) + "\n").toUtf8());
                }
            });
        }
    });
}

void UiDriver::startFromEnvironment() {
    static bool started = false;
    const QString path = qEnvironmentVariable("PLX_UI_DRIVER");
    // Needs the application object. A call before it exists leaves started false, so a later call
    // can still create the driver.
    if (started || path.isEmpty() || !qApp) return;
    started = true;
    new UiDriver(path);  // owned by the application object
}

}  // namespace plx
