// The activity log: dated lines kept in "plx.log" in the current directory.
#pragma once

#include <QObject>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plx {

class Prompter;

namespace logtext {
// Entry texts; the writer appends the details.
inline constexpr const char* kPowerUp = "Parlix Power Up";
inline constexpr const char* kPowerDown = "Parlix Power Down";
inline constexpr const char* kPlacedCall = "Placed call to ";
inline constexpr const char* kReceivedCall = "Received Call from ";
inline constexpr const char* kAutoDeclined = "Auto-Declined call from: ";
inline constexpr const char* kSentBusy = "Sent busy to :";
inline constexpr const char* kNotAccepted = "Call Not Accepted from ";
inline constexpr const char* kUserAt = "User at ";
inline constexpr const char* kBusySuffix = " busy.";
inline constexpr const char* kDisconnected = "Disconnected from ";
inline constexpr const char* kCallAccepted = "Call Accepted from ";
inline constexpr const char* kVersion1User = "Parlix v1.0 User:";
}  // namespace logtext

inline constexpr const char* kLogFile = "plx.log";

class ActivityLog : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::string()>;  // general date text of "now"
    explicit ActivityLog(QObject* parent = nullptr);

    // Appends "<general date>: <text>".
    void addEntry(std::string_view text);
    const std::vector<std::string>& lines() const { return lines_; }
    void clear();

    // Appends the lines of the file unchanged; a missing or unreadable file adds nothing.
    void load(const std::string& file = kLogFile);
    // Rewrites the file with the list (CR LF line ends), atomically. On failure shows
    // "Could not save Log File, <n> : <description>" and returns false.
    bool save(Prompter& prompter, const std::string& file = kLogFile) const;

    // The platform's general date text: short date, a blank, long time, of the locale.
    static std::string generalDate();
    void setClock(Clock clock) { clock_ = std::move(clock); }

signals:
    void changed();

private:
    std::vector<std::string> lines_;
    Clock clock_;
};

}  // namespace plx
