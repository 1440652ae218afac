/*
 * Seals short secrets with AES-256-GCM under a 32-byte key kept in a per-user key file, and stores
 * each one as the marker plus the Base64 of nonce, cipher text and tag. Protect and Unprotect both
 * go through LoadKey, which keeps nothing between calls. LoadKey opens and checks the key file
 * with ReadKey, and for Protect alone it makes a missing file with CreateKey and reads it back.
 * DefaultKeyFile picks the path when the constructor gets none, and MakeFolders and FolderOf
 * prepare its folder. The Base64 pair wraps the OpenSSL block codec with strict length and
 * alphabet checks.
 */
#include "platform/secret_store.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/safe_file.h"
#include "platform/trace.h"

namespace raidmon::platform {
namespace {

// IsProtected looks for this prefix, Protect puts it in front of the Base64 text, and Unprotect
// strips it before decoding.
constexpr std::string_view kMarker = "aesgcm1:";
// AES-256 key length; ReadKey refuses a key file of any other size.
constexpr std::size_t kKeySize = 32;
// GCM nonce length; a fresh random nonce leads each sealed blob.
constexpr std::size_t kNonceSize = 12;
// The tag ends each blob; with the nonce, 28 bytes is the smallest blob Unprotect accepts, which
// seals an empty secret.
constexpr std::size_t kTagSize = 16;
// Binds every sealed value to this use, so a blob made for anything else never opens here.
constexpr std::string_view kAssociatedData = "raidmon secret v1";

using Key = std::array<unsigned char, kKeySize>;

// Deleter that lets CipherPtr free the OpenSSL context on every return path, including the early
// exits from the chained init and update checks.
struct CipherFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// Closes a descriptor when it leaves scope.
class FileDescriptor {
public:
    // Takes the result of open or mkostemp as it is, so a failed call's -1 is held and simply
    // never closed.
    explicit FileDescriptor(int fd) : m_Fd(fd) {}
    ~FileDescriptor() {
        if (m_Fd >= 0) {
            ::close(m_Fd);
        }
    }
    // Copying is deleted so that one descriptor is never closed twice.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_Fd; }

private:
    int m_Fd;
};

// Views the text's bytes as the unsigned char pointer the OpenSSL calls take, without copying.
const unsigned char* Bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// Tries $RAIDMON_KEY_FILE first when it is non-empty, used as given, then $XDG_CONFIG_HOME, then
// HOME, then the password entry of the effective user. An empty result, when no home is found,
// makes LoadKey fail.
std::string DefaultKeyFile() {
    if (const char* env = std::getenv("RAIDMON_KEY_FILE"); env != nullptr && *env != '\0') {
        return env;
    }
    // A relative XDG_CONFIG_HOME is skipped, and the home folder is used instead.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
        return std::string(xdg) + "/raidmon/secret.key";
    }
    std::string home;
    if (const char* env = std::getenv("HOME"); env != nullptr && *env != '\0') {
        home = env;
    } else if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_dir) {
        home = pw->pw_dir;
    }
    if (home.empty()) {
        return {};
    }
    return home + "/.config/raidmon/secret.key";
}

// Creates every missing folder of `dir`; the ones made here get mode 0700.
bool MakeFolders(const std::string& dir) {
    if (dir.empty()) {
        return true;
    }
    struct stat st {};
    // An existing path counts as made only if it is a folder; a file in the way fails.
    if (::stat(dir.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode);
    }
    const auto slash = dir.find_last_of('/');
    // Parents are made first, and slash > 0 stops the recursion at the root. For "/a/b", mkdir
    // makes "/a" before "/a/b"; a relative "x/y" recurses to "x".
    if (slash != std::string::npos && slash > 0 && !MakeFolders(dir.substr(0, slash))) {
        return false;
    }
    // EEXIST is accepted because another process may make the same folder between the stat and the
    // mkdir.
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// Gives the folder part of a path: "key" gives ".", "/key" gives "/", "/a/key" gives "/a".
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Loops because write may take fewer bytes than asked. An interrupted call is retried; any other
// error fails the whole write.
bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Missing is the only result that lets LoadKey create a key. Refused covers every other failure,
// so LoadKey leaves such a file as it is.
enum class ReadResult { Ok, Missing, Refused };

// Reads the key, refusing a file that is not the user's own private regular file.
ReadResult ReadKey(const std::string& path, Key& key) {
    // With O_NOFOLLOW, opening a symbolic link fails. That ends as Refused, not Missing, because
    // errno is not ENOENT.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.Get() < 0) {
        if (errno == ENOENT) {
            return ReadResult::Missing;
        }
        Trace("SecretStore==> cannot open key file %s: %s", path.c_str(), std::strerror(errno));
        return ReadResult::Refused;
    }
    struct stat st {};
    // fstat on the open descriptor checks the file actually opened, not whatever the name may
    // point to later.
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        Trace("SecretStore==> key file %s is not a regular file; refusing it", path.c_str());
        return ReadResult::Refused;
    }
    // Root may use the key of the user whose folder holds it (the service's state folder): that
    // user could replace the file anyway, and the key must stay that user's for the service.
    if (st.st_uid != ::geteuid() && !(::geteuid() == 0 && IsFolderOwnerOf(st.st_uid, path))) {
        Trace("SecretStore==> key file %s belongs to another user; refusing it", path.c_str());
        return ReadResult::Refused;
    }
    // Any group or other permission bit refuses the file: mode 0640 fails, while 0600 and 0400
    // pass.
    if ((st.st_mode & 077) != 0) {
        Trace("SecretStore==> key file %s is accessible by others (mode %03o); refusing it",
              path.c_str(), static_cast<unsigned>(st.st_mode & 0777));
        return ReadResult::Refused;
    }
    // The file must hold exactly 32 bytes; a truncated or padded key file is refused before any
    // read.
    if (st.st_size != static_cast<off_t>(kKeySize)) {
        Trace("SecretStore==> key file %s has the wrong size; refusing it", path.c_str());
        return ReadResult::Refused;
    }
    std::size_t got = 0;
    // Reads until the whole key is in. A zero-byte read or an error other than EINTR refuses the
    // file.
    while (got < key.size()) {
        const ssize_t n = ::read(fd.Get(), key.data() + got, key.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            Trace("SecretStore==> cannot read key file %s", path.c_str());
            return ReadResult::Refused;
        }
        got += static_cast<std::size_t>(n);
    }
    return ReadResult::Ok;
}

