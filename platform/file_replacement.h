// A file replaced whole in one step: the new text goes to a temporary file beside it
// ("<name>.XXXXXX"), is flushed to the disk and renamed over the old one. Every step is
// checked, a short write on a full disk too, and any failure keeps the old file as it was.
#pragma once

#include "platform/regular_file.h"

#include <string>
#include <string_view>

namespace plx::files {

// Who may read the new file: Inherit keeps the old file's permissions (the umask's for a new
// one); Private makes it the owner's alone (0600), whatever the old file allowed.
enum class Permissions { Inherit, Private };

class FileReplacement {
public:
    // Starts the temporary file beside path (beside a link's target: the link stays). A
    // path that holds something other than a regular file is refused.
    explicit FileReplacement(const std::string& path, Permissions permissions = Permissions::Inherit);
    // Removes the temporary file unless commit() put it in place.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Appends to the new text; after a failure nothing more is written.
    bool write(std::string_view bytes);
    // Flushes, closes and renames the temporary file over the old one. False when this or
    // any earlier step failed: then the old file is untouched and the temporary one gone.
    bool commit();

    const FileError& error() const { return error_; }

private:
    void discard();

    std::string target_;
    std::string temporary_;
    Descriptor fd_;
    FileError error_;
};

// Replaces path with bytes in one step; the error, or a false one when it worked.
FileError replaceWhole(const std::string& path, std::string_view bytes,
                       Permissions permissions = Permissions::Inherit);

// Creates path, readable by its owner alone, holding bytes: written beside it and linked
// into place in one step, so no one ever sees half of it. Never replaces anything: when path
// exists (or appears meanwhile) the error is Open with EEXIST and the file stays as it is.
FileError createWhole(const std::string& path, std::string_view bytes);

}  // namespace plx::files
