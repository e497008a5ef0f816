// The two files of private calls read from any bytes: the identity key file is never
// changed and gives a key only when it holds exactly one; the pinned keys file is either
// read whole (then saving it twice gives the same text) or never saved over.
// Input: the first byte picks the file, the rest is its text.
#include "privacy/identity_key.h"
#include "privacy/pinned_keys.h"

#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

// A folder of this run's own, as a plain array: it outlives every static string, so the
// clean-up at exit can still name it.
char folderName[] = "/tmp/plx_privacy_files_XXXXXX";

void removeFolder() {
    for (const char* file : {"/identity.key", "/known_peers"}) ::unlink((std::string(folderName) + file).c_str());
    ::rmdir(folderName);
}

std::string folder() {
    static const bool made = [] {
        if (!::mkdtemp(folderName)) std::abort();
        std::atexit(removeFolder);  // nothing is left in /tmp after a run that ends normally
        return true;
    }();
    (void)made;
    return folderName;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) std::abort();
}

std::string hex(const unsigned char* bytes) {
    char text[65];
    sodium_bin2hex(text, sizeof text, bytes, 32);
    return text;
}

std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        const std::string path = folder() + "/identity.key";
        writeFile(path, text);
        std::string error;
        const auto key = plx::privacy::IdentityKey::loadOrCreate(path, &error);
        if (readFile(path) != text) std::abort();
        if (key.has_value() == !error.empty()) std::abort();
        if (key) {
            const std::string canonical = "parlix identity key 1\nsecret " + hex(key->secretKey().data()) + "\npublic " +
                                          hex(key->publicKey().data()) + "\n";
            if (lowered(std::string(text)) != canonical) std::abort();
        }
        return 0;
    }
    const std::string path = folder() + "/known_peers";
    writeFile(path, text);
    std::string error;
    plx::privacy::PinnedKeys keys = plx::privacy::PinnedKeys::load(path, &error);
    if (!error.empty()) {
        if (keys.save(nullptr) || readFile(path) != text) std::abort();
        return 0;
    }
    if (!keys.save(&error)) std::abort();
    const std::string once = readFile(path);
    plx::privacy::PinnedKeys again = plx::privacy::PinnedKeys::load(path, &error);
    if (!error.empty() || !again.save(&error) || readFile(path) != once) std::abort();
    return 0;
}
