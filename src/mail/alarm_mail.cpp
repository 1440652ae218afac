/*
 * Builds alarm mails and sends one message over an SMTP connection, turning each way it can fail
 * into a MailDelivery outcome. ComposeAlarmMessage and RunMailTest wrap ComposeGroupedAlarmMessage
 * and DeliverMail. DeliverMail connects with the TLS mode the Security setting picks,
 * authenticates through AuthenticateInOrder only when both credentials are set, transfers and
 * quits. FailureOf and ByCode classify each failure from the connection's recorded failure class
 * and reply codes. The caller's report receives two kinds of steps: the function's own notes with
 * code -1, and every server reply through the connection's observer.
 */
#include "mail/alarm_mail.h"

#include <cctype>

#include "platform/str_format.h"

namespace raidmon::mail {

CSMTPMessage ComposeAlarmMessage(const std::string& senderAddr,
                                 const std::vector<std::string>& recipients,
                                 const std::string& eventText, const std::string& agentAddress) {
    // One event, so the subject is that event's own text and the body holds a single alarm block.
    return ComposeGroupedAlarmMessage(senderAddr, recipients, {AlarmEvent{eventText, agentAddress}},
                                      eventText);
}

// Any code outside the four known mechanisms gives "?".
const char* MechanismName(int mechanism) {
    switch (mechanism) {
    case kAuthLogin:
        return "LOGIN";
    case kAuthPlain:
        return "PLAIN";
    case kAuthNtlm:
        return "NTLM";
    case kAuthCramMd5:
        return "CRAM-MD5";
    default:
        return "?";
    }
}

int AuthenticateInOrder(CSMTPConnection& connection, const std::string& user,
                        const std::string& password) {
    // Stops at the first mechanism the server accepts. When all four fail, DeliverMail then quotes
    // whatever reply and code the connection kept from these attempts.
    for (const int mechanism : {kAuthNtlm, kAuthCramMd5, kAuthLogin, kAuthPlain}) {
        if (connection.Authenticate(mechanism, user, password)) {
            return mechanism;
        }
    }
    return -1;
}

namespace {

// The failure the connection recorded, or `fallback` when it recorded none; cancelled whenever
// the cancel was raised, whatever the step met.
MailDelivery FailureOf(const CSMTPConnection& connection, const SmtpCancel* cancel, bool connecting,
                       MailDelivery::Outcome fallback, std::string reason) {
    MailDelivery result;
    result.connecting = connecting;
    // Prefers the connection's own error text over the caller's reason.
    result.reason = connection.GetError().empty() ? std::move(reason) : connection.GetError();
    switch (connection.GetFailure()) {
    case SmtpFailure::None:
        result.outcome = fallback;
        // With no recorded failure class, the caller's reason replaces any error text the
        // connection held.
        result.reason = std::move(reason);
        break;
    case SmtpFailure::Transient:
        result.outcome = MailDelivery::Outcome::Transient;
        break;
    case SmtpFailure::Permanent:
        result.outcome = MailDelivery::Outcome::Permanent;
        break;
    case SmtpFailure::Cancelled:
        result.outcome = MailDelivery::Outcome::Cancelled;
        break;
    }
    // A raised cancel overrides whatever class the connection recorded.
    if (cancel != nullptr && cancel->IsCancelled()) {
        result.outcome = MailDelivery::Outcome::Cancelled;
    }
    return result;
}

MailDelivery::Outcome ByCode(int code) {
    // Only 4xx counts as transient; everything else is permanent, including 5xx and a code of 0.
    // Example: 451 / 100 == 4 gives Transient, and 550 gives Permanent.
    return code / 100 == 4 ? MailDelivery::Outcome::Transient : MailDelivery::Outcome::Permanent;
}

} // namespace

const char* SecurityName(SmtpSecurity security) {
    switch (security) {
    case SmtpSecurity::StartTls:
        return "starttls";
    case SmtpSecurity::Tls:
        return "tls";
    case SmtpSecurity::None:
        return "none";
    }
    // Reached only for a value outside the three enumerators, which then reads as "starttls".
    return "starttls";
}

std::optional<SmtpSecurity> ParseSecurity(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        // The cast to unsigned char keeps std::tolower away from negative values, which it does
        // not accept.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const SmtpSecurity security :
         {SmtpSecurity::StartTls, SmtpSecurity::Tls, SmtpSecurity::None}) {
        // Compares against SecurityName, so the parsed names always match the printed ones. For
        // example, "STARTTLS" parses to StartTls, while "" or "ssl" gives nullopt.
        if (lower == SecurityName(security)) {
            return security;
        }
    }
    return std::nullopt;
}

