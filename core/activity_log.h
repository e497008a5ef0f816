// The activity log: dated lines kept in "plx.log" in the current directory.
#pragma once

#include <QObject>

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plx {

class Prompter;

namespace files {
struct FileError;
}

namespace logtext {
// Entry texts; the writer appends the details.
inline constexpr const char* kPowerUp = "Parlix Power Up";
inline constexpr const char* kPowerDown = "Parlix Power Down";
inline constexpr const char* kPlacedCall = "Placed call to ";
inline constexpr const char* kReceivedCall = "Received Call from ";
inline constexpr const char* kAutoDeclined = "Auto-Declined call from: ";
inline constexpr const char* kSentBusy = "Sent busy to :";
inline constexpr const char* kMissedCall = "Missed call from ";
inline constexpr const char* kNotAccepted = "Call Not Accepted from ";
inline constexpr const char* kUserAt = "User at ";
inline constexpr const char* kBusySuffix = " busy.";
inline constexpr const char* kDisconnected = "Disconnected from ";
inline constexpr const char* kCallAccepted = "Call Accepted from ";
inline constexpr const char* kVersion1User = "Parlix v1.0 User:";
}  // namespace logtext

inline constexpr const char* kLogFile = "plx.log";

// The log is plx.log itself: once load() has attached the file, every entry is appended to
// it as it is made, so adding one costs the same whatever the file's length. Only the
// latest entries are kept in memory (and shown); older ones stay in the file.
class ActivityLog : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::string()>;  // general date text of "now"
    // What stays in memory: the latest entries, at most this many and this many bytes.
    static constexpr std::size_t kKeptEntries = 10000;
    static constexpr std::size_t kKeptBytes = std::size_t{4} << 20;

    explicit ActivityLog(QObject* parent = nullptr);

    // Appends "<general date>: <text>".
    void addEntry(std::string_view text);
    // The latest entries, oldest first.
    const std::deque<std::string>& lines() const { return lines_; }
    // Empties the list; an attached file keeps its lines until the next save, which then
    // leaves only the entries made after the clear.
    void clear();

    // Appends the file's last lines (within the limits) unchanged and attaches the file
    // when none is attached yet; a missing or unreadable file adds nothing. Entries are then
    // appended with the line end the file uses (CR LF for a new file). Something that is not
    // a regular file (a FIFO, a device) is refused at once and never written: the save reports it.
    void load(const std::string& file = kLogFile);
    // The attached file: settles a clear (the file keeps only what came after it).
    // Another file: written with the list (CR LF line ends), atomically. On failure, also
    // of an earlier append, shows "Could not save Log File, <n> : <description>" and
    // returns false.
    bool save(Prompter& prompter, const std::string& file = kLogFile);

    // The platform's general date text: short date, a blank, long time, of the locale.
    static std::string generalDate();
    void setClock(Clock clock) { clock_ = std::move(clock); }
    // Smaller memory limits, for tests.
    void setKeptLimits(std::size_t entries, std::size_t bytes);

signals:
    // The list was replaced (loaded, cleared).
    void changed();
    // One entry was added at the end; the oldest ones may have left the list.
    void added();

private:
    void keepWithinLimits();
    void appendToFile(const std::string& line);
    bool rewriteFrom(qint64 offset);
    void noteError(int number, const QString& description);
    void noteError(const files::FileError& error);

    std::deque<std::string> lines_;
    std::size_t bytes_ = 0;
    std::size_t keptEntries_ = kKeptEntries;
    std::size_t keptBytes_ = kKeptBytes;
    Clock clock_;
    std::string path_;              // the attached file, "" when none
    bool needsLineEnd_ = false;     // the file's last line lacks its line end
    std::string lineEnd_ = "\r\n";  // the file's own: an older file of bare line feeds keeps them
    std::optional<qint64> clearedAt_;  // file length at the last clear, until saved
    int errorNumber_ = 0;           // the first failure of a write, 0 when none
    std::string errorText_;
};

}  // namespace plx
