#include "mail/smtp_stream.h"

#include <cerrno>
#include <cstring>
#include <csignal>
#include <ctime>

#include <arpa/inet.h>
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

// How long one receive or send may block inside TLS: the same inactivity limit as a reply.
constexpr int kSocketTimeoutMs = 2000;

std::string OpenSslErrors() {
    std::string text;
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
                sigtimedwait(&pipeOnly, nullptr, &zero);
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_Old, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t m_Old{};
    bool m_WasPending = false;
};

} // namespace

SmtpStream::~SmtpStream() {
    Close();
}

bool SmtpStream::Resolve(const std::string& host, in_addr& address) {
    if (inet_pton(AF_INET, host.c_str(), &address) == 1) {
        return true;
    }
    addrinfo hints{};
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
    Close();
    m_Socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return m_Socket >= 0;
}

bool SmtpStream::Connect(const in_addr& address, std::uint16_t port) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr = address;
    int result;
    do {
        result = connect(m_Socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool SmtpStream::Send(std::string_view data) {
    if (m_Socket < 0) {
        return false;
    }
    if (m_Ssl != nullptr) {
        SigpipeGuard guard;
        while (!data.empty()) {
            std::size_t written = 0;
            if (SSL_write_ex(m_Ssl, data.data(), data.size(), &written) != 1) {
                ERR_clear_error();
                return false;
            }
            data.remove_prefix(written);
        }
        return true;
    }
    while (!data.empty()) {
        const ssize_t sent = send(m_Socket, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

SmtpStream::WaitResult SmtpStream::WaitReadable(int timeoutMs) {
    if (m_Socket < 0) {
        return WaitResult::Error;
    }
    if (m_Ssl != nullptr && SSL_pending(m_Ssl) > 0) {
        return WaitResult::Readable;
    }
    pollfd entry{m_Socket, POLLIN, 0};
    const int result = poll(&entry, 1, timeoutMs);
    if (result < 0) {
        return errno == EINTR ? WaitResult::Nothing : WaitResult::Error;
    }
    if (result == 0) {
        return WaitResult::Nothing;
    }
    // A hang-up or error still lets the receive tell what happened.
    return WaitResult::Readable;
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
        if (error == SSL_ERROR_ZERO_RETURN) {
            return -2;
        }
        if (error == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return 0;
        }
        return error == SSL_ERROR_SYSCALL && errno == 0 ? -2 : -1;
    }
    const ssize_t got = recv(m_Socket, buffer, size, 0);
    if (got > 0) {
        return static_cast<long>(got);
    }
    if (got == 0) {
        return -2;
    }
    return errno == EINTR || errno == EAGAIN ? 0 : -1;
}

bool SmtpStream::StartTls(const std::string& host, const std::string& caFile, std::string& error) {
    if (m_Socket < 0 || m_Ssl != nullptr) {
        error = "no connection for TLS";
        return false;
    }
    ERR_clear_error();
    m_Context = SSL_CTX_new(TLS_client_method());
    if (m_Context == nullptr) {
        error = "TLS set-up failed: " + OpenSslErrors();
        Close();
        return false;
    }
    SSL_CTX_set_min_proto_version(m_Context, TLS1_2_VERSION);
    SSL_CTX_set_verify(m_Context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_clear_mode(m_Context, SSL_MODE_AUTO_RETRY);
    if (SSL_CTX_set_default_verify_paths(m_Context) != 1) {
        platform::Trace("SMTP: system trust store not loaded: %s", OpenSslErrors().c_str());
    }
    if (!caFile.empty() && SSL_CTX_load_verify_locations(m_Context, caFile.c_str(), nullptr) != 1) {
        error = platform::StrFormat("CA file %s not loaded: %s", caFile.c_str(),
                                    OpenSslErrors().c_str());
        Close();
        return false;
    }
    m_Ssl = SSL_new(m_Context);
    if (m_Ssl == nullptr || SSL_set_fd(m_Ssl, m_Socket) != 1) {
        error = "TLS set-up failed: " + OpenSslErrors();
        Close();
        return false;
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
    const timeval limit{kSocketTimeoutMs / 1000, suseconds_t{kSocketTimeoutMs % 1000} * 1000};
    setsockopt(m_Socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(m_Socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    int result;
    {
        SigpipeGuard guard;
        result = SSL_connect(m_Ssl);
    }
    if (result != 1) {
        const long verify = SSL_get_verify_result(m_Ssl);
        if (verify != X509_V_OK) {
            error = platform::StrFormat("certificate not accepted: %s",
                                        X509_verify_cert_error_string(verify));
        } else {
            const std::string details = OpenSslErrors();
            error = "TLS handshake failed" + (details.empty() ? "" : ": " + details);
        }
        ERR_clear_error();
        Close();
        return false;
    }
    return true;
}

void SmtpStream::Close() {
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
    if (m_Socket >= 0) {
        close(m_Socket);
        m_Socket = -1;
    }
}

} // namespace raidmon::mail
