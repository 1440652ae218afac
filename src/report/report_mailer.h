#pragma once

#include <string>
#include <vector>

#include "mail/alarm_mail.h"
#include "report/report_job.h"

namespace raidmon::report {

/// Mails the report as the alarm mail does: the configured server (TLS where offered, by port),
/// authentication when account and password are both set, the alarm message of the event text
/// to every recipient, and the report file as its one attachment.  Failures are traced and kept
/// for Sent(); they never fail the report job.
class SmtpReportMailer final : public ReportMailer {
public:
    SmtpReportMailer(mail::AlarmMailSettings settings, std::vector<std::string> recipients);

    void SendAlarmMail(const std::string& agentAddress, const std::string& eventText,
                       const std::string& attachmentPath) override;

    /// True once a message was accepted by the server.
    [[nodiscard]] bool Sent() const { return m_Sent; }
    /// Why the last mail did not go out; empty after a success.
    [[nodiscard]] const std::string& Failure() const { return m_Failure; }

private:
    mail::AlarmMailSettings m_Settings;
    std::vector<std::string> m_Recipients;
    bool m_Sent = false;
    std::string m_Failure;
};

} // namespace raidmon::report
