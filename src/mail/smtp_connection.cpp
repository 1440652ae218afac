/*
 * Drives the client side of one SMTP session over an SmtpStream. Connect resolves and connects,
 * starts implicit TLS where it applies, reads the greeting and sends EHLO, then upgrades with
 * STARTTLS and sends a second EHLO. Authenticate dispatches to an AUTH method, Transfer sends
 * envelope, header, body and Base64 attachment parts, and Quit ends the session. Every command
 * goes through SendCommand, which records the text that failures and the observer show. Every
 * reply goes through ReceiveReply, which keeps any bytes after the reply in m_Pending for the next
 * read. Failures are kept in m_Error and m_Failure with their kind.
 */
#include "mail/smtp_connection.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <vector>

#include <unistd.h>

#include "mail/smtp_attachment.h"
#include "mail/smtp_message.h"
#include "mail/smtp_stream.h"
#include "platform/str_format.h"
#include "platform/trace.h"

namespace raidmon::mail {

using platform::StrFormat;
using platform::Trace;

namespace {

// Counted as silence since the last bytes arrived, not as the reply's total time.
constexpr int kReplyTimeoutMs = 2000;
// The reader looks at the socket at least this often while it waits.
constexpr int kPollIntervalMs = 250;
constexpr std::size_t kReplyBufferSize = 4096;

// The cast to unsigned char keeps std::isdigit defined for negative char values.
bool IsDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// The end of the first complete reply in text: the position of the terminator that ends its
// last line, or npos. Lines of the form "ddd-..." continue a multi-line reply; any other line
// ends it.
std::size_t FindReplyEnd(std::string_view text, std::string_view terminator) {
    std::size_t lineStart = 0;
    for (;;) {
        // For "250-A\r\n250 B\r\n" the first line continues, and the second ends the reply at
        // position 12, its terminator.
        const std::size_t end = text.find(terminator, lineStart);
        if (end == std::string_view::npos) {
            return end;
        }
        const std::string_view line = text.substr(lineStart, end - lineStart);
        // A line shorter than four characters always ends the reply.
        const bool continues = line.size() >= 4 && IsDigit(line[0]) && IsDigit(line[1]) &&
                               IsDigit(line[2]) && line[3] == '-';
        if (!continues) {
            return end;
        }
        lineStart = end + terminator.size();
    }
}

} // namespace

// Not connected until Connect succeeds.
CSMTPConnection::CSMTPConnection()
    : m_Socket(std::make_unique<SmtpStream>()), m_ReplyTimeout(kReplyTimeoutMs) {}

CSMTPConnection::CSMTPConnection(std::unique_ptr<SmtpStream> stream)
    : m_Socket(std::move(stream)), m_ReplyTimeout(kReplyTimeoutMs) {
    // The connected state follows the stream, because Connect is not called on this path.
    m_Connected = m_Socket->IsOpen();
}

// QUIT is sent only while still connected; the socket is closed either way.
CSMTPConnection::~CSMTPConnection() {
    if (m_Connected) {
        Quit();
    }
    m_Socket->Close();
}

bool CSMTPConnection::IsTls() const {
    return m_Socket->IsTls();
}

void CSMTPConnection::SetLimits(const SmtpLimits& limits, const SmtpCancel* cancel) {
    m_Socket->SetLimits(limits, cancel);
}

bool CSMTPConnection::Failed(SmtpFailure failure, std::string error) {
    m_Failure = failure;
    m_Error = std::move(error);
    Trace("SMTP: %s", m_Error.c_str());
    return false;
}

bool CSMTPConnection::StreamFailed(const std::string& what) {
    SmtpFailure failure = SmtpFailure::Transient;
    // Certificate and TLS failures are permanent, cancellation stays cancellation, and every other
    // stream failure counts as transient.
    switch (m_Socket->Failure()) {
    case StreamFailure::Cancelled:
        failure = SmtpFailure::Cancelled;
        break;
    case StreamFailure::Certificate:
    case StreamFailure::Tls:
        failure = SmtpFailure::Permanent;
        break;
    case StreamFailure::None:
    case StreamFailure::TimedOut:
    case StreamFailure::Network:
        break;
    }
    const std::string& why = m_Socket->Error();
    // The stream's own reason is appended after ": " when it has one.
    return Failed(failure, why.empty() ? what : what + ": " + why);
}

bool CSMTPConnection::SendCommand(std::string_view text, std::string_view shownAs) {
    // shownAs, not text, is what failures and the observer report, so credentials never reach
    // them.
    m_LastCommand = std::string(shownAs);
    return SendData(text);
}

bool CSMTPConnection::SendData(std::string_view text) {
    if (m_Socket->Send(text)) {
        return true;
    }
    // For SendData the named command is the last one SendCommand recorded, such as "(message)".
    return StreamFailed(StrFormat("%s to %s port %u failed", m_LastCommand.c_str(), m_Host.c_str(),
                                  static_cast<unsigned>(m_Port)));
}

int CSMTPConnection::ReadReply(int expectedCode) {
    return ReceiveReply(kReplyBufferSize, "\r\n", expectedCode, kReplyBufferSize);
}

int CSMTPConnection::ReceiveReply(std::size_t bufferSize, std::string_view terminator,
                                  int expectedCode, std::size_t growBy) {
    using Clock = std::chrono::steady_clock;
    // Starts from bytes left over by the previous read, which may already hold a whole reply.
    std::string text = std::move(m_Pending);
    m_Pending.clear();
    // Capacity stays above the held text by at least one byte, so every receive has room. For
    // example, 5000 pending bytes with a 4096-byte buffer give a capacity of 8192.
    std::size_t capacity = std::max<std::size_t>(bufferSize, 2);
    growBy = std::max<std::size_t>(growBy, 1);
    while (text.size() + 1 >= capacity) {
        capacity += growBy;
    }
    // Every return goes through report, so the observer sees each read, failed ones with code 0.
    const auto report = [this](int code) {
        if (m_Observer) {
            m_Observer(m_LastCommand, code, m_LastReply);
        }
        return code;
    };
    const auto fail = [&](const std::string& why) {
        // Keeps the partial text as the last reply. The step is classed as cancelled only when the
        // stream was cancelled, and 0 is returned.
        m_LastReply = text;
        Failed(m_Socket->Failure() == StreamFailure::Cancelled ? SmtpFailure::Cancelled
                                                               : SmtpFailure::Transient,
               StrFormat("no reply to %s from %s port %u: %s", m_LastCommand.c_str(),
                         m_Host.c_str(), static_cast<unsigned>(m_Port), why.c_str()));
        return report(0);
    };

    std::vector<char> chunk;
    Clock::time_point lastProgress = Clock::now();
    for (;;) {
        const std::size_t end = FindReplyEnd(text, terminator);
        if (end != std::string::npos) {
            // Bytes past the terminator, such as a further reply, wait in m_Pending for the next
            // read.
            m_Pending = text.substr(end + terminator.size());
            text.resize(end);
            // A reply that does not start with a digit keeps the previous m_LastCode, and that
            // code is returned.
            if (!text.empty() && IsDigit(text[0])) {
                m_LastCode = std::atoi(text.substr(0, 3).c_str());
            }
            m_LastReply = text;
            // A different code is only traced; the caller decides what it means.
            if (m_LastCode != expectedCode) {
                Trace("SMTP: reply %d to %s where %d was expected", m_LastCode,
                      m_LastCommand.c_str(), expectedCode);
            }
            return report(m_LastCode);
        }
        // Bounded by kMaxReplyBytes (1 MiB) so that an unending reply fails the step.
        if (text.size() >= kMaxReplyBytes) {
            return fail("reply too long");
        }
        const auto silent =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastProgress)
                .count();
        if (silent > m_ReplyTimeout) {
            return fail(StrFormat("nothing came for %d ms", m_ReplyTimeout));
        }
        // Waits at most 250 ms, less near the deadline, and never less than 1 ms. For example,
        // after 1900 ms of silence it waits min(250, 101) = 101 ms.
        const int wait =
            static_cast<int>(std::min<long long>(kPollIntervalMs, m_ReplyTimeout - silent + 1));
        const SmtpStream::WaitResult ready = m_Socket->WaitReadable(wait);
        if (ready == SmtpStream::WaitResult::Error) {
            return fail(m_Socket->Error().empty() ? "connection error" : m_Socket->Error());
        }
        if (ready == SmtpStream::WaitResult::Nothing) {
            // The loop then checks the time limit again before waiting once more.
            continue;
        }
        const std::size_t space = capacity - text.size() - 1;
        chunk.resize(space);
        // Returns -1 on an error, -2 when the server has closed the connection and 0 when nothing
        // was read yet.
        const long got = m_Socket->Receive(chunk.data(), space);
        if (got == -1) {
            return fail("receive error");
        }
        if (got == -2) {
            // Nothing more can arrive once the server has closed the connection.
            return fail("connection closed by the server");
        }
        if (got == 0) {
            continue;
        }
        text.append(chunk.data(), static_cast<std::size_t>(got));
        lastProgress = Clock::now();
        // A read that filled all the space grows the capacity, so a long reply is taken in larger
        // pieces.
        if (static_cast<std::size_t>(got) == space) {
            capacity += growBy;
        }
    }
}

