// plx.log as any file may hold it: the loader takes exactly the last whole lines that a
// plain line-by-line reading of the whole file would give, within its limits, and the next
// entry is appended on a line of its own without changing a byte before it, ended as the
// last line that has a line end within the part read (CR LF when none tells).
#include "core/activity_log.h"
#include "core/log_tail.h"

#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Every line of the whole file with its start, read the plain way.
struct Line {
    std::size_t start;
    std::string text;
};
std::vector<Line> allLines(const std::string& bytes) {
    std::vector<Line> out;
    std::size_t start = 0;
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text += bytes[i];
        if (bytes[i] == '\n' || i + 1 == bytes.size()) {
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            out.push_back({start, text});
            text.clear();
            start = i + 1;
        }
    }
    return out;
}

const std::string& scratchFile() {
    static const std::string path = "/tmp/plx_log_fuzz_" + std::to_string(::getpid()) + ".log";
    return path;
}

}  // namespace

// Input: the number of lines kept, the number of bytes read from the end, then the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t maxLines = 1 + data[0] % 64;
    const std::size_t window = 1 + data[1];
    const std::string file(reinterpret_cast<const char*>(data + 2), size - 2);

    std::vector<std::string> expected;
    const std::size_t keptFrom = file.size() > window ? file.size() - window : 0;
    for (const Line& l : allLines(file))
        if (l.start >= keptFrom) expected.push_back(l.text);
    if (expected.size() > maxLines) expected.erase(expected.begin(), expected.end() - static_cast<long>(maxLines));

    {
        QFile out(QString::fromStdString(scratchFile()));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        out.write(file.data(), static_cast<qint64>(file.size()));
    }
    plx::ActivityLog log;
    log.setClock([] { return std::string("D"); });
    log.setKeptLimits(maxLines, window);
    log.load(scratchFile());
    const std::vector<std::string> got(log.lines().begin(), log.lines().end());
    if (got != expected) std::abort();

    log.addEntry("x");
    QFile in(QString::fromStdString(scratchFile()));
    if (!in.open(QIODevice::ReadOnly)) std::abort();
    const QByteArray after = in.readAll();
    // The part read is the window and the byte before it; that byte alone cannot tell CR LF.
    const std::size_t readFrom = file.size() > window ? file.size() - window - 1 : 0;
    const std::size_t nl = file.rfind('\n');
    const bool bareLf = nl != std::string::npos && nl >= readFrom && (nl > readFrom || readFrom == 0) &&
                        (nl == 0 || file[nl - 1] != '\r');
    const std::string end = bareLf ? "\n" : "\r\n";
    std::string want = file;
    if (!file.empty() && file.back() != '\n') want += end;
    want += "D: x" + end;
    if (after.toStdString() != want) std::abort();
    if (log.lines().back() != "D: x") std::abort();
    return 0;
}
