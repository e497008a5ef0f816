// Private profile files: "[Section]" headers and "Key=Value" lines, matched without regard
// to case; every save replaces the file atomically.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plx::profile {

// A profile file held in memory: reads answer from it, writes change it, and save replaces
// the file in one atomic step. Writes applied here and saved once give the same bytes as
// the same writes made one by one with writeString.
class Document {
public:
    Document() = default;
    // Reads the file (a bare name lives in the settings directory); a missing file is empty.
    // A file that exists but cannot be read (no permission, a read error, a FIFO or a device
    // in its place) is empty too, said once on stderr, and unreadable().
    explicit Document(const std::string& file);
    // The lines of a file's text, as reading the file would take them.
    static Document fromText(std::string_view text);

    // The value of key in section (or def when missing) cut to size - 1 characters; a
    // character is one UTF-8 sequence or, where the bytes are no UTF-8, one byte. size 0 gives "".
    std::string getString(std::string_view section, std::string_view key, std::string_view def,
                          std::size_t size) const;
    // Replaces the key's line in place, or appends it to its section (creating the section
    // at the end of the file); every other line is kept.
    void writeString(std::string_view section, std::string_view key, std::string_view value);

    // The file's text as save writes it.
    std::string text() const;
    // Replaces the file with text() in one atomic step: a crash, a full disk or a file-size
    // limit leaves the old file or the new one, whole. False when it could not be written,
    // the reason then written to stderr. False at once, and nothing more said, for a file
    // that could not be read: it still holds what this document never saw.
    bool save() const;
    const std::string& path() const { return path_; }
    // True when the file exists but could not be read.
    bool unreadable() const { return unreadable_; }

private:
    std::string path_;
    bool unreadable_ = false;
    std::vector<std::string> lines_;  // without their '\n'; a '\r' before it stays
};

// One read of the file: Document(file).getString(...).
std::string getString(const std::string& section, const std::string& key,
                      const std::string& def, std::size_t size, const std::string& file);

// One write of the file: read, change one key, save. Returns false when the file
// could not be written.
bool writeString(const std::string& section, const std::string& key, const std::string& value,
                 const std::string& file);

// Where a bare file name such as "plx.ini" lives: $XDG_CONFIG_HOME/parlix/ (default
// ~/.config/parlix/). A name with a directory is used as it is.
std::string resolve(const std::string& file);

// Removes what an interrupted save left beside the file: "<name>.XXXXXX" temporaries.
// Returns how many were removed. Call it only while no other copy can be saving.
int removeStaleTemporaries(const std::string& file);

}  // namespace plx::profile
