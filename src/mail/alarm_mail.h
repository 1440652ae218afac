#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mail/smtp_connection.h"
#include "mail/smtp_message.h"

namespace raidmon::mail {

/// What an alarm mail needs from the SMTP settings.
struct AlarmMailSettings {
    std::string server;      // name or dotted IPv4 address
    std::uint16_t port = 25; // 465: implicit TLS
    std::string caFile;      // trusted besides the system's trust store; may be empty
    std::string account;
    std::string password;
    std::string senderAddr;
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

/// One step of a test mail as the user sees it.
struct MailTestStep {
    std::string command; // what was sent, credentials hidden; or what happened
    int code = 0;        // reply code; 0 when no reply came; -1 for a step without a reply
    std::string reply;   // the reply text, or the explanation of a step without a reply
};

enum class MailTestResult { Sent, NoServer, ConnectFailed, AuthFailed, NoRecipients, Refused };

/// Sends one test alarm mail as the alarm dispatcher would (authentication only when account
/// and password are both set), telling report about every step on the way. Sent means the
/// server accepted the message for delivery.
MailTestResult RunMailTest(const AlarmMailSettings& settings,
                           const std::vector<std::string>& recipients, const std::string& eventText,
                           const std::string& agentAddress,
                           const std::function<void(const MailTestStep&)>& report);

} // namespace raidmon::mail
