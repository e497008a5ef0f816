// The user list and the directory server list filled by the directory client.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plx {

inline constexpr std::size_t kMaxUsers = 1000;
inline constexpr std::size_t kMaxDirectories = 20;

struct UserEntry {
    std::string name, location, address, comment;
};

struct DirectoryEntry {
    std::string host;
    std::int16_t port = 0;
    std::string description;
};

struct DirectoryState {
    std::vector<UserEntry> users;            // entry i is users[i - 1]
    std::vector<DirectoryEntry> directories;
};

}  // namespace plx
