#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <netinet/in.h>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace raidmon::mail {

/// Ends the waits of the streams that watch it, from any thread: a delivery in flight stops at
/// once instead of running into its time limits.  Cancelling is final.
class SmtpCancel {
public:
    SmtpCancel();
    ~SmtpCancel();
    SmtpCancel(const SmtpCancel&) = delete;
    SmtpCancel& operator=(const SmtpCancel&) = delete;

    void Cancel();
    [[nodiscard]] bool IsCancelled() const { return m_Cancelled.load(); }
    /// Becomes readable once cancelled (for poll()); -1 when it could not be made.
    [[nodiscard]] int Fd() const { return m_Fds[0]; }

private:
    int m_Fds[2] = {-1, -1};
    std::atomic<bool> m_Cancelled{false};
};

/// How long the steps of one SMTP session may take.
struct SmtpLimits {
    std::chrono::milliseconds connect{10'000}; // the TCP handshake
    std::chrono::milliseconds tls{10'000};     // the TLS handshake
    std::chrono::milliseconds write{10'000};   // a send that makes no progress
    std::chrono::milliseconds session{60'000}; // everything from Open() to the end
};

/// Why the last operation of a stream failed.
enum class StreamFailure {
    None,
    TimedOut,    // a step or the whole session ran out of time
    Cancelled,   // the SmtpCancel watched was cancelled
    Network,     // refused, unreachable, reset
    Certificate, // the server's certificate or its name was not accepted
    Tls,         // any other TLS failure
};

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

    /// The limits of the next session and what may cancel it (may be null; must outlive the
    /// stream).
    void SetLimits(const SmtpLimits& limits, const SmtpCancel* cancel);

    /// Resolves a dotted IPv4 address directly, anything else by a name lookup (first IPv4
    /// address). False when the lookup fails.
    [[nodiscard]] static bool Resolve(const std::string& host, in_addr& address);

    /// A new socket; the session's time starts here.
    [[nodiscard]] bool Open();
    /// Connects within the connect limit.
    [[nodiscard]] bool Connect(const in_addr& address, std::uint16_t port);
    [[nodiscard]] bool IsOpen() const { return m_Socket >= 0; }

    /// Sends the whole buffer; false on any error (a closed peer raises no signal).
    [[nodiscard]] virtual bool Send(std::string_view data);

    enum class WaitResult { Readable, Nothing, Error };
    /// Waits at most timeoutMs for something to read; Error once cancelled or past the session
    /// limit.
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
    /// The subject of the server's certificate once TLS is up ("CN=mail.example.org").
    [[nodiscard]] const std::string& PeerSubject() const { return m_PeerSubject; }

    /// Why the last failed operation failed, and in words ("connect timed out after 10 s").
    [[nodiscard]] StreamFailure Failure() const { return m_Failure; }
    [[nodiscard]] const std::string& Error() const { return m_Error; }

    virtual void Close();

private:
    using Clock = std::chrono::steady_clock;
    enum class Wait { Ready, TimedOut, Cancelled, Failed };
    /// Polls the socket for events until `until` (never past the session's end) or a cancel.
    Wait WaitFor(short events, Clock::time_point until);
    bool Fail(StreamFailure failure, std::string error);
    bool FailWait(Wait wait, const char* step, std::chrono::milliseconds limit,
                  Clock::time_point until);

    SmtpLimits m_Limits;
    const SmtpCancel* m_Cancel = nullptr;
    Clock::time_point m_SessionEnd = Clock::time_point::max();
    StreamFailure m_Failure = StreamFailure::None;
    std::string m_Error;
    std::string m_PeerSubject;
    int m_Socket = -1;
    SSL_CTX* m_Context = nullptr;
    SSL* m_Ssl = nullptr;
};

} // namespace raidmon::mail
