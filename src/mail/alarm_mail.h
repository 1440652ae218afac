#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/smtp_connection.h"
#include "mail/smtp_message.h"

namespace raidmon::mail {

/// How a mail session is protected: the [SMTP] Security setting.
enum class SmtpSecurity {
    StartTls, // STARTTLS whenever offered; without it no account or password is sent
    Tls,      // TLS from the first byte
    None,     // plain text, the account and password too
};

/// "starttls", "tls", "none".
[[nodiscard]] const char* SecurityName(SmtpSecurity security);
/// The setting's value (case ignored); nothing for any other text.
[[nodiscard]] std::optional<SmtpSecurity> ParseSecurity(std::string_view text);

/// What an alarm mail needs from the SMTP settings.
struct AlarmMailSettings {
    std::string server;      // name or dotted IPv4 address
    std::uint16_t port = 25; // 465: implicit TLS
    std::string caFile;      // trusted besides the system's trust store; may be empty
    std::string account;
    std::string password;
    std::string senderAddr;
    SmtpSecurity security = SmtpSecurity::StartTls;
    std::string securityOrigin; // why that security applies, as mail-test tells it
    SmtpLimits limits;
};

/// The alarm mail for one event: the sender's bare address, the event text as subject, and
/// the "[SYSTEM ALARM]" body naming the event and the subsystem's address.
[[nodiscard]] CSMTPMessage ComposeAlarmMessage(const std::string& senderAddr,
                                               const std::vector<std::string>& recipients,
                                               const std::string& eventText,
                                               const std::string& agentAddress);

/// Tries NTLM, CRAM-MD5, LOGIN and PLAIN in that order and stops at the first that succeeds.
/// Returns that mechanism's code, or -1 when all four fail.
int AuthenticateInOrder(CSMTPConnection& connection, const std::string& user,
                        const std::string& password);

/// The name of a mechanism code: "NTLM", "CRAM-MD5", "LOGIN", "PLAIN".
[[nodiscard]] const char* MechanismName(int mechanism);

/// The alarm mail of several events at once: the first event's text and " (+K more)" as the
/// subject (the text alone for one event), and each event's body one after the other.
struct AlarmEvent {
    std::string text;
    std::string agentAddress;
};
[[nodiscard]] CSMTPMessage ComposeGroupedAlarmMessage(const std::string& senderAddr,
                                                      const std::vector<std::string>& recipients,
                                                      const std::vector<AlarmEvent>& events,
                                                      const std::string& subject);

/// One step of a test mail as the user sees it.
struct MailTestStep {
    std::string command; // what was sent, credentials hidden; or what happened
    int code = 0;        // reply code; 0 when no reply came; -1 for a step without a reply
    std::string reply;   // the reply text, or the explanation of a step without a reply
};

/// What became of one mail.
struct MailDelivery {
    enum class Outcome {
        Sent,      // the server accepted it for delivery
        NoServer,  // no server is set
        Transient, // worth another try later
        Permanent, // would fail the same way again
        Cancelled,
    };
    Outcome outcome = Outcome::Sent;
    /// The failure happened while connecting, greeting or saying EHLO (TLS included).
    bool connecting = false;
    std::string reason; // for anything but Sent, naming the server
    [[nodiscard]] bool Sent() const { return outcome == Outcome::Sent; }
};

using MailStepReport = std::function<void(const MailTestStep&)>;

/// Delivers one composed message with the settings: connect (within the limits, cancelled by
/// `cancel` when given), TLS as the Security setting asks, authentication only when account
/// and password are both set (never over plain text unless Security is none), the transfer and
/// QUIT.  `report` (may be empty) is told every reply and every step.
MailDelivery DeliverMail(const AlarmMailSettings& settings, const CSMTPMessage& message,
                         const SmtpCancel* cancel, const MailStepReport& report);

/// Sends one test alarm mail as the alarm dispatcher would, telling report about every step
/// on the way (the security used, the certificate, the mechanism accepted).  An empty
/// recipient list fails before anything is sent.
MailDelivery RunMailTest(const AlarmMailSettings& settings,
                         const std::vector<std::string>& recipients, const std::string& eventText,
                         const std::string& agentAddress, const MailStepReport& report);

} // namespace raidmon::mail
