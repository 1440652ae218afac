/*
 * Carries an SMTP session over a non-blocking IPv4 socket, optionally wrapped in OpenSSL TLS.
 * Every wait goes through WaitFor, which polls the socket together with the SmtpCancel pipe
 * against a step deadline clamped to the session end set by Open. Failures are recorded by Fail
 * and FailWait into the failure kind and text that callers read afterwards. The expected order is
 * SetLimits, Open, Connect, optionally StartTls, then Send, WaitReadable and Receive, and finally
 * Close, which the destructor also runs. TLS library calls that may write run under SigpipeGuard.
 */
#include "mail/smtp_stream.h"

#include <cerrno>
#include <cstring>
#include <csignal>
#include <ctime>

#include <algorithm>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "platform/str_format.h"
#include "platform/trace.h"

namespace raidmon::mail {

namespace {

// Formats a limit for messages: 10000 ms gives "10 s", while 1500 ms stays "1500 ms".
std::string Seconds(std::chrono::milliseconds limit) {
    const long long ms = limit.count();
    return ms % 1000 == 0 ? platform::StrFormat("%lld s", ms / 1000)
                          : platform::StrFormat("%lld ms", ms);
}

std::string OpenSslErrors() {
    std::string text;
    // Drains this thread's OpenSSL error queue, joining the entries with "; "; an empty queue
    // yields an empty string.
    while (const unsigned long code = ERR_get_error()) {
        char line[256];
        ERR_error_string_n(code, line, sizeof line);
        if (!text.empty()) {
            text += "; ";
        }
        text += line;
    }
    return text;
}

// Writes inside the TLS library go through write(), which raises SIGPIPE on a closed peer.
// The signal is blocked for this thread while TLS writes, and one that became pending is
// taken before it is unblocked again, so the process never sees it.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigset_t pipeOnly;
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // Remembering an earlier pending SIGPIPE keeps the destructor from consuming a signal that
        // the guarded call did not raise.
        m_WasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeOnly, &m_Old);
    }
    ~SigpipeGuard() {
        sigset_t pipeOnly;
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        if (!m_WasPending) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                const timespec zero{0, 0};
                // A zero timeout takes the pending SIGPIPE without blocking, so restoring the mask
                // below does not deliver it.
                sigtimedwait(&pipeOnly, nullptr, &zero);
            }
        }
        // Restores the thread's whole previous mask, so a SIGPIPE that was already blocked stays
        // blocked.
        pthread_sigmask(SIG_SETMASK, &m_Old, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t m_Old{};
    bool m_WasPending = false;
};

} // namespace

