#include "core/activity_log.h"

#include "platform/message_box.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QSaveFile>

namespace plx {

ActivityLog::ActivityLog(QObject* parent) : QObject(parent), clock_(&ActivityLog::generalDate) {}

std::string ActivityLog::generalDate() {
    const QLocale locale;
    const QDateTime now = QDateTime::currentDateTime();
    // Long time without the time-zone name, as a general date shows it.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QLatin1Char('t'));
    timeFormat = timeFormat.trimmed();
    const QString text = locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                         locale.toString(now.time(), timeFormat);
    return text.toStdString();
}

void ActivityLog::addEntry(std::string_view text) {
    std::string line = clock_() + ": " + std::string(text);
    // Entry details come from peers: a line break in them would split the line in the
    // file and let a caller forge entries, so it becomes a blank.
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    lines_.push_back(std::move(line));
    emit changed();
}

void ActivityLog::clear() {
    lines_.clear();
    emit changed();
}

void ActivityLog::load(const std::string& file) {
    QFile in(QString::fromStdString(file));
    if (!in.open(QIODevice::ReadOnly)) return;
    while (!in.atEnd()) {
        QByteArray line = in.readLine();
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        lines_.emplace_back(line.constData(), static_cast<std::size_t>(line.size()));
    }
    emit changed();
}

bool ActivityLog::save(Prompter& prompter, const std::string& file) const {
    QSaveFile out(QString::fromStdString(file));
    bool ok = out.open(QIODevice::WriteOnly);
    if (ok) {
        for (const std::string& line : lines_) {
            out.write(line.data(), static_cast<qint64>(line.size()));
            out.write("\r\n", 2);
        }
        ok = out.commit();
    }
    if (!ok) {
        const int number = static_cast<int>(out.error());
        prompter.ask("Could not save Log File, " + std::to_string(number) + " : " +
                         out.errorString().toStdString(),
                     Prompter::Buttons::Ok, Prompter::Icon::Critical);
    }
    return ok;
}

}  // namespace plx
