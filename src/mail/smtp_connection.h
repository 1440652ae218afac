#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mail/base64.h"
#include "mail/smtp_stream.h"

namespace raidmon::mail {

class CSMTPMessage;

/// Authentication mechanism codes of `CSMTPConnection::Authenticate`.
inline constexpr int kAuthLogin = 0;
inline constexpr int kAuthPlain = 1;
inline constexpr int kAuthNtlm = 2;
inline constexpr int kAuthCramMd5 = 4;

/// How the connection is protected with TLS.
enum class SmtpTlsMode {
    ByPort,              // implicit TLS on port 465, else STARTTLS whenever the server offers it
    Implicit,            // TLS from the first byte
    StartTlsWhenOffered, // STARTTLS whenever the server offers it
    Never,               // plain text, whatever the server offers
};

/// What kind of failure ended the last step that failed.
enum class SmtpFailure {
    None,
    Transient, // worth another try later: no connection, a time-out, a 4xx reply
    Permanent, // the same again would fail the same way: a 5xx reply, a refused certificate
    Cancelled, // the delivery was cancelled
};

struct SmtpTlsOptions {
    SmtpTlsMode mode = SmtpTlsMode::ByPort;
    std::string caFile; // trusted in addition to the system's trust store; empty: none
};

/// The client side of one SMTP exchange: connect, authenticate, transfer one message, quit.
/// Used by one thread only. Credentials never cross the network in the clear when the server
/// offers STARTTLS: the connection is upgraded (certificate and host name verified) before
/// anything else is sent, and a failed upgrade fails `Connect`.
class CSMTPConnection {
public:
    /// Told after every reply read: the command it answers (credentials replaced by
    /// "<credentials>"), the code (0 when no complete reply came) and the reply text.
    using ReplyObserver =
        std::function<void(const std::string& command, int code, const std::string& reply)>;

    CSMTPConnection();
    /// A connection over the given stream, already open; Connect is not called on it.
    explicit CSMTPConnection(std::unique_ptr<SmtpStream> stream);
    virtual ~CSMTPConnection();
    CSMTPConnection(const CSMTPConnection&) = delete;
    CSMTPConnection& operator=(const CSMTPConnection&) = delete;

    /// Opens the connection and completes greeting, EHLO and, where it applies, TLS and the
    /// second EHLO. False on a lookup, connection, TLS or reply failure.
    [[nodiscard]] bool Connect(const std::string& host, std::uint16_t port = 25,
                               const SmtpTlsOptions& tls = {});
    /// Runs one AUTH mechanism (kAuthLogin, kAuthPlain, kAuthNtlm, kAuthCramMd5); any other
    /// code fails at once.
    [[nodiscard]] bool Authenticate(int mechanism, const std::string& user,
                                    const std::string& password);
    /// MAIL FROM, RCPT TO for every recipient, DATA, the message and the end of data. A reply
    /// that arrives in time lets the transfer go on whatever its code is.
    [[nodiscard]] bool Transfer(const CSMTPMessage& message);
    /// Sends QUIT when connected and closes the connection; false when not connected or no
    /// reply came.
    bool Quit();

    /// Reads one reply; returns its code, or 0 when no complete reply arrived in time.
    virtual int ReadReply(int expectedCode);
    /// The reader itself: bufferSize is the first buffer's size and growBy the step by which
    /// it grows for a longer reply.
    virtual int ReceiveReply(std::size_t bufferSize, std::string_view terminator, int expectedCode,
                             std::size_t growBy);

    [[nodiscard]] bool IsConnected() const { return m_Connected; }
    [[nodiscard]] bool IsTls() const;
    [[nodiscard]] const std::string& GetLastReply() const { return m_LastReply; }
    [[nodiscard]] int GetLastCode() const { return m_LastCode; }
    /// Why the last TLS upgrade failed, empty otherwise.
    [[nodiscard]] const std::string& GetTlsError() const { return m_TlsError; }
    /// Whether the last EHLO reply offered STARTTLS.
    [[nodiscard]] bool ServerOffersStartTls() const;

    void SetReplyObserver(ReplyObserver observer) { m_Observer = std::move(observer); }
    /// The time limits of the next Connect and everything after it, and what may cancel them
    /// (may be null; must outlive the connection).
    void SetLimits(const SmtpLimits& limits, const SmtpCancel* cancel);

    /// Why the last failed step failed, naming the server ("connect to 127.0.0.1 port 25
    /// timed out after 10 s"), and what kind of failure it was.
    [[nodiscard]] const std::string& GetError() const { return m_Error; }
    [[nodiscard]] SmtpFailure GetFailure() const { return m_Failure; }
    /// The first reply of the last Transfer with a code of 400 or more (0 and empty if none).
    [[nodiscard]] int GetRefusalCode() const { return m_RefusalCode; }
    [[nodiscard]] const std::string& GetRefusal() const { return m_Refusal; }
    /// The subject of the server's certificate when the connection is encrypted.
    [[nodiscard]] const std::string& GetPeerSubject() const { return m_Socket->PeerSubject(); }

    bool AuthLogin(const std::string& user, const std::string& password);
    bool AuthPlain(const std::string& user, const std::string& password);
    bool AuthCramMd5(const std::string& user, const std::string& password);
    bool AuthNtlm(const std::string& user, const std::string& password);

    /// The longest reply that is read; a server that sends more without ending its reply
    /// gets a failed step instead of unbounded memory.
    static constexpr std::size_t kMaxReplyBytes = 1 << 20;

private:
    bool SendCommand(std::string_view text, std::string_view shownAs);
    /// Sends data of the message body (no command of its own).
    bool SendData(std::string_view text);
    /// Records the stream's failure as the reason of the failed step `what`.
    bool StreamFailed(const std::string& what);
    bool Failed(SmtpFailure failure, std::string error);
    /// ReadReply within a transfer, noting the first refusal.
    int ReadTransferReply(int expectedCode);
    bool SendEhlo();
    bool UpgradeToTls(const std::string& host, const std::string& caFile);
    /// The challenge of a 334 reply: the text after the code and its blank, decoded.
    [[nodiscard]] std::vector<std::uint8_t> DecodeChallenge() const;
    /// Sends "AUTH <mechanism>" and reads the reply: its code, 0 when the command could not be
    /// sent.  334 asks for the first response; 503 means the client is authenticated already.
    int StartAuth(const std::string& mechanism);
    /// Sends the last response of a mechanism Base64-encoded (shown as "(credentials)"); true
    /// when the server accepts it with 235.
    bool SendLastResponse(const std::string& response);

    std::unique_ptr<SmtpStream> m_Socket;
    CBase64 m_Codec;
    bool m_Connected = false;
    std::string m_LastReply;  // without its final "\r\n"
    const int m_ReplyTimeout; // milliseconds of silence after which a read gives up
    int m_LastCode = 0;
    std::string m_Pending; // bytes that arrived after the end of the last reply
    std::string m_LastCommand;
    std::string m_TlsError;
    int m_LastEhloCode = 0;      // code of the last EHLO reply, 0 when none came
    std::string m_LastEhloReply; // its text, one capability a line after the first
    std::string m_Host;          // as given to Connect, for the failure texts
    std::uint16_t m_Port = 0;
    std::string m_Error;
    SmtpFailure m_Failure = SmtpFailure::None;
    int m_RefusalCode = 0;
    std::string m_Refusal;
    ReplyObserver m_Observer;
};

} // namespace raidmon::mail