// Makes a new random key file.  The key is written to a private temporary file first and then
// linked under its name, which fails if the name exists: a reader never sees a partial key, and
// two processes starting together end up using the same key.
bool CreateKey(const std::string& path) {
    // The folder must exist before mkostemp can make the temporary file in it.
    const std::string dir = FolderOf(path);
    if (!MakeFolders(dir)) {
        Trace("SecretStore==> cannot create folder %s: %s", dir.c_str(), std::strerror(errno));
        return false;
    }
    Key key{};
    // The key comes from OpenSSL's random generator; a failure stops before any file is made.
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
        Trace("SecretStore==> no random bytes for a new key");
        return false;
    }
    // mkostemp replaces the six X's with a unique suffix. The temporary file sits in the key's own
    // folder, so the later link stays within one file system.
    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    FileDescriptor fd(::mkostemp(name.data(), O_CLOEXEC));
    if (fd.Get() < 0) {
        Trace("SecretStore==> cannot create key file %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    // Keeps the name mkostemp actually chose, for the link and unlink below.
    temp = name.data();
    // Made by root in the service's folder, the key is the service's own: it refuses a key of
    // anyone else.
    std::string why;
    // On failure the temporary file is removed and no key is made; why carries the reason for the
    // trace.
    if (!AdoptFolderOwner(fd.Get(), path, &why)) {
        Trace("SecretStore==> cannot create key file %s: %s", path.c_str(), why.c_str());
        ::unlink(temp.c_str());
        return false;
    }
    // Each step runs only if the one before it succeeded; fsync puts the key on disk before it
    // becomes visible under its name.
    const bool written = ::fchmod(fd.Get(), 0600) == 0 &&
                         WriteAll(fd.Get(), key.data(), key.size()) && ::fsync(fd.Get()) == 0;
    // Unlike rename, link fails with EEXIST rather than replace a key another process has already
    // linked.
    const bool linked = written && ::link(temp.c_str(), path.c_str()) == 0;
    // errno is saved before the unlink that follows can change it; when written is false it holds
    // the error of fchmod, write or fsync. The temporary name is removed in every case, and after
    // a link the key lives on under path.
    const int linkError = errno;
    ::unlink(temp.c_str());
    if (linked) {
        Trace("SecretStore==> created key file %s", path.c_str());
        return true;
    }
    // Losing the race still counts as success: LoadKey reads path again and gets the winning
    // process's key.
    if (written && linkError == EEXIST) {
        return true; // another process made it first; use that one
    }
    Trace("SecretStore==> cannot create key file %s: %s", path.c_str(), std::strerror(linkError));
    return false;
}

// Gives the key only when ReadKey returns Ok; create decides whether a missing file may be made.
std::optional<Key> LoadKey(const std::string& path, bool create) {
    if (path.empty()) {
        Trace("SecretStore==> no place for the key file (HOME unset)");
        return std::nullopt;
    }
    Key key{};
    ReadResult result = ReadKey(path, key);
    // The new file goes through the same checks on the second read, so the key returned is
    // whatever is on disk, possibly another process's.
    if (result == ReadResult::Missing && create && CreateKey(path)) {
        result = ReadKey(path, key);
    }
    if (result != ReadResult::Ok) {
        return std::nullopt;
    }
    return key;
}

} // namespace

