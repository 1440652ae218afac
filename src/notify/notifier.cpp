#include "notify/notifier.h"

#include "mail/smtp_attachment.h"
#include "mail/smtp_connection.h"
#include "mail/smtp_message.h"
#include "platform/str_format.h"
#include "platform/trace.h"

namespace raidmon::notify {

NotifyAgent NotifyAgentOf(const monitor::CAgentItem& agent) {
    return NotifyAgent{agent.AddressText(), agent.m_SysInfo.onBoardEthernet != 0};
}

mail::AlarmMailSettings AlarmMailSettingsOf(const settings::Preferences& record) {
    mail::AlarmMailSettings settings;
    settings.server = record.Server;
    // A port outside the TCP range is read as the standard one.
    settings.port = record.SmtpPort > 0 && record.SmtpPort <= 65535
                        ? static_cast<std::uint16_t>(record.SmtpPort)
                        : std::uint16_t{25};
    settings.caFile = record.CAFile;
    settings.account = record.Account;
    settings.password = record.Password;
    settings.senderAddr = record.SenderAddr;
    return settings;
}

CNotifier::CNotifier(const settings::CPreferences& preferences, const books::MailBook& mailBook,
                     const books::MsgBook& msgBook, IAlarms& alarms, MessageBoard& messages,
                     NetMessenger messenger)
    : m_Preferences(preferences), m_MailBook(mailBook), m_MsgBook(msgBook), m_Alarms(alarms),
      m_Messages(messages), m_Messenger(std::move(messenger)) {}

void CNotifier::NotifyEvent(const NotifyAgent& agent, const std::string& text,
                            const mail::CSMTPAttachment* attachment) {
    const settings::Preferences record = m_Preferences.Get();
    if (!record.EnableNotify) {
        return;
    }
    const std::uint32_t type = record.NotifyType;
    if ((type & NOTIFY_NETSEND) != 0) {
        SendNetMessage(agent, text);
    }
    if ((type & NOTIFY_MAIL) != 0) {
        if ((type & NOTIFY_MAIL_NO_ETHERNET_ONLY) != 0 && agent.onBoardEthernet) {
            return; // such a subsystem is reached otherwise: no mail, no beeper, no flashing
        }
        SendAlarmMail(agent, text, attachment);
    }
    if ((type & NOTIFY_BEEPER) != 0) {
        m_Alarms.StartBeeper();
    }
    if ((type & NOTIFY_FLASH) != 0) {
        m_Alarms.StartFlashing();
    }
}

void CNotifier::NotifyEvent(monitor::CAgentItem& agent, const std::string& text,
                            const mail::CSMTPAttachment* attachment) {
    NotifyEvent(NotifyAgentOf(agent), text, attachment);
}

bool CNotifier::SendAlarmMail(const NotifyAgent& agent, const std::string& text,
                              const mail::CSMTPAttachment* attachment) {
    const mail::AlarmMailSettings settings = AlarmMailSettingsOf(m_Preferences.Get());
    if (settings.server.empty()) {
        m_Messages.ShowMessage(kMessageNoSmtpServer);
        return false;
    }
    mail::CSMTPConnection connection;
    if (!connection.Connect(settings.server, settings.port,
                            mail::SmtpTlsOptions{mail::SmtpTlsMode::ByPort, settings.caFile})) {
        platform::Trace("SendAlarmMail==> cannot reach %s port %u %s", settings.server.c_str(),
                        static_cast<unsigned>(settings.port), connection.GetTlsError().c_str());
        m_Messages.ShowMessage(kMessageSmtpConnectFailed);
        return false;
    }
    if (!settings.account.empty() && !settings.password.empty() &&
        mail::AuthenticateInOrder(connection, settings.account, settings.password) < 0) {
        platform::Trace("SendAlarmMail==> every authentication mechanism failed");
        connection.Quit();
        return false;
    }
    // One snapshot of the book: the user may edit it meanwhile.
    const std::vector<books::CMailItem> book = m_MailBook.Items();
    if (book.empty()) {
        connection.Quit();
        return false;
    }
    std::vector<std::string> recipients;
    for (const books::CMailItem& item : book) {
        if (item.IsEnabled()) {
            recipients.emplace_back(item.Address());
        }
    }
    // With every recipient disabled the transfer is still tried; the server refuses it.
    mail::CSMTPMessage message =
        mail::ComposeAlarmMessage(settings.senderAddr, recipients, text, agent.address);
    if (attachment != nullptr && !attachment->GetName().empty()) {
        message.AddAttachment(attachment);
    }
    const bool accepted = connection.Transfer(message) && connection.GetLastCode() / 100 == 2;
    if (!accepted) {
        platform::Trace("SendAlarmMail==> transfer refused: %d %s", connection.GetLastCode(),
                        connection.GetLastReply().c_str());
    }
    connection.Quit();
    return accepted;
}

void CNotifier::SendNetMessage(const NotifyAgent& agent, const std::string& text) {
    const std::string message =
        platform::StrFormat("IP:%s, Event:%s", agent.address.c_str(), text.c_str());
    for (const books::CMsgItem& item : m_MsgBook.EnabledItems()) {
        const NetSendResult result = m_Messenger.Send(std::string(item.Computer()), message);
        switch (result.outcome) {
        case NetSendResult::Outcome::Sent:
            break;
        case NetSendResult::Outcome::NotInstalled:
            // No other computer can be reached either: say so once for the event.
            ShowNetMessageError(result.reason);
            return;
        case NetSendResult::Outcome::Failed:
        case NetSendResult::Outcome::TimedOut:
            ShowNetMessageError(result.reason);
            break;
        }
    }
}

void CNotifier::ShowNetMessageError(const std::string& reason) {
    if (reason.empty()) {
        return; // no text to show
    }
    m_Messages.ShowText(kNetMessengerPrefix + reason);
}

} // namespace raidmon::notify
