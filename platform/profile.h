// Private profile files: "[Section]" headers and "Key=Value" lines, matched without regard
// to case; every write replaces the file atomically.
#pragma once

#include <string>

namespace plx::profile {

// Copies the value of key in section (or def when missing) into a buffer of size bytes:
// the result is cut to size - 1 characters. size 0 gives "".
std::string getString(const std::string& section, const std::string& key,
                      const std::string& def, std::size_t size, const std::string& file);

// Replaces the key's line in place, or appends it to its section (creating the section
// at the end of the file); every other line is kept. Returns false when the file
// could not be written.
bool writeString(const std::string& section, const std::string& key, const std::string& value,
                 const std::string& file);

// Where a bare file name such as "plx.ini" lives: $XDG_CONFIG_HOME/parlix/ (default
// ~/.config/parlix/). A name with a directory is used as it is.
std::string resolve(const std::string& file);

}  // namespace plx::profile