// An empty argument selects DefaultKeyFile, resolved once here; the result may itself be empty.
SecretStore::SecretStore(std::string keyFile)
    : m_KeyFile(keyFile.empty() ? DefaultKeyFile() : std::move(keyFile)) {}

bool SecretStore::IsProtected(std::string_view stored) {
    // substr clamps to the string's length, so a value shorter than the marker simply compares
    // unequal.
    return stored.substr(0, kMarker.size()) == kMarker;
}

std::optional<std::string> SecretStore::Protect(std::string_view plain) const {
    // create is true, so the first Protect makes the key file.
    const std::optional<Key> key = LoadKey(m_KeyFile, true);
    if (!key) {
        return std::nullopt;
    }
    // Layout is nonce | cipher text | tag, and GCM cipher text is as long as the plain text. So 5
    // plain bytes make 12 + 5 + 16 = 33 bytes, 44 Base64 characters, and 52 with the marker.
    std::string sealed(kNonceSize + plain.size() + kTagSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    // Each call draws a fresh nonce, so sealing one secret twice gives different stored values.
    if (RAND_bytes(out, static_cast<int>(kNonceSize)) != 1) {
        return std::nullopt;
    }
    CipherPtr ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    // The associated data is fed first with a null output pointer. The cipher text lands right
    // after the nonce, and after Final the tag is fetched into the last 16 bytes.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), out) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &length, Bytes(kAssociatedData),
                          static_cast<int>(kAssociatedData.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out + kNonceSize, &length, Bytes(plain),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out + kNonceSize + length, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                            out + kNonceSize + plain.size()) != 1) {
        Trace("SecretStore==> encryption failed");
        return std::nullopt;
    }
    return std::string(kMarker) + Base64Encode(sealed);
}

std::optional<std::string> SecretStore::Unprotect(std::string_view stored) const {
    if (!IsProtected(stored)) {
        return std::nullopt;
    }
    // Only the text after the marker is decoded; fewer than 28 bytes cannot hold a nonce and a
    // tag.
    const std::optional<std::string> sealed = Base64Decode(stored.substr(kMarker.size()));
    if (!sealed || sealed->size() < kNonceSize + kTagSize) {
        Trace("SecretStore==> protected value is malformed");
        return std::nullopt;
    }
    // create is false: a new key could never open a value sealed before, so a missing file is not
    // made.
    const std::optional<Key> key = LoadKey(m_KeyFile, false);
    if (!key) {
        return std::nullopt;
    }
    const auto* in = Bytes(*sealed);
    // Cipher text length: a 33-byte blob gives 33 - 12 - 16 = 5.
    const std::size_t size = sealed->size() - kNonceSize - kTagSize;
    std::string plain(size, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    std::array<unsigned char, kTagSize> tag{};
    // The tag is copied out of the blob so it can be handed to the context before the final check.
    std::memcpy(tag.data(), in + kNonceSize + size, kTagSize);
    CipherPtr ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    // The associated data must match Protect's. DecryptFinal fails when the tag does not match, so
    // a wrong key or any changed byte ends in nullopt rather than garbled text.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), in) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &length, Bytes(kAssociatedData),
                          static_cast<int>(kAssociatedData.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out, &length, in + kNonceSize, static_cast<int>(size)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                            tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out + length, &length) != 1) {
        Trace("SecretStore==> protected value does not open with key file %s", m_KeyFile.c_str());
        return std::nullopt;
    }
    return plain;
}

std::string Base64Encode(std::string_view bytes) {
    // Holds four characters per started group of three bytes, plus one for the terminating zero
    // EVP_EncodeBlock writes. Five bytes give 8 characters in a 9-byte buffer, resized to 8.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), Bytes(bytes),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::optional<std::string> Base64Decode(std::string_view text) {
    // Only padded Base64 passes: a length that is not a multiple of four is refused.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    // Counts up to two trailing '='. These are left out of the alphabet check, so an '=' anywhere
    // else fails it.
    if (!text.empty() && text.back() == '=') {
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    }
    // EVP_DecodeBlock skips blanks at either end; this codec takes none.
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const char c = text[i];
        const bool valid = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!valid) {
            return std::nullopt;
        }
    }
    // Allows three bytes per four characters, plus one spare. "QQ==" decodes to 3, and dropping 2
    // padding bytes leaves 1.
    std::string bytes(text.size() / 4 * 3 + 1, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()), Bytes(text),
                                       static_cast<int>(text.size()));
    if (length < 0) {
        return std::nullopt;
    }
    // EVP_DecodeBlock counts the padding as zero bytes; drop them.
    bytes.resize(static_cast<std::size_t>(length) - padding);
    return bytes;
}

} // namespace raidmon::platform
