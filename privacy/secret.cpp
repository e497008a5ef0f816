#include "privacy/secret.h"

#include <sodium.h>

#include <cstring>
#include <new>
#include <utility>

namespace plx::privacy {

namespace {

unsigned char* allocate() {
    if (!init()) throw std::bad_alloc();
    void* p = sodium_malloc(SecretKey::kSize);
    if (!p) throw std::bad_alloc();
    std::memset(p, 0, SecretKey::kSize);
    return static_cast<unsigned char*>(p);
}

}  // namespace

bool init() {
    static const bool ok = sodium_init() >= 0;
    return ok;
}

SecretKey::SecretKey() : bytes_(allocate()) {}

SecretKey::SecretKey(const SecretKey& other) : bytes_(allocate()) {
    if (other.bytes_) std::memcpy(bytes_, other.bytes_, kSize);
}

SecretKey& SecretKey::operator=(const SecretKey& other) {
    if (this != &other) {
        if (!bytes_) bytes_ = allocate();
        if (other.bytes_)
            std::memcpy(bytes_, other.bytes_, kSize);
        else
            sodium_memzero(bytes_, kSize);
    }
    return *this;
}

SecretKey::SecretKey(SecretKey&& other) noexcept : bytes_(std::exchange(other.bytes_, nullptr)) {}

SecretKey& SecretKey::operator=(SecretKey&& other) noexcept {
    if (this != &other) {
        if (bytes_) sodium_free(bytes_);
        bytes_ = std::exchange(other.bytes_, nullptr);
    }
    return *this;
}

SecretKey::~SecretKey() {
    if (bytes_) sodium_free(bytes_);
}

SessionKeys::~SessionKeys() {
    sodium_memzero(send.data(), send.size());
    sodium_memzero(receive.data(), receive.size());
}

void wipe(Key32& key) { sodium_memzero(key.data(), key.size()); }

}  // namespace plx::privacy
