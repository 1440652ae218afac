/*
 * Sends the finished report as an alarm mail with the report file attached, and keeps the outcome
 * for Sent() and Failure(). Each call clears the last result, stops with a traced failure when no
 * server or no recipient is set, then composes, attaches and delivers.
 */
#include "report/report_mailer.h"

#include <utility>

#include "mail/smtp_attachment.h"
#include "mail/smtp_message.h"
#include "platform/trace.h"

namespace raidmon::report {

SmtpReportMailer::SmtpReportMailer(mail::AlarmMailSettings settings,
                                   std::vector<std::string> recipients)
    : m_Settings(std::move(settings)), m_Recipients(std::move(recipients)) {}

void SmtpReportMailer::SendAlarmMail(const std::string& agentAddress, const std::string& eventText,
                                     const std::string& attachmentPath) {
    // Reset first, so a result left from an earlier call never shows after this one.
    m_Sent = false;
    m_Failure.clear();
    auto fail = [this](std::string why) {
        m_Failure = std::move(why);
        platform::Trace("report mail: %s", m_Failure.c_str());
    };
    if (m_Settings.server.empty()) {
        return fail("no SMTP server is set");
    }
    if (m_Recipients.empty()) {
        return fail("no enabled mail recipient");
    }
    mail::CSMTPMessage message =
        mail::ComposeAlarmMessage(m_Settings.senderAddr, m_Recipients, eventText, agentAddress);
    // The attachment must outlive the transfer.  One that could not be read has no name and is
    // left out, so the alarm itself still goes out.
    mail::CSMTPAttachment attachment;
    static_cast<void>(attachment.Attach(attachmentPath));
    if (!attachment.GetName().empty()) {
        message.AddAttachment(&attachment);
    }
    // Sent stays false unless delivery succeeds; the delivery's reason becomes the failure text.
    const mail::MailDelivery delivery = mail::DeliverMail(m_Settings, message, nullptr, {});
    if (!delivery.Sent()) {
        return fail(delivery.reason);
    }
    m_Sent = true;
}

} // namespace raidmon::report
