// How directory server instances share their users through Redis. No Qt.
//
//   plx:instances         set of the instances taking part
//   plx:users:<instance>  hash: connection number -> user text; the key has a time-to-live
//                         its instance keeps renewing
//   plx:events            channel; each event is a kind character, the instance, and for
//                         one user its connection number and text on lines of their own:
//       "*<instance>"                  published all its users anew: read its hash again
//       "+<instance>\n<id>\n<user>"    one user logged in or changed
//       "-<instance>\n<id>"            one user left
//       "!<instance>"                  stopped: drop all its users
//   <id>    1 to 9 decimal digits
//   <user>  "<stamp>|<listed 0 or 1>|" then name, e-mail, location, comment and address,
//           each as "<byte count>:<bytes>", so any byte a client sent survives
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plx::wire {

inline constexpr std::string_view kInstancesKey = "plx:instances";
inline constexpr std::string_view kEventsChannel = "plx:events";
inline constexpr std::string_view kUsersKeyPrefix = "plx:users:";

inline constexpr std::size_t kMaxUserField = 200;  // per name, e-mail, location, comment

struct SharedUser {
    std::string name, email, location, comment, address;
    bool listed = false;
    std::int64_t stamp = 0;  // time of log-in in microseconds; orders the list
};

std::string encodeUser(const SharedUser& u);
bool decodeUser(std::string_view text, SharedUser& u);  // false when the text is not one

// A connection number as the hash and the events write it.
std::optional<int> readUserId(std::string_view text);

inline constexpr char kPublishedEvent = '*';
inline constexpr char kUserPutEvent = '+';
inline constexpr char kUserRemovedEvent = '-';
inline constexpr char kStoppedEvent = '!';

std::string publishedEvent(std::string_view instance);
std::string userPutEvent(std::string_view instance, int id, std::string_view userText);
std::string userRemovedEvent(std::string_view instance, int id);
std::string stoppedEvent(std::string_view instance);

struct SharedEvent {
    char kind = 0;
    std::string_view instance;            // up to the first line break
    std::optional<int> id;                // when a valid number follows
    std::optional<std::string_view> user; // all after the second line break
};

// Nothing for a text under two characters; an unknown kind is the caller's to ignore.
std::optional<SharedEvent> readSharedEvent(std::string_view payload);

}  // namespace plx::wire
