#include "mail/alarm_mail.h"

#include "platform/str_format.h"

namespace raidmon::mail {

CSMTPMessage ComposeAlarmMessage(const std::string& senderAddr,
                                 const std::vector<std::string>& recipients,
                                 const std::string& eventText, const std::string& agentAddress) {
    CSMTPMessage message;
    message.m_From.m_Address = senderAddr;
    message.m_Subject = eventText;
    for (const std::string& recipient : recipients) {
        message.AddRecipient(CSMTPAddress{"", recipient}, RECIPIENT_TO);
    }
    message.SetBody(
        platform::StrFormat("[SYSTEM ALARM]\r\n\r\n\t\t\t\t\tEvent: %s\r\n\t\t\t\t\tIP: %s\r\n",
                            eventText.c_str(), agentAddress.c_str()));
    return message;
}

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
    for (const int mechanism : {kAuthNtlm, kAuthCramMd5, kAuthLogin, kAuthPlain}) {
        if (connection.Authenticate(mechanism, user, password)) {
            return mechanism;
        }
    }
    return -1;
}

MailTestResult RunMailTest(const AlarmMailSettings& settings,
                           const std::vector<std::string>& recipients, const std::string& eventText,
                           const std::string& agentAddress,
                           const std::function<void(const MailTestStep&)>& report) {
    const auto note = [&report](std::string what, std::string text) {
        report(MailTestStep{std::move(what), -1, std::move(text)});
    };
    if (settings.server.empty()) {
        note("server", "no SMTP server is set");
        return MailTestResult::NoServer;
    }
    CSMTPConnection connection;
    connection.SetReplyObserver(
        [&report](const std::string& command, int code, const std::string& reply) {
            report(MailTestStep{command, code, reply});
        });
    note("connect", platform::StrFormat("%s port %u", settings.server.c_str(),
                                        static_cast<unsigned>(settings.port)));
    const SmtpTlsOptions tls{SmtpTlsMode::ByPort, settings.caFile};
    if (!connection.Connect(settings.server, settings.port, tls)) {
        note("connect", connection.GetTlsError().empty()
                            ? "failed to connect to the SMTP server"
                            : "TLS failed: " + connection.GetTlsError());
        return MailTestResult::ConnectFailed;
    }
    note("TLS", connection.IsTls() ? "the connection is encrypted"
                                   : "the server offers no TLS: the connection is not encrypted");
    if (!settings.account.empty() && !settings.password.empty()) {
        const int mechanism = AuthenticateInOrder(connection, settings.account, settings.password);
        if (mechanism < 0) {
            note("authenticate", "NTLM, CRAM-MD5, LOGIN and PLAIN all failed");
            connection.Quit();
            return MailTestResult::AuthFailed;
        }
        note("authenticate", std::string("accepted with ") + MechanismName(mechanism));
    } else {
        note("authenticate", "skipped: account or password not set");
    }
    if (recipients.empty()) {
        note("recipients", "no enabled mail recipient");
        connection.Quit();
        return MailTestResult::NoRecipients;
    }
    const CSMTPMessage message =
        ComposeAlarmMessage(settings.senderAddr, recipients, eventText, agentAddress);
    const bool transferred = connection.Transfer(message);
    const bool accepted = transferred && connection.GetLastCode() / 100 == 2;
    connection.Quit();
    return accepted ? MailTestResult::Sent : MailTestResult::Refused;
}

} // namespace raidmon::mail
