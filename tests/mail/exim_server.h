#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

namespace raidmon::mail::testing {

/// A real mail server for the tests: the system's Exim daemon with a configuration of our own,
/// listening on free loopback ports only, with Cyrus SASL (sasldb) for PLAIN, LOGIN and
/// CRAM-MD5, its own NTLM authenticator, a certificate made at start, and local delivery into a
/// Maildir in a temporary folder. The daemon is this process's child and ends with the object.
class EximServer {
public:
    /// Starts the daemon; nullptr with the reason in whyNot when it cannot run here.
    static std::unique_ptr<EximServer> Start(std::string& whyNot);
    ~EximServer();
    EximServer(const EximServer&) = delete;
    EximServer& operator=(const EximServer&) = delete;

    [[nodiscard]] std::uint16_t StartTlsPort() const { return m_Ports[0]; } // offers STARTTLS
    [[nodiscard]] std::uint16_t ImplicitTlsPort() const { return m_Ports[1]; }
    [[nodiscard]] std::uint16_t PlainPort() const { return m_Ports[2]; } // no TLS offered
    /// The server certificate, self-signed, for IP address 127.0.0.1 only.
    [[nodiscard]] std::string CaFile() const { return m_Dir + "/cert.pem"; }
    /// Another self-signed certificate that the server's does not chain to.
    [[nodiscard]] std::string OtherCaFile() const { return m_Dir + "/other.pem"; }
    [[nodiscard]] const std::string& Dir() const { return m_Dir; }

    static constexpr const char* kUser = "alarm";
    static constexpr const char* kPassword = "S3cret-pw.42";
    static constexpr const char* kDomain = "raidmon.test";
    /// A second account, with a name longer than 31 bytes and a password of 80 characters.
    static constexpr const char* kLongUser = "alarm-sender-of-the-storage-room-rack-42";
    static constexpr const char* kLongPassword =
        "Long-pass-0123456789-abcdefghijklmnopqrstuvwxyz-ABCDEFGHIJKLMNOPQRSTUVWXYZ-9876.";

    /// The delivered message whose text contains marker (and also, when given, second),
    /// waiting up to limit for it. Each recipient's copy is a message of its own, with the
    /// recipient's address in an "Envelope-to:" line.
    [[nodiscard]] std::string WaitForMessage(const std::string& marker,
                                             std::chrono::milliseconds limit,
                                             const std::string& second = {}) const;
    /// The next RCPT TO is answered "451 try again later"; the ones after it as before.
    void DeferNextRecipient() const;
    /// The server's main log, for failure messages.
    [[nodiscard]] std::string MainLog() const;

private:
    EximServer() = default;
    bool Launch(std::string& whyNot);

    std::string m_Dir;
    std::uint16_t m_Ports[3] = {};
    pid_t m_Pid = -1;
};

} // namespace raidmon::mail::testing
