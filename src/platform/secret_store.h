#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace raidmon::platform {

/// Protects short secrets (the SMTP password) for storage in a settings file.
///
/// A value is sealed with AES-256-GCM under a per-user key of 32 random bytes kept in a key
/// file that only the user can read.  The stored form is the marker "aesgcm1:" followed by the
/// Base64 of nonce (12 bytes), cipher text and tag (16 bytes); the marker tells it apart from
/// plain Base64, whose alphabet has no colon.
///
/// The key file is the path given to the constructor, else $RAIDMON_KEY_FILE, else
/// $XDG_CONFIG_HOME/raidmon/secret.key, else ~/.config/raidmon/secret.key.  It is created on
/// first use with mode 0600 (its folder 0700); a key file that is not a regular file owned by
/// the user, or that group or others may access, is refused.  Root also takes a key file owned
/// by the owner of its folder, and one that root makes in another user's folder goes to that
/// user (the service's state folder stays the service's).  Thread-safe: every call reads the
/// key file afresh.
class SecretStore {
public:
    explicit SecretStore(std::string keyFile = {});

    /// The stored form of `plain`, or nullopt when no usable key file exists or can be made.
    [[nodiscard]] std::optional<std::string> Protect(std::string_view plain) const;

    /// The secret back from its stored form; nullopt when the value is not a protected value,
    /// the key is missing or different, or the value was altered.
    [[nodiscard]] std::optional<std::string> Unprotect(std::string_view stored) const;

    /// Whether `stored` carries the protected form's marker (it may still fail to unprotect).
    [[nodiscard]] static bool IsProtected(std::string_view stored);

    /// The key file this store uses.
    [[nodiscard]] const std::string& KeyFile() const { return m_KeyFile; }

private:
    std::string m_KeyFile;
};

/// Base64 (RFC 4648 alphabet, "=" padding) of `bytes`.
[[nodiscard]] std::string Base64Encode(std::string_view bytes);

/// The bytes back from Base64; nullopt for text that is not padded Base64.  Blanks and line
/// ends are not accepted.
[[nodiscard]] std::optional<std::string> Base64Decode(std::string_view text);

} // namespace raidmon::platform
