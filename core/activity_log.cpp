#include "core/activity_log.h"
#include "platform/log_categories.h"

#include "core/log_tail.h"
#include "platform/file_replacement.h"
#include "platform/message_box.h"
#include "platform/regular_file.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plx {

namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr std::size_t kCopyChunk = std::size_t{1} << 20;

// The numbers the message gives, those of the platform's file errors.
int errorNumber(const files::FileError& e) {
    using Step = files::FileError::Step;
    switch (e.step) {
    case Step::None: return QFileDevice::NoError;
    case Step::Open:
    case Step::NotRegular: return QFileDevice::OpenError;
    case Step::Read: return QFileDevice::ReadError;
    case Step::Write:
    case Step::Sync: return e.number == ENOSPC ? QFileDevice::ResourceError : QFileDevice::WriteError;
    case Step::Rename: return QFileDevice::RenameError;
    }
    return QFileDevice::UnspecifiedError;
}

// The line end of the last line that has one in bytes: an older file of bare line feeds
// keeps them. bytes[0] may be the byte before the part read. CR LF when nothing tells.
std::string lineEndOf(std::string_view bytes, bool startsFile) {
    const std::size_t nl = bytes.rfind('\n');
    if (nl == std::string_view::npos || (nl == 0 && !startsFile)) return kLineEnd;
    return nl > 0 && bytes[nl - 1] == '\r' ? kLineEnd : "\n";
}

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

void ActivityLog::noteError(const files::FileError& error) {
    noteError(errorNumber(error), QString::fromStdString(error.description()));
}

void ActivityLog::appendToFile(const std::string& line) {
    files::FileError error;
    const files::Descriptor out = files::openRegularForAppending(path_, error);
    if (!out) {
        noteError(error);
        return;
    }
    std::string bytes;
    bytes.reserve(line.size() + 4);
    if (needsLineEnd_) bytes += lineEnd_;
    bytes += line;
    bytes += lineEnd_;
    if (!files::writeAll(out.get(), bytes.data(), bytes.size(), error)) {
        noteError(error);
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
    const bool attach = path_.empty();
    if (attach) path_ = file;
    files::FileError error;
    const files::Descriptor in = files::openRegularForReading(file, error);
    if (error.step == files::FileError::Step::NotRegular) {
        // A FIFO would hold start-up for good: neither read nor written, and the save says so.
        qCWarning(plxCall, "parlix: %s is not a regular file: the log is not kept in it", file.c_str());
        if (attach) noteError(error);
        return;
    }
    struct stat st {};
    if (!in || ::fstat(in.get(), &st) != 0) return;
    // Only the end of the file is read: its length costs nothing at start-up.
    const off_t size = st.st_size;
    const off_t window = static_cast<off_t>(keptBytes_);
    const bool whole = size <= window;
    // Otherwise one byte more: the one before the window tells whether its first line is whole.
    const off_t from = whole ? 0 : size - window - 1;
    std::string bytes;
    if (::lseek(in.get(), from, SEEK_SET) == from) files::readAll(in.get(), bytes, error);
    if (attach) {
        needsLineEnd_ = !bytes.empty() && bytes.back() != '\n';
        lineEnd_ = lineEndOf(bytes, from == 0);
    }
    const std::string_view view(bytes);
    for (std::string& line : logfile::tailLines(view, whole, keptEntries_)) {
        bytes_ += line.size();
        lines_.push_back(std::move(line));
    }
    keepWithinLimits();
    emit changed();
}

bool ActivityLog::rewriteFrom(qint64 offset) {
    files::FileError error;
    const files::Descriptor in = files::openRegularForReading(path_, error);
    // A file that is gone holds nothing after the clear; any other failure keeps it as it is.
    if (!in && !(error.step == files::FileError::Step::Open && error.number == ENOENT)) {
        noteError(error);
        return false;
    }
    files::FileReplacement out(path_);
    if (in && ::lseek(in.get(), static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset)) {
        std::vector<char> chunk(kCopyChunk);
        for (;;) {
            const ssize_t n = ::read(in.get(), chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                noteError(files::FileError{files::FileError::Step::Read, errno});
                return false;
            }
            if (n == 0 || !out.write(std::string_view(chunk.data(), static_cast<std::size_t>(n)))) break;
        }
    }
    if (!out.commit()) {
        noteError(out.error());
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
            if (ok) clearedAt_.reset();
        }
    } else {
        files::FileReplacement out(file);
        for (const std::string& line : lines_) {
            if (!out.write(line) || !out.write(kLineEnd)) break;
        }
        ok = out.commit();
        if (!ok) {
            prompter.ask("Could not save Log File, " + std::to_string(errorNumber(out.error())) + " : " +
                             out.error().description(),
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
