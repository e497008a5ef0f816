/*
 * Keeps dated entries in a bounded list in memory and, once load() has attached a file, appends
 * each one there too. Entries added before that reach only the list. A failed write does not stop
 * addEntry(): noteError() remembers it and save() to the attached file reports it. Saving to any
 * other path writes just the list, without entries already trimmed from it.
 */
#include "core/activity_log.h"

#include "core/log_tail.h"
#include "platform/message_box.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QSaveFile>

namespace plx {

namespace {
constexpr char kLineEnd[] = "\r\n";
constexpr qint64 kCopyChunk = qint64{1} << 20;
}  // namespace

ActivityLog::ActivityLog(QObject* parent) : QObject(parent), clock_(&ActivityLog::generalDate) {}

std::string ActivityLog::generalDate() {
    const QLocale locale;
    const QDateTime now = QDateTime::currentDateTime();
    // Long time without the time-zone name, as a general date shows it.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // A long format such as "HH:mm:ss t" becomes "HH:mm:ss" once the blank left over is trimmed.
    timeFormat.remove(QLatin1Char('t'));
    timeFormat = timeFormat.trimmed();
    const QString text = locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                         locale.toString(now.time(), timeFormat);
    return text.toStdString();
}

void ActivityLog::setKeptLimits(std::size_t entries, std::size_t bytes) {
    keptEntries_ = entries;
    keptBytes_ = bytes;
    keepWithinLimits();
}

// bytes_ must equal the summed sizes of lines_, line ends not counted. With a limit of 10 bytes,
// lines of 6, 4 and 5 bytes (15) lose the first and stop at 9.
void ActivityLog::keepWithinLimits() {
    // The newest entry always stays, however long it is.
    while (lines_.size() > 1 && (lines_.size() > keptEntries_ || bytes_ > keptBytes_)) {
        bytes_ -= lines_.front().size();
        lines_.pop_front();
    }
}

void ActivityLog::addEntry(std::string_view text) {
    std::string line = clock_() + ": " + std::string(text);
    // Entry details come from peers: a line break in them would split the line in the
    // file and let a caller forge entries, so it becomes a blank.
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    if (!path_.empty()) appendToFile(line);
    bytes_ += line.size();
    lines_.push_back(std::move(line));
    keepWithinLimits();
    emit added();
}

void ActivityLog::noteError(int number, const QString& description) {
    if (errorNumber_ != 0) return;
    // Zero means "no failure" in errorNumber_, so a failure reported as 0 is stored under another
    // number.
    errorNumber_ = number != 0 ? number : static_cast<int>(QFileDevice::UnspecifiedError);
    errorText_ = description.toStdString();
}

void ActivityLog::appendToFile(const std::string& line) {
    QFile out(QString::fromStdString(path_));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append)) {
        noteError(static_cast<int>(out.error()), out.errorString());
        return;
    }
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(line.size()) + 4);
    // A file ending in "abc" without a line end would otherwise run into the new entry. The flag
    // drops only after a successful write.
    if (needsLineEnd_) bytes += kLineEnd;
    bytes.append(line.data(), static_cast<qsizetype>(line.size()));
    bytes += kLineEnd;
    // flush() hands Qt's buffer to the system now, so that a failure shows here and not unnoticed
    // at closing.
    if (out.write(bytes) != bytes.size() || !out.flush()) {
        noteError(static_cast<int>(out.error()), out.errorString());
        return;
    }
    needsLineEnd_ = false;
}

void ActivityLog::clear() {
    lines_.clear();
    bytes_ = 0;
    if (!path_.empty()) {
        const QFile file(QString::fromStdString(path_));
        // Entries made later lie behind this offset: cleared at 5000 bytes with 300 appended
        // since, the next save keeps those 300.
        clearedAt_ = file.exists() ? file.size() : 0;
    }
    emit changed();
}

void ActivityLog::load(const std::string& file) {
    QFile in(QString::fromStdString(file));
    const bool attach = path_.empty();
    // Attached even if it cannot be opened for reading, so a missing file is created by the first
    // entry.
    if (attach) path_ = file;
    if (!in.open(QIODevice::ReadOnly)) return;
    // Only the end of the file is read: its length costs nothing at start-up.
    const qint64 size = in.size();
    const qint64 window = static_cast<qint64>(keptBytes_);
    const bool whole = size <= window;
    // Otherwise one byte more: the one before the window tells whether its first line is whole.
    const qint64 from = whole ? 0 : size - window - 1;
    QByteArray bytes;
    if (in.seek(from)) bytes = in.read(size - from);
    if (attach) needsLineEnd_ = !bytes.isEmpty() && !bytes.endsWith('\n');
    const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    for (std::string& line : logfile::tailLines(view, whole, keptEntries_)) {
        bytes_ += line.size();
        lines_.push_back(std::move(line));
    }
    keepWithinLimits();
    emit changed();
}

bool ActivityLog::rewriteFrom(qint64 offset) {
    QFile in(QString::fromStdString(path_));
    // QSaveFile writes to a temporary file and replaces the target in commit(), so the same path
    // can be read meanwhile.
    QSaveFile out(QString::fromStdString(path_));
    if (!out.open(QIODevice::WriteOnly)) {
        noteError(static_cast<int>(out.error()), out.errorString());
        return false;
    }
    if (in.open(QIODevice::ReadOnly) && in.seek(offset)) {
        while (!in.atEnd()) {
            const QByteArray chunk = in.read(kCopyChunk);
            if (chunk.isEmpty() || out.write(chunk) != chunk.size()) break;
        }
    }
    if (!out.commit()) {
        noteError(static_cast<int>(out.error()), out.errorString());
        return false;
    }
    return true;
}

bool ActivityLog::save(Prompter& prompter, const std::string& file) {
    bool ok = false;
    if (!path_.empty() && file == path_) {
        ok = errorNumber_ == 0;
        if (ok && clearedAt_) {
            ok = rewriteFrom(*clearedAt_);
            // The offset belongs to the file before the rewrite; kept, it would make the next save
            // cut in the wrong place.
            if (ok) clearedAt_.reset();
        }
    } else {
        QSaveFile out(QString::fromStdString(file));
        ok = out.open(QIODevice::WriteOnly);
        if (ok) {
            for (const std::string& line : lines_) {
                out.write(line.data(), static_cast<qint64>(line.size()));
                out.write(kLineEnd, 2);
            }
            // commit() also fails after an earlier failed write, so the writes above need no check
            // of their own.
            ok = out.commit();
        }
        if (!ok) {
            prompter.ask("Could not save Log File, " + std::to_string(static_cast<int>(out.error())) + " : " +
                             out.errorString().toStdString(),
                         Prompter::Buttons::Ok, Prompter::Icon::Critical);
        }
        return ok;
    }
    if (!ok) {
        prompter.ask("Could not save Log File, " + std::to_string(errorNumber_) + " : " + errorText_,
                     Prompter::Buttons::Ok, Prompter::Icon::Critical);
    }
    return ok;
}

}  // namespace plx
