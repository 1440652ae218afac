#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <netinet/in.h>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace raidmon::mail {

/// A TCP client stream, optionally carried in TLS once `StartTls` has succeeded.  Sends are
/// blocking; reads wait through `WaitReadable` first.  Closing is idempotent. The transfer
/// operations are virtual so that a connection can be driven by a stream of another kind
/// (the fuzz targets feed the reply reader from memory).
class SmtpStream {
public:
    SmtpStream() = default;
    virtual ~SmtpStream();
    SmtpStream(const SmtpStream&) = delete;
    SmtpStream& operator=(const SmtpStream&) = delete;

    /// Resolves a dotted IPv4 address directly, anything else by a name lookup (first IPv4
    /// address). False when the lookup fails.
    [[nodiscard]] static bool Resolve(const std::string& host, in_addr& address);

    [[nodiscard]] bool Open();
    [[nodiscard]] bool Connect(const in_addr& address, std::uint16_t port);
    [[nodiscard]] bool IsOpen() const { return m_Socket >= 0; }

    /// Sends the whole buffer; false on any error (a closed peer raises no signal).
    [[nodiscard]] virtual bool Send(std::string_view data);

    enum class WaitResult { Readable, Nothing, Error };
    /// Waits at most timeoutMs for something to read.
    [[nodiscard]] virtual WaitResult WaitReadable(int timeoutMs);

    /// Bytes received (> 0), 0 when nothing could be taken yet, -1 on an error and -2 when
    /// the peer has closed the connection.
    [[nodiscard]] virtual long Receive(char* buffer, std::size_t size);

    /// Runs the TLS handshake over the open connection and verifies the server's certificate
    /// chain (system trust store plus caFile when given) and its name against host. On failure
    /// the stream is closed and error says why.
    [[nodiscard]] bool StartTls(const std::string& host, const std::string& caFile,
                                std::string& error);
    [[nodiscard]] virtual bool IsTls() const { return m_Ssl != nullptr; }

    virtual void Close();

private:
    int m_Socket = -1;
    SSL_CTX* m_Context = nullptr;
    SSL* m_Ssl = nullptr;
};

} // namespace raidmon::mail
