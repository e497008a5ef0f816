#include "privacy/identity_key.h"

#include "platform/file_replacement.h"
#include "platform/regular_file.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace plx::privacy {

namespace {

constexpr std::string_view kFirstLine = "parlix identity key 1\n";
constexpr std::string_view kSecretTag = "secret ";
constexpr std::string_view kPublicTag = "public ";
// Longer than any valid file: reading stops there, so a huge file costs nothing.
constexpr std::size_t kReadLimit = 4096;

// A string that holds secret text and is wiped before it goes.
struct WipedText {
    std::string text;
    ~WipedText() {
        if (!text.empty()) sodium_memzero(text.data(), text.size());
    }
};

bool readBounded(int fd, std::string& out, files::FileError& error) {
    char buffer[512];
    while (out.size() <= kReadLimit) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = {files::FileError::Step::Read, errno};
            sodium_memzero(buffer, sizeof buffer);
            return false;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    sodium_memzero(buffer, sizeof buffer);
    return true;
}

bool readHexLine(std::string_view& text, std::string_view tag, unsigned char* out) {
    if (text.substr(0, tag.size()) != tag) return false;
    text.remove_prefix(tag.size());
    const std::size_t hexLength = 2 * SecretKey::kSize;
    if (text.size() < hexLength + 1 || text[hexLength] != '\n') return false;
    std::size_t written = 0;
    if (sodium_hex2bin(out, SecretKey::kSize, text.data(), hexLength, nullptr, &written, nullptr) != 0 ||
        written != SecretKey::kSize)
        return false;
    text.remove_prefix(hexLength + 1);
    return true;
}

// A key that group or others could read may have been read: the user is told, and a file of
// ours is closed to them. The key itself stays, or every pin others hold of it would break.
void closeToOthers(int fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || (st.st_mode & 077) == 0) return;
    const unsigned mode = static_cast<unsigned>(st.st_mode & 07777);
    std::string outcome;
    if (st.st_uid != ::geteuid())
        outcome = "it belongs to another user and was left so";
    else if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
        outcome = std::string("it could not be made private: ") + std::strerror(errno);
    else
        outcome = "it is now readable by you alone";
    std::fprintf(stderr,
                 "parlix20: identity key: %s could be read by others (mode %04o), so others may have read the "
                 "key; %s\n",
                 path.c_str(), mode, outcome.c_str());
}

bool isZero(const unsigned char* bytes) { return sodium_is_zero(bytes, SecretKey::kSize) == 1; }

void appendHex(WipedText& out, const unsigned char* bytes) {
    char hex[2 * SecretKey::kSize + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, SecretKey::kSize);
    out.text.append(hex, 2 * SecretKey::kSize);
    sodium_memzero(hex, sizeof hex);
}

}  // namespace

IdentityKey IdentityKey::ephemeralForThisRun() {
    IdentityKey key;
    do {
        randombytes_buf(key.secret_.data(), SecretKey::kSize);
    } while (crypto_scalarmult_base(key.public_.data(), key.secret_.data()) != 0);
    return key;
}

std::optional<IdentityKey> IdentityKey::loadOrCreate(const std::string& path, std::string* error) {
    const auto fail = [&](const std::string& why) -> std::optional<IdentityKey> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (!init()) return fail("the cryptography library could not start");
    files::FileError fileError;
    files::Descriptor fd = files::openRegularForReading(path, fileError);
    if (!fd && fileError.step == files::FileError::Step::Open && fileError.number == ENOENT) {
        IdentityKey made = ephemeralForThisRun();
        WipedText text;
        text.text.reserve(256);
        text.text += kFirstLine;
        text.text += kSecretTag;
        appendHex(text, made.secret_.data());
        text.text += '\n';
        text.text += kPublicTag;
        appendHex(text, made.public_.data());
        text.text += '\n';
        const files::FileError created = files::createWhole(path, text.text);
        if (!created) return made;
        // Another copy made it meanwhile: its key is the one to use.
        if (created.step != files::FileError::Step::Open || created.number != EEXIST)
            return fail(path + " could not be written: " + created.description());
        fd = files::openRegularForReading(path, fileError);
    }
    if (!fd) return fail(path + " could not be read: " + fileError.description());
    WipedText text;
    text.text.reserve(kReadLimit + 512);  // no copy of the secret left behind by a reallocation
    if (!readBounded(fd.get(), text.text, fileError)) return fail(path + " could not be read: " + fileError.description());

    IdentityKey key;
    Key32 stated{};
    std::string_view rest = text.text;
    const bool parsed = rest.substr(0, kFirstLine.size()) == kFirstLine &&
                        (rest.remove_prefix(kFirstLine.size()), readHexLine(rest, kSecretTag, key.secret_.data())) &&
                        readHexLine(rest, kPublicTag, stated.data()) && rest.empty();
    // The public key must follow from the secret one: a flipped bit in either shows.
    if (!parsed || isZero(key.secret_.data()) || crypto_scalarmult_base(key.public_.data(), key.secret_.data()) != 0 ||
        key.public_ != stated)
        return fail(path + " does not hold a valid identity key; it is left as it is");
    closeToOthers(fd.get(), path);
    return key;
}

}  // namespace plx::privacy