CSMTPMessage ComposeGroupedAlarmMessage(const std::string& senderAddr,
                                        const std::vector<std::string>& recipients,
                                        const std::vector<AlarmEvent>& events,
                                        const std::string& subject) {
    CSMTPMessage message;
    message.m_From.m_Address = senderAddr;
    message.m_Subject = subject;
    for (const std::string& recipient : recipients) {
        // Each recipient is added as a To address with an empty display name.
        message.AddRecipient(CSMTPAddress{"", recipient}, RECIPIENT_TO);
    }
    std::string body;
    for (const AlarmEvent& event : events) {
        // A CRLF separates consecutive alarm blocks; an empty event list leaves the body empty.
        if (!body.empty()) {
            body += "\r\n";
        }
        body +=
            platform::StrFormat("[SYSTEM ALARM]\r\n\r\n\t\t\t\t\tEvent: %s\r\n\t\t\t\t\tIP: %s\r\n",
                                event.text.c_str(), event.agentAddress.c_str());
    }
    message.SetBody(body);
    return message;
}

MailDelivery DeliverMail(const AlarmMailSettings& settings, const CSMTPMessage& message,
                         const SmtpCancel* cancel, const MailStepReport& report) {
    using Outcome = MailDelivery::Outcome;
    // Steps that have no server reply go to the report with code -1, and nothing happens when
    // report is empty.
    const auto note = [&report](std::string what, std::string text) {
        if (report) {
            report(MailTestStep{std::move(what), -1, std::move(text)});
        }
    };
    // This "host port N" text is the prefix of nearly every failure reason below.
    const std::string server = platform::StrFormat("%s port %u", settings.server.c_str(),
                                                   static_cast<unsigned>(settings.port));
    // Returns before any connection exists, so only this note reaches the report.
    if (settings.server.empty()) {
        note("server", "no SMTP server is set");
        return {MailDelivery::Outcome::NoServer, false, "no SMTP server is set"};
    }
    CSMTPConnection connection;
    // The limits and cancel are set before Connect so that they also govern connecting and the
    // greeting.
    connection.SetLimits(settings.limits, cancel);
    if (report) {
        // The observer captures report by reference, which is valid only because the connection
        // dies when this function returns.
        connection.SetReplyObserver(
            [&report](const std::string& command, int code, const std::string& reply) {
                report(MailTestStep{command, code, reply});
            });
    }
    note("security",
         std::string(SecurityName(settings.security)) +
             (settings.securityOrigin.empty() ? "" : " (" + settings.securityOrigin + ")"));
    note("connect", server);
    // Tls maps to Implicit, StartTls to StartTlsWhenOffered, and None to Never.
    const SmtpTlsMode mode = settings.security == SmtpSecurity::Tls ? SmtpTlsMode::Implicit
                             : settings.security == SmtpSecurity::StartTls
                                 ? SmtpTlsMode::StartTlsWhenOffered
                                 : SmtpTlsMode::Never;
    if (!connection.Connect(settings.server, settings.port,
                            SmtpTlsOptions{mode, settings.caFile})) {
        // A connect failure with no recorded class falls back to Transient and is flagged as
        // happening while connecting.
        MailDelivery failed = FailureOf(connection, cancel, true, MailDelivery::Outcome::Transient,
                                        "cannot connect to " + server);
        note("connect", failed.reason);
        return failed;
    }
    if (connection.IsTls()) {
        note("TLS",
             "the connection is encrypted; certificate subject " + connection.GetPeerSubject());
    } else {
        note("TLS", settings.security == SmtpSecurity::None
                        ? "not used (Security=none): the connection is not encrypted"
                        : "the server offers no STARTTLS: the connection is not encrypted");
    }
    // Every failure after a successful connect goes through here, so the report learns the reason
    // and the session is closed with QUIT.
    const auto give = [&](MailDelivery failed) {
        note("failed", failed.reason);
        connection.Quit();
        return failed;
    };
    if (!settings.account.empty() && !settings.password.empty()) {
        // An unencrypted session under any Security other than none is refused as Permanent before
        // any credential is sent.
        if (!connection.IsTls() && settings.security != SmtpSecurity::None) {
            return give({MailDelivery::Outcome::Permanent, false,
                         server + " offers no STARTTLS: the account and password are not sent "
                                  "in clear text (set [SMTP] Security=none to allow it)"});
        }
        if (!connection.IsTls()) {
            note("warning", "the account and password go out in clear text (Security=none)");
        }
        const int mechanism = AuthenticateInOrder(connection, settings.account, settings.password);
        if (mechanism < 0) {
            MailDelivery failed = FailureOf(connection, cancel, false, Outcome::Permanent, {});
            // A Permanent fallback becomes Transient when the last reply was 4xx. Transient and
            // Cancelled results from FailureOf are kept as they are.
            if (failed.outcome == Outcome::Permanent && connection.GetLastCode() / 100 == 4) {
                failed.outcome = Outcome::Transient;
            }
            // The reason is always replaced, because FailureOf got an empty fallback here.
            failed.reason =
                server + " refused the account " + settings.account +
                " (NTLM, CRAM-MD5, LOGIN and PLAIN tried): " + connection.GetLastReply();
            return give(failed);
        }
        note("authenticate", std::string("accepted with ") + MechanismName(mechanism));
    } else {
        note("authenticate", "skipped: account or password not set");
    }
    const bool transferred = connection.Transfer(message);
    // A successful Transfer still counts as delivered only with a 2xx final reply.
    if (transferred && connection.GetLastCode() / 100 == 2) {
        note("delivery", "the server accepted the mail: " + connection.GetLastReply());
        connection.Quit();
        // A default MailDelivery means Sent, with no reason.
        return {};
    }
    // A refusal says more than what became of the rest of the transfer after it.
    if (connection.GetRefusalCode() != 0) {
        // A recorded refusal is classified by its own code, not by the final reply.
        return give({ByCode(connection.GetRefusalCode()), false,
                     server + " refused the mail: " + connection.GetRefusal()});
    }
    if (!transferred) {
        // A failed transfer without a refusal uses the connection's failure class, falling back to
        // Transient.
        return give(FailureOf(connection, cancel, false, Outcome::Transient,
                              "the transfer to " + server + " failed"));
    }
    // The transfer completed but the final reply was not 2xx, so that reply's code decides.
    return give({ByCode(connection.GetLastCode()), false,
                 server + " refused the mail: " + connection.GetLastReply()});
}

MailDelivery RunMailTest(const AlarmMailSettings& settings,
                         const std::vector<std::string>& recipients, const std::string& eventText,
                         const std::string& agentAddress, const MailStepReport& report) {
    // The recipient check applies only when a server is set. With no server, DeliverMail still
    // reports NoServer.
    if (recipients.empty() && !settings.server.empty()) {
        return {MailDelivery::Outcome::Permanent, false, "no enabled mail recipient"};
    }
    // A null cancel means a test mail cannot be cancelled.
    return DeliverMail(
        settings, ComposeAlarmMessage(settings.senderAddr, recipients, eventText, agentAddress),
        nullptr, report);
}

} // namespace raidmon::mail
