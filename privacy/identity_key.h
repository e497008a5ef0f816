// The profile's long-term key pair (X25519), kept in "identity.key" beside plx.ini, readable
// by its owner alone. Made at first start; a file that is there but cannot be read or does
// not hold a valid key is never replaced, so a passing fault never costs the user their key.
//   parlix identity key 1
//   secret <64 hex>
//   public <64 hex>
#pragma once

#include "privacy/secret.h"

#include <optional>
#include <string>

namespace plx::privacy {

class IdentityKey {
public:
    static constexpr const char* kFileName = "identity.key";

    // The key in path, or a new one written there when there is no file. Nothing, with the
    // reason in error, when the file cannot be read, holds no valid key, or cannot be made;
    // the caller then goes on with ephemeralForThisRun() and pins nothing. A key file that
    // group or others may read is still used, with a warning on stderr, and made 0600 when
    // it is ours.
    static std::optional<IdentityKey> loadOrCreate(const std::string& path, std::string* error);
    // A key pair of this run only, never stored.
    static IdentityKey ephemeralForThisRun();

    const Key32& publicKey() const { return public_; }
    const SecretKey& secretKey() const { return secret_; }

private:
    IdentityKey() = default;

    SecretKey secret_;
    Key32 public_{};
};

}  // namespace plx::privacy
