// The identity keys of the peers this profile has had private calls with, pinned on first
// use, in "known_peers" beside plx.ini (readable by its owner alone, replaced whole in one
// step). One peer a line:
//   <key 64 hex> <"verified" or "new"> <peer id, bytes below '!', '%' and DEL as %XX>
// A file that cannot be read, or holds a line that is not like that, is never saved over:
// what it holds is still used for the checks, so a changed key still shows.
#pragma once

#include "privacy/secret.h"

#include <map>
#include <string>
#include <string_view>

namespace plx::privacy {

class PinnedKeys {
public:
    static constexpr const char* kFileName = "known_peers";

    enum class Check { New, Match, Mismatch };

    // The pins in path; a missing file gives none. When the file cannot be read or holds a
    // line it should not, error says why and save() will refuse.
    static PinnedKeys load(const std::string& path, std::string* error);

    // Whom a pin belongs to: the e-mail address lower-cased with blanks around it removed
    // (anyone may log in as "Ann@Example.org " to take Ann's calls), else the address.
    static std::string peerId(std::string_view emailOrAddress);

    // peer is an e-mail address or an address, taken through peerId(). An empty one never
    // matches and is never pinned.
    Check check(const std::string& peer, const Key32& key) const;
    // Pins key for peer (a new key of a pinned peer replaces the old one, not verified).
    void pin(const std::string& peer, const Key32& key);
    // The person compared the codes: key is pinned for peer and marked verified.
    void markVerified(const std::string& peer, const Key32& key);
    bool verified(const std::string& peer, const Key32& key) const;
    // A pin exists: the peer took part in a handshake before.
    bool answeredBefore(const std::string& peer) const;

    // Writes the pins to the file they came from; false, with the reason, when that file
    // could not be read at load or the writing failed.
    bool save(std::string* error);

    const std::string& path() const { return path_; }

private:
    struct Pin {
        Key32 key{};
        bool verified = false;
    };

    std::string path_;
    std::map<std::string, Pin, std::less<>> pins_;
    std::string unreadable_;  // why the file may not be saved over; "" when it may
};

}  // namespace plx::privacy
