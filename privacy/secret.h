// What the privacy code shares: libsodium's start, the 32-byte key type, and secrets kept in
// memory of their own (guarded, kept out of swap where the system allows, wiped when freed).
#pragma once

#include "wire/upgrade_message.h"

#include <cstddef>
#include <cstdint>

namespace plx::privacy {

using Key32 = wire::Key32;

// Starts libsodium once; false when it cannot work (then nothing here may be used).
bool init();

// 32 secret bytes in sodium_malloc'd memory, wiped by sodium_free when the object goes.
class SecretKey {
public:
    static constexpr std::size_t kSize = 32;

    SecretKey();  // all zero
    SecretKey(const SecretKey& other);
    SecretKey& operator=(const SecretKey& other);
    SecretKey(SecretKey&& other) noexcept;
    SecretKey& operator=(SecretKey&& other) noexcept;
    ~SecretKey();

    unsigned char* data() { return bytes_; }
    const unsigned char* data() const { return bytes_; }

private:
    unsigned char* bytes_ = nullptr;
};

// The two keys of a finished handshake, one for each direction; wiped when they go.
struct SessionKeys {
    Key32 send{};
    Key32 receive{};

    SessionKeys() = default;
    SessionKeys(const SessionKeys&) = default;
    SessionKeys& operator=(const SessionKeys&) = default;
    ~SessionKeys();
};

// Wipes a key held in ordinary memory.
void wipe(Key32& key);

}  // namespace plx::privacy