SmtpCancel::SmtpCancel() {
    if (pipe2(m_Fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Without the pipe, Fd returns -1, which poll ignores; a cancel is then seen only by the
        // flag check at the top of a WaitFor round, at the latest after its 60-second poll slice.
        m_Fds[0] = m_Fds[1] = -1;
    }
}

SmtpCancel::~SmtpCancel() {
    for (const int fd : m_Fds) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void SmtpCancel::Cancel() {
    // The exchange lets only the first call write; the byte is never read back, so the pipe stays
    // readable from then on.
    if (!m_Cancelled.exchange(true) && m_Fds[1] >= 0) {
        const char wake = 1;
        (void)!write(m_Fds[1], &wake, 1);
    }
}

SmtpStream::~SmtpStream() {
    Close();
}

void SmtpStream::SetLimits(const SmtpLimits& limits, const SmtpCancel* cancel) {
    m_Limits = limits;
    m_Cancel = cancel;
}

bool SmtpStream::Fail(StreamFailure failure, std::string error) {
    m_Failure = failure;
    m_Error = std::move(error);
    return false;
}

SmtpStream::Wait SmtpStream::WaitFor(short events, Clock::time_point until) {
    // The session end caps every step: a 10 s connect begun 55 s into a 60 s session may wait only
    // 5 s.
    until = std::min(until, m_SessionEnd);
    for (;;) {
        if (m_Cancel != nullptr && m_Cancel->IsCancelled()) {
            return Wait::Cancelled;
        }
        const Clock::time_point now = Clock::now();
        if (now >= until) {
            return Wait::TimedOut;
        }
        // Rounded up, so 0.3 ms left polls for 1 ms instead of spinning with a zero timeout; the
        // 60-second cap keeps the value within int.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        pollfd entries[2] = {{m_Socket, events, 0},
                             {m_Cancel != nullptr ? m_Cancel->Fd() : -1, POLLIN, 0}};
        const int result = poll(entries, 2, static_cast<int>(std::min<long long>(left, 60'000)));
        if (result < 0) {
            // A signal interrupted poll; the loop recomputes what is left of the deadline and
            // polls again.
            if (errno == EINTR) {
                continue;
            }
            return Wait::Failed;
        }
        // The cancel entry is tested first, so it wins when the socket becomes ready in the same
        // round; when poll times out, neither entry is set and the loop rechecks the deadline.
        if (entries[1].revents != 0) {
            return Wait::Cancelled;
        }
        // Any event counts, including POLLERR and POLLHUP, so the following call discovers the
        // error itself.
        if (entries[0].revents != 0) {
            return Wait::Ready;
        }
    }
}

bool SmtpStream::FailWait(Wait wait, const char* step, std::chrono::milliseconds limit,
                          Clock::time_point until) {
    switch (wait) {
    case Wait::Ready:
        break;
    case Wait::Cancelled:
        return Fail(StreamFailure::Cancelled, "cancelled");
    case Wait::TimedOut:
        // Callers pass the deadline already clamped to the session end, so reaching it means the
        // session limit, not the step limit, ran out.
        if (until >= m_SessionEnd) {
            return Fail(StreamFailure::TimedOut,
                        "the session took longer than " + Seconds(m_Limits.session));
        }
        return Fail(StreamFailure::TimedOut,
                    platform::StrFormat("%s timed out after %s", step, Seconds(limit).c_str()));
    case Wait::Failed:
        return Fail(StreamFailure::Network, std::string(step) + " failed: " + std::strerror(errno));
    }
    return false;
}

bool SmtpStream::Resolve(const std::string& host, in_addr& address) {
    // A dotted IPv4 literal is taken as is, without a lookup.
    if (inet_pton(AF_INET, host.c_str(), &address) == 1) {
        return true;
    }
    addrinfo hints{};
    // Restricting the lookup to IPv4 makes ai_addr a sockaddr_in, so copying that size stays in
    // bounds; only the first result is used.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    sockaddr_in first{};
    std::memcpy(&first, found->ai_addr, sizeof first);
    address = first.sin_addr;
    freeaddrinfo(found);
    return true;
}

bool SmtpStream::Open() {
    // Reopening first releases any previous TLS state and socket, and the previous failure is
    // cleared so it cannot be read as this session's.
    Close();
    m_Failure = StreamFailure::None;
    m_Error.clear();
    m_PeerSubject.clear();
    // The session limit counts from here, covering the connect, the TLS handshake and every
    // transfer.
    m_SessionEnd = Clock::now() + m_Limits.session;
    // Non-blocking throughout: every wait is a poll that knows its deadline and the cancel.
    m_Socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_Socket < 0) {
        return Fail(StreamFailure::Network, std::string("no socket: ") + std::strerror(errno));
    }
    return true;
}

bool SmtpStream::Connect(const in_addr& address, std::uint16_t port) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr = address;
    if (connect(m_Socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) {
        return true;
    }
    // A non-blocking connect normally reports EINPROGRESS, and an interrupted one also continues
    // in the background, so both are awaited.
    if (errno != EINPROGRESS && errno != EINTR) {
        return Fail(StreamFailure::Network, std::strerror(errno));
    }
    const Clock::time_point until = Clock::now() + m_Limits.connect;
    const Wait wait = WaitFor(POLLOUT, until);
    if (wait != Wait::Ready) {
        return FailWait(wait, "connect", m_Limits.connect, std::min(until, m_SessionEnd));
    }
    int error = 0;
    socklen_t length = sizeof error;
    // Writability only says the attempt finished; SO_ERROR tells whether it succeeded, for example
    // ECONNREFUSED.
    if (getsockopt(m_Socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        error = errno;
    }
    if (error != 0) {
        return Fail(StreamFailure::Network, std::strerror(error));
    }
    return true;
}

bool SmtpStream::Send(std::string_view data) {
    if (m_Socket < 0) {
        // No failure is recorded here, so the Error text of an earlier failure stays.
        return false;
    }
    // The write limit counts from the last progress, so a large message on a slow but steady
    // link is not cut off.
    Clock::time_point until = Clock::now() + m_Limits.write;
    while (!data.empty()) {
        short waitFor = POLLOUT;
        if (m_Ssl != nullptr) {
            std::size_t written = 0;
            int result;
            {
                SigpipeGuard guard;
                result = SSL_write_ex(m_Ssl, data.data(), data.size(), &written);
            }
            if (result == 1) {
                data.remove_prefix(written);
                until = Clock::now() + m_Limits.write;
                continue;
            }
            const int error = SSL_get_error(m_Ssl, result);
            ERR_clear_error();
            // TLS may need to read a record from the server before it can write, so in that case
            // it waits for input instead of output.
            if (error == SSL_ERROR_WANT_READ) {
                waitFor = POLLIN;
            } else if (error != SSL_ERROR_WANT_WRITE) {
                return Fail(StreamFailure::Network, "TLS write failed");
            }
        } else {
            // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a signal.
            const ssize_t sent = send(m_Socket, data.data(), data.size(), MSG_NOSIGNAL);
            if (sent > 0) {
                data.remove_prefix(static_cast<std::size_t>(sent));
                until = Clock::now() + m_Limits.write;
                continue;
            }
            // A zero-byte send or a would-block result falls through to wait for writability.
            if (sent < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                return Fail(StreamFailure::Network,
                            std::string("send failed: ") + std::strerror(errno));
            }
        }
        const Wait wait = WaitFor(waitFor, until);
        if (wait != Wait::Ready) {
            return FailWait(wait, "send", m_Limits.write, std::min(until, m_SessionEnd));
        }
    }
    return true;
}

SmtpStream::WaitResult SmtpStream::WaitReadable(int timeoutMs) {
    if (m_Socket < 0) {
        return WaitResult::Error;
    }
    // Decrypted bytes already buffered in the TLS library do not make the socket readable, so
    // without this check a reply already received could wait out the whole timeout.
    if (m_Ssl != nullptr && SSL_pending(m_Ssl) > 0) {
        return WaitResult::Readable;
    }
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const Wait wait = WaitFor(POLLIN, until);
    switch (wait) {
    case Wait::Ready:
        // A hang-up or error still lets the receive tell what happened.
        return WaitResult::Readable;
    case Wait::TimedOut:
        // A wait that ended before the session end is only an empty interval and records no
        // failure; reaching the session end is an error.
        if (until < m_SessionEnd) {
            return WaitResult::Nothing;
        }
        break;
    case Wait::Cancelled:
    case Wait::Failed:
        break;
    }
    FailWait(wait, "receive", std::chrono::milliseconds(timeoutMs), m_SessionEnd);
    return WaitResult::Error;
}

long SmtpStream::Receive(char* buffer, std::size_t size) {
    if (m_Socket < 0) {
        return -1;
    }
    if (m_Ssl != nullptr) {
        std::size_t got = 0;
        if (SSL_read_ex(m_Ssl, buffer, size, &got) == 1) {
            return static_cast<long>(got);
        }
        const int error = SSL_get_error(m_Ssl, 0);
        ERR_clear_error();
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            return 0; // only protocol records arrived, or a record is still incomplete
        }
        // A close_notify from the server is an orderly close, reported like recv returning 0.
        if (error == SSL_ERROR_ZERO_RETURN) {
            return -2;
        }
        if (error == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return 0;
        }
        // A syscall error with errno 0 is an end of file without close_notify, still reported as a
        // closed peer.
        return error == SSL_ERROR_SYSCALL && errno == 0 ? -2 : -1;
    }
    const ssize_t got = recv(m_Socket, buffer, size, 0);
    if (got > 0) {
        return static_cast<long>(got);
    }
    if (got == 0) {
        return -2;
    }
    // An interrupted or would-block read is reported as nothing taken yet; any other error gives
    // -1.
    return errno == EINTR || errno == EAGAIN ? 0 : -1;
}

bool SmtpStream::StartTls(const std::string& host, const std::string& caFile, std::string& error) {
    // Refuses a handshake without a socket and a second handshake on the same stream.
    if (m_Socket < 0 || m_Ssl != nullptr) {
        error = "no connection for TLS";
        return Fail(StreamFailure::Tls, error);
    }
    ERR_clear_error();
    m_Context = SSL_CTX_new(TLS_client_method());
    if (m_Context == nullptr) {
        error = "TLS set-up failed: " + OpenSslErrors();
        Close();
        return Fail(StreamFailure::Tls, error);
    }
    // Protocols older than TLS 1.2 are refused in the handshake.
    SSL_CTX_set_min_proto_version(m_Context, TLS1_2_VERSION);
    // With peer verification the handshake itself fails on an unaccepted chain or name, so
    // reaching the end of the loop implies a verified server.
    SSL_CTX_set_verify(m_Context, SSL_VERIFY_PEER, nullptr);
    // Without auto-retry, a read that consumes only non-data records returns WANT_READ, which
    // Receive turns into 0 instead of waiting inside the library.
    SSL_CTX_clear_mode(m_Context, SSL_MODE_AUTO_RETRY);
    if (SSL_CTX_set_default_verify_paths(m_Context) != 1) {
        // Only traced: a CA file given below can still supply the roots for verification.
        platform::Trace("SMTP: system trust store not loaded: %s", OpenSslErrors().c_str());
    }
    if (!caFile.empty() && SSL_CTX_load_verify_locations(m_Context, caFile.c_str(), nullptr) != 1) {
        error = platform::StrFormat("CA file %s not loaded: %s", caFile.c_str(),
                                    OpenSslErrors().c_str());
        // Every failure path closes the whole stream, so the caller must Open and Connect again
        // before retrying.
        Close();
        return Fail(StreamFailure::Certificate, error);
    }
    m_Ssl = SSL_new(m_Context);
    if (m_Ssl == nullptr || SSL_set_fd(m_Ssl, m_Socket) != 1) {
        error = "TLS set-up failed: " + OpenSslErrors();
        Close();
        return Fail(StreamFailure::Tls, error);
    }
    // The certificate must name the host as it was given: an address literal is checked
    // against the certificate's IP addresses, a name against its DNS names.
    in_addr literal{};
    if (inet_pton(AF_INET, host.c_str(), &literal) == 1) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_Ssl), host.c_str());
    } else {
        // The server name indication (the library's macro for it is an old-style cast).
        SSL_ctrl(m_Ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                 const_cast<char*>(host.c_str()));
        SSL_set1_host(m_Ssl, host.c_str());
    }
    // A server that stalls in the handshake must not hold the caller for ever.
    const Clock::time_point until = Clock::now() + m_Limits.tls;
    for (;;) {
        int result;
        {
            SigpipeGuard guard;
            result = SSL_connect(m_Ssl);
        }
        if (result == 1) {
            break;
        }
        const int code = SSL_get_error(m_Ssl, result);
        // On the non-blocking socket the handshake returns whenever it needs I/O, and it resumes
        // after waiting in the direction it asked for.
        if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) {
            ERR_clear_error();
            const Wait wait = WaitFor(code == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, until);
            if (wait == Wait::Ready) {
                continue;
            }
            FailWait(wait, "TLS handshake", m_Limits.tls, std::min(until, m_SessionEnd));
            // FailWait has set m_Error; it is copied out before Close, which leaves it untouched.
            error = m_Error;
            Close();
            return false;
        }
        // A non-OK verify result separates an unaccepted certificate or name from other handshake
        // failures.
        const long verify = SSL_get_verify_result(m_Ssl);
        if (verify != X509_V_OK) {
            Fail(StreamFailure::Certificate,
                 platform::StrFormat("certificate verify failed for %s: %s", host.c_str(),
                                     X509_verify_cert_error_string(verify)));
        } else {
            const std::string details = OpenSslErrors();
            Fail(StreamFailure::Tls, "TLS handshake with " + host + " failed" +
                                         (details.empty() ? "" : ": " + details));
        }
        error = m_Error;
        ERR_clear_error();
        Close();
        return false;
    }
    // The get1 call returns a reference the caller owns, hence the X509_free; X509_NAME_oneline
    // truncates subjects longer than the buffer.
    if (X509* certificate = SSL_get1_peer_certificate(m_Ssl)) {
        char subject[512] = {};
        X509_NAME_oneline(X509_get_subject_name(certificate), subject, sizeof subject);
        m_PeerSubject = subject;
        X509_free(certificate);
    }
    return true;
}

void SmtpStream::Close() {
    // The TLS object is freed before its context, and the socket it reads and writes through is
    // closed last.
    if (m_Ssl != nullptr) {
        {
            // Tells the server the session ends on purpose; its answer is not awaited.
            SigpipeGuard guard;
            SSL_shutdown(m_Ssl);
        }
        ERR_clear_error();
        SSL_free(m_Ssl);
        m_Ssl = nullptr;
    }
    if (m_Context != nullptr) {
        SSL_CTX_free(m_Context);
        m_Context = nullptr;
    }
    // Each handle is reset after release, so further calls from Open or the destructor do nothing
    // more.
    if (m_Socket >= 0) {
        close(m_Socket);
        m_Socket = -1;
    }
}

} // namespace raidmon::mail