bool CSMTPConnection::SendEhlo() {
    char name[100] = {};
    // One byte is held back so that the name stays zero-terminated even if gethostname truncates
    // it. A failure or an empty name falls back to "localhost".
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        std::snprintf(name, sizeof name, "localhost");
    }
    const std::string command = StrFormat("ehlo %s\r\n", name);
    // Shown without its CRLF.
    return SendCommand(command, command.substr(0, command.size() - 2));
}

bool CSMTPConnection::ServerOffersStartTls() const {
    // Only a 250 EHLO reply is searched.
    if (m_LastEhloCode != 250) {
        return false;
    }
    std::size_t start = 0;
    while (start < m_LastEhloReply.size()) {
        std::size_t end = m_LastEhloReply.find("\r\n", start);
        if (end == std::string::npos) {
            end = m_LastEhloReply.size();
        }
        const std::string_view line = std::string_view(m_LastEhloReply).substr(start, end - start);
        if (line.size() >= 4) {
            // Skips the four-character prefix such as "250-", then compares the first word,
            // upper-cased, with STARTTLS.
            std::string_view word = line.substr(4);
            std::string keyword(word.substr(0, word.find(' ')));
            std::transform(keyword.begin(), keyword.end(), keyword.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            if (keyword == "STARTTLS") {
                return true;
            }
        }
        // The last line has no CRLF, since m_LastReply lacks the final one; end + 2 then passes
        // the size and ends the loop.
        start = end + 2;
    }
    return false;
}

bool CSMTPConnection::UpgradeToTls(const std::string& host, const std::string& caFile) {
    // Anything that arrived before the handshake was not protected: it is dropped rather
    // than taken as the first protected reply.
    m_Pending.clear();
    if (!m_Socket->StartTls(host, caFile, m_TlsError)) {
        // The connection is marked closed, so a later Quit does not send QUIT over a failed
        // handshake.
        m_Connected = false;
        return StreamFailed(
            StrFormat("TLS with %s port %u", host.c_str(), static_cast<unsigned>(m_Port)));
    }
    return true;
}

bool CSMTPConnection::Connect(const std::string& host, std::uint16_t port,
                              const SmtpTlsOptions& tls) {
    // Clears everything left by an earlier Connect, so old failures and capabilities do not carry
    // over.
    m_TlsError.clear();
    m_Pending.clear();
    m_LastEhloCode = 0;
    m_LastEhloReply.clear();
    m_Host = host;
    m_Port = port;
    m_Error.clear();
    m_Failure = SmtpFailure::None;
    if (!m_Socket->Open()) {
        return StreamFailed("cannot connect to " + host);
    }
    in_addr address{};
    // Resolution comes after Open, so a failed lookup must close the opened socket.
    if (!SmtpStream::Resolve(host, address)) {
        m_Socket->Close();
        return Failed(SmtpFailure::Transient, "SMTP server " + host + " not found");
    }
    // Failures of the connect step and the greeting are reported under "(connect)".
    m_LastCommand = "(connect)";
    if (!m_Socket->Connect(address, port)) {
        m_Socket->Close();
        return StreamFailed(
            StrFormat("cannot connect to %s port %u", host.c_str(), static_cast<unsigned>(port)));
    }
    m_Connected = true;
    // In ByPort mode only port 465 gets TLS before the greeting.
    const bool implicit =
        tls.mode == SmtpTlsMode::Implicit || (tls.mode == SmtpTlsMode::ByPort && port == 465);
    if (implicit && !UpgradeToTls(host, tls.caFile)) {
        return false;
    }
    m_LastCommand = "(connect)";
    // Only a missing greeting fails here; a greeting with any other code goes on.
    if (ReadReply(220) == 0) {
        Quit();
        return false;
    }
    // Stores the EHLO code and text for ServerOffersStartTls; only a missing reply fails.
    const auto ehlo = [this] {
        if (!SendEhlo()) {
            return false;
        }
        m_LastEhloCode = ReadReply(250);
        m_LastEhloReply = m_LastReply;
        return m_LastEhloCode != 0;
    };
    if (!ehlo()) {
        Quit();
        return false;
    }
    // STARTTLS is tried only when the link is not yet encrypted, the mode allows it and the last
    // EHLO offered it.
    if (!m_Socket->IsTls() && tls.mode != SmtpTlsMode::Never && ServerOffersStartTls()) {
        if (!SendCommand("STARTTLS\r\n", "STARTTLS") || ReadReply(220) != 220) {
            m_TlsError = "the server did not start TLS: " + m_LastReply;
            // A failure already recorded by the send or the read is kept. Otherwise a 4xx refusal
            // is transient and any other refusal permanent.
            if (m_Failure == SmtpFailure::None) {
                Failed(m_LastCode / 100 == 4 ? SmtpFailure::Transient : SmtpFailure::Permanent,
                       StrFormat("%s port %u did not start TLS: %s", host.c_str(),
                                 static_cast<unsigned>(port), m_LastReply.c_str()));
            }
            Quit();
            return false;
        }
        if (!UpgradeToTls(host, tls.caFile)) {
            return false;
        }
        // EHLO is sent again because what was learnt before TLS must be replaced.
        if (!ehlo()) {
            Quit();
            return false;
        }
    }
    return true;
}

bool CSMTPConnection::Authenticate(int mechanism, const std::string& user,
                                   const std::string& password) {
    // Only codes 0, 1, 2 and 4 are known; 3 and any other value fail.
    switch (mechanism) {
    case kAuthLogin:
        return AuthLogin(user, password);
    case kAuthPlain:
        return AuthPlain(user, password);
    case kAuthNtlm:
        return AuthNtlm(user, password);
    case kAuthCramMd5:
        return AuthCramMd5(user, password);
    default:
        return false;
    }
}

int CSMTPConnection::ReadTransferReply(int expectedCode) {
    const int code = ReadReply(expectedCode);
    // Only the first refusal of the transfer is kept; later ones do not replace it.
    if (code >= 400 && m_RefusalCode == 0) {
        m_RefusalCode = code;
        m_Refusal = m_LastReply;
    }
    return code;
}

bool CSMTPConnection::Transfer(const CSMTPMessage& message) {
    m_RefusalCode = 0;
    m_Refusal.clear();
    const std::string sender = StrFormat("MAIL FROM:<%s>\r\n", message.m_From.m_Address.c_str());
    // ReadTransferReply fails only on a missing reply, so a refused sender or recipient lets the
    // transfer go on.
    if (!SendCommand(sender, sender.substr(0, sender.size() - 2)) || ReadTransferReply(250) == 0) {
        return false;
    }
    // Recipients are sent in the order To, Cc, Bcc.
    for (const int kind : {RECIPIENT_TO, RECIPIENT_CC, RECIPIENT_BCC}) {
        for (int i = 0; i < message.GetRecipientCount(kind); ++i) {
            const std::string rcpt =
                StrFormat("RCPT TO:<%s>\r\n", message.GetRecipient(i, kind).m_Address.c_str());
            if (!SendCommand(rcpt, rcpt.substr(0, rcpt.size() - 2)) ||
                ReadTransferReply(250) == 0) {
                return false;
            }
        }
    }
    if (!SendCommand("DATA\r\n", "DATA") || ReadTransferReply(354) == 0) {
        return false;
    }
    const std::string boundary(kMimeBoundary);
    const auto& attachments = message.GetAttachments();
    // The header is recorded as "(message)", so failures during the data name it.
    if (!SendCommand(message.GetHeader(), "(message)")) {
        return false;
    }
    // With attachments the body becomes the first MIME part; without attachments it follows the
    // header directly.
    if (!attachments.empty() &&
        !SendData(StrFormat("\r\n--%s\r\nContent-Type: text/plain; charset=us-ascii\r\n"
                            "Content-Transfer-Encoding: quoted-printable\r\n\r\n",
                            boundary.c_str()))) {
        return false;
    }
    if (!SendData(message.GetBody())) {
        return false;
    }
    for (const CSMTPAttachment* attachment : attachments) {
        const std::string name = HeaderValue(attachment->GetName());
        const std::string title = HeaderValue(attachment->GetTitle());
        const std::string partHeader =
            StrFormat("\r\n\r\n--%s\r\nContent-Type: application/octet-stream; name=%s\r\n"
                      "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; "
                      "filename=%s\r\n\r\n",
                      boundary.c_str(), name.c_str(), title.c_str());
        if (!SendData(partHeader) || !SendData(attachment->GetEncoded())) {
            return false;
        }
    }
    // The closing delimiter is the boundary with two dashes after it.
    if (!attachments.empty() && !SendData(StrFormat("\r\n--%s--", boundary.c_str()))) {
        return false;
    }
    // CRLF, a dot and CRLF end the data, and the final reply then decides the result.
    if (!SendCommand("\r\n.\r\n", "(end of data)")) {
        return false;
    }
    return ReadTransferReply(250) != 0;
}

bool CSMTPConnection::Quit() {
    bool result = false;
    if (m_Connected) {
        // A failure of the mail itself stays the reason given, whatever QUIT meets.
        const std::string error = m_Error;
        const SmtpFailure failure = m_Failure;
        if (SendCommand("QUIT\r\n", "QUIT")) {
            result = ReadReply(221) != 0;
        }
        m_Error = error;
        m_Failure = failure;
        m_Connected = false;
    }
    // Closed even when not connected.
    m_Socket->Close();
    return result;
}

std::vector<std::uint8_t> CSMTPConnection::DecodeChallenge() const {
    // Skips the three-digit code and its blank; a reply of four characters or fewer gives an empty
    // challenge.
    if (m_LastReply.size() <= 4) {
        return {};
    }
    return m_Codec.Decode(std::string_view(m_LastReply).substr(4));
}

} // namespace raidmon::mail
