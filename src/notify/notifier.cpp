/*
 * Turns one monitor event into the notifications the preferences ask for. Messenger popups go to
 * one delivery worker and alarm mails to another, except a mail with an attachment, which is sent
 * at once on the calling thread; beeper and flashing are started directly. Mails without an
 * attachment are grouped: for GroupSeconds after a first event, later events join its delivery
 * until it is sealed, and that delivery is due when the window closes. Both workers report
 * failures through Tell, which signals the failure callback, writes the log and shows the text on
 * the message board. AttemptAlarmMail builds the settings from a snapshot of the preferences,
 * composes and delivers the mail, and maps the result to a DeliveryAttempt.
 */
#include "notify/notifier.h"

#include "mail/smtp_attachment.h"
#include "mail/smtp_connection.h"
#include "mail/smtp_message.h"
#include "platform/str_format.h"
#include "settings/strings.h"
#include "platform/trace.h"

namespace raidmon::notify {

namespace {

// Prefix of the failure text when the failure happened after the connection was made.
constexpr const char* kMailFailed = "Failed to send the alarm mail";

// The subject of an alarm mail: the first event's text, the subsystem's name when the
// SubjectSource setting asks for it, and how many events follow in the same mail.
std::string AlarmSubject(const std::vector<mail::AlarmEvent>& events, const std::string& source,
                         int subjectSource) {
    // events must not be empty; both callers pass at least one event. Three events with
    // SubjectSource 1 give "Disk failed - Array A (+2 more)".
    std::string subject = events.front().text;
    if (subjectSource == 1) {
        subject += " - " + source;
    }
    if (events.size() > 1) {
        subject += platform::StrFormat(" (+%zu more)", events.size() - 1);
    }
    return subject;
}

std::string QuotedEvents(const std::vector<mail::AlarmEvent>& events) {
    std::string text = "\"" + events.front().text + "\"";
    if (events.size() > 1) {
        text += platform::StrFormat(" (+%zu more)", events.size() - 1);
    }
    return text;
}

// The messenger messages of one event, to every enabled computer.
class NetMessageDelivery : public IDelivery {
public:
    NetMessageDelivery(CNotifier& notifier, NotifyAgent agent, std::string text)
        : m_Notifier(notifier), m_Agent(std::move(agent)), m_Text(std::move(text)) {}
    std::string Describe() const override { return "messenger message \"" + m_Text + "\""; }
    DeliveryAttempt Attempt(const mail::SmtpCancel& cancel) override {
        // Each failure is told as it happens; the messenger is not retried.
        if (!m_Notifier.SendNetMessage(m_Agent, m_Text, cancel.Fd())) {
            return {DeliveryAttempt::Outcome::Cancelled, {}};
        }
        return {};
    }

private:
    CNotifier& m_Notifier;
    const NotifyAgent m_Agent;
    const std::string m_Text;
};

} // namespace

// One alarm mail waiting for the mail worker, with the events it takes until it is sealed.
class CNotifier::AlarmMailDelivery : public IDelivery {
public:
    AlarmMailDelivery(CNotifier& notifier, mail::AlarmEvent first, std::string source)
        : m_Notifier(notifier), m_Source(std::move(source)), m_Events{std::move(first)} {}

    /// Adds an event unless the mail is sealed.
    bool Add(mail::AlarmEvent event) {
        std::scoped_lock lock(m_Lock);
        // Once the mail is sealed, Add refuses, and NotifyEvent starts a new mail for the event
        // instead.
        if (m_Sealed) {
            return false;
        }
        m_Events.push_back(std::move(event));
        return true;
    }
    void Seal() override {
        std::scoped_lock lock(m_Lock);
        m_Sealed = true;
    }
    std::string Describe() const override {
        std::scoped_lock lock(m_Lock);
        return "alarm mail " + QuotedEvents(m_Events);
    }
    DeliveryAttempt Attempt(const mail::SmtpCancel& cancel) override {
        std::vector<mail::AlarmEvent> events;
        {
            std::scoped_lock lock(m_Lock);
            // The events are copied under the lock, so an Add made during the slow delivery never
            // races with the read.
            events = m_Events;
        }
        return m_Notifier.AttemptAlarmMail(events, m_Source, &cancel);
    }

private:
    CNotifier& m_Notifier;
    const std::string m_Source;
    mutable std::mutex m_Lock; // guards the members below
    std::vector<mail::AlarmEvent> m_Events;
    bool m_Sealed = false;
};

NotifyAgent NotifyAgentOf(const monitor::CAgentItem& agent) {
    return NotifyAgent{agent.AddressText(), agent.m_SysInfo.onBoardEthernet != 0,
                       agent.DisplayName()};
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
    if (const auto chosen = mail::ParseSecurity(record.Security)) {
        settings.security = *chosen;
        settings.securityOrigin = "[SMTP] Security";
    } else {
        if (!record.Security.empty()) {
            platform::Trace("AlarmMailSettingsOf==> unknown Security '%s' read as not set",
                            record.Security.c_str());
        }
        // With no valid Security value, port 465 means TLS from the start, an account means
        // STARTTLS, and otherwise no encryption. securityOrigin records which of these rules
        // chose.
        const bool account = !record.Account.empty();
        settings.security = settings.port == 465 ? mail::SmtpSecurity::Tls
                            : account            ? mail::SmtpSecurity::StartTls
                                                 : mail::SmtpSecurity::None;
        settings.securityOrigin = settings.port == 465 ? "no Security setting: port 465"
                                  : account            ? "no Security setting: an account is set"
                                                       : "no Security setting and no account";
    }
    return settings;
}

CNotifier::CNotifier(const settings::CPreferences& preferences, const books::MailBook& mailBook,
                     const books::MsgBook& msgBook, IAlarms& alarms, MessageBoard& messages,
                     NetMessenger messenger, NotifierOptions options)
    : m_Preferences(preferences), m_MailBook(mailBook), m_MsgBook(msgBook), m_Alarms(alarms),
      m_Messages(messages), m_Messenger(std::move(messenger)), m_Log(std::move(options.log)),
      m_Failed(std::move(options.failed)),
      m_NetWorker([this](const std::string& text) { Tell(text, kMessengerChannel); },
                  [] { return 0; }, options.delivery),
      m_MailWorker([this](const std::string& text) { Tell(text, kMailChannel); },
                   [this] { return m_Preferences.Get().RetryCount; }, options.delivery) {}

CNotifier::~CNotifier() {
    Stop();
}

void CNotifier::Stop() {
    m_NetWorker.Stop();
    m_MailWorker.Stop();
}

// Order of reporting: the failure callback, then the log, then the message board, which does not
// wait for the user.
void CNotifier::Tell(const std::string& text, const char* channel) {
    platform::Trace("CNotifier==> %s", text.c_str());
    if (m_Failed) {
        m_Failed(channel);
    }
    if (m_Log) {
        m_Log(text);
    }
    m_Messages.ShowText(text);
}

void CNotifier::NotifyEvent(const NotifyAgent& agent, const std::string& text,
                            const mail::CSMTPAttachment* attachment) {
    // One snapshot of the preferences serves the whole event.
    const settings::Preferences record = m_Preferences.Get();
    if (!record.EnableNotify) {
        return;
    }
    const std::uint32_t type = record.NotifyType;
    if ((type & NOTIFY_NETSEND) != 0) {
        m_NetWorker.Enqueue(std::make_shared<NetMessageDelivery>(*this, agent, text));
    }
    if ((type & NOTIFY_MAIL) != 0) {
        if ((type & NOTIFY_MAIL_NO_ETHERNET_ONLY) != 0 && agent.onBoardEthernet) {
            return; // such a subsystem is reached otherwise: no mail, no beeper, no flashing
        }
        // An attachment is sent at once on this thread: it is not grouped and not queued.
        if (attachment != nullptr) {
            SendAlarmMail(agent, text, attachment);
        } else {
            const std::string source =
                agent.displayName.empty() ? agent.address : agent.displayName;
            mail::AlarmEvent event{text, agent.address};
            const auto now = std::chrono::steady_clock::now();
            // m_GroupLock guards m_OpenGroup and m_GroupCloses for every thread that calls
            // NotifyEvent.
            std::scoped_lock lock(m_GroupLock);
            // With GroupSeconds 60 and a group opened at t=0, an event at t=20 joins that group;
            // one at t=70, or one arriving after the mail was sealed, starts a new mail.
            if (record.GroupSeconds > 0 && m_OpenGroup && now < m_GroupCloses &&
                m_OpenGroup->Add(event)) {
                // Goes out with the mail of the first event of the grouping time.
            } else {
                auto item = std::make_shared<AlarmMailDelivery>(*this, std::move(event), source);
                auto due = now;
                if (record.GroupSeconds > 0) {
                    m_OpenGroup = item;
                    m_GroupCloses = now + std::chrono::seconds(record.GroupSeconds);
                    due = m_GroupCloses;
                } else {
                    // Without grouping, the mail is due at once and no earlier group can take
                    // later events.
                    m_OpenGroup.reset();
                }
                m_MailWorker.Enqueue(std::move(item), due);
            }
        }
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

DeliveryAttempt CNotifier::AttemptAlarmMail(const std::vector<mail::AlarmEvent>& events,
                                            const std::string& firstSource,
                                            const mail::SmtpCancel* cancel,
                                            const mail::CSMTPAttachment* attachment) {
    const settings::Preferences record = m_Preferences.Get();
    const mail::AlarmMailSettings settings = AlarmMailSettingsOf(record);
    // An empty server name is told once here and not retried.
    if (settings.server.empty()) {
        // Told at once; there is nothing to retry.
        const std::string text = settings::LoadString(settings::kMessageNoSmtpServer);
        if (m_Failed) {
            m_Failed(kMailChannel);
        }
        if (m_Log) {
            m_Log(text + ": alarm mail " + QuotedEvents(events) + " not sent");
        }
        m_Messages.ShowMessage(settings::kMessageNoSmtpServer);
        return {};
    }
    // One snapshot of the book: the user may edit it meanwhile.  An empty book sends nothing.
    const std::vector<books::CMailItem> book = m_MailBook.Items();
    if (book.empty()) {
        platform::Trace("SendAlarmMail==> the mail book is empty");
        return {};
    }
    // Disabled entries are left out.
    std::vector<std::string> recipients;
    for (const books::CMailItem& item : book) {
        if (item.IsEnabled()) {
            recipients.emplace_back(item.Address());
        }
    }
    // With every recipient disabled the transfer is still tried; the server refuses it.
    mail::CSMTPMessage message =
        mail::ComposeGroupedAlarmMessage(settings.senderAddr, recipients, events,
                                         AlarmSubject(events, firstSource, record.SubjectSource));
    // An attachment with no name is not attached.
    if (attachment != nullptr && !attachment->GetName().empty()) {
        message.AddAttachment(attachment);
    }
    const mail::MailDelivery delivery = mail::DeliverMail(settings, message, cancel, {});
    // Built before the switch; the prefix depends on whether the failure happened while
    // connecting, and it is followed by ": " and the delivery's reason.
    const std::string failure =
        (delivery.connecting ? settings::LoadString(kMessageSmtpConnectFailed)
                             : std::string(kMailFailed)) +
        ": " + delivery.reason;
    switch (delivery.outcome) {
    case mail::MailDelivery::Outcome::Sent:
        // The third field marks the mail as actually delivered.
        return {DeliveryAttempt::Outcome::Done, {}, true};
    case mail::MailDelivery::Outcome::NoServer:
        break;
    case mail::MailDelivery::Outcome::Transient:
        return {DeliveryAttempt::Outcome::Transient, failure};
    case mail::MailDelivery::Outcome::Permanent:
        return {DeliveryAttempt::Outcome::Permanent, failure};
    case mail::MailDelivery::Outcome::Cancelled:
        return {DeliveryAttempt::Outcome::Cancelled, failure};
    }
    return {};
}

// The synchronous path, used when an attachment comes with the event. Any outcome other than Done
// is told at once, since nothing will retry it.
bool CNotifier::SendAlarmMail(const NotifyAgent& agent, const std::string& text,
                              const mail::CSMTPAttachment* attachment) {
    const std::vector<mail::AlarmEvent> events{mail::AlarmEvent{text, agent.address}};
    const DeliveryAttempt attempt = AttemptAlarmMail(
        events, agent.displayName.empty() ? agent.address : agent.displayName, nullptr, attachment);
    if (attempt.outcome != DeliveryAttempt::Outcome::Done) {
        Tell(attempt.failure + "; alarm mail " + QuotedEvents(events) + " not sent", kMailChannel);
        return false;
    }
    return attempt.delivered;
}

bool CNotifier::SendNetMessage(const NotifyAgent& agent, const std::string& text, int cancelFd) {
    const std::string message =
        platform::StrFormat("IP:%s, Event:%s", agent.address.c_str(), text.c_str());
    // Enabled computers get the message one after another on this thread. A cancel stops the rest
    // and returns false, which is the only false result.
    for (const books::CMsgItem& item : m_MsgBook.EnabledItems()) {
        const NetSendResult result =
            m_Messenger.Send(std::string(item.Computer()), message, cancelFd);
        switch (result.outcome) {
        case NetSendResult::Outcome::Sent:
            break;
        case NetSendResult::Outcome::Cancelled:
            return false;
        case NetSendResult::Outcome::NotInstalled:
            // No other computer can be reached either: say so once for the event.
            ShowNetMessageError(result.reason);
            return true;
        case NetSendResult::Outcome::Failed:
        // A failure or time-out is told for that computer alone, and the loop goes on to the next
        // one.
        case NetSendResult::Outcome::TimedOut:
            ShowNetMessageError(result.reason);
            break;
        }
    }
    return true;
}

void CNotifier::ShowNetMessageError(const std::string& reason) {
    if (reason.empty()) {
        return; // no text to show
    }
    // Goes out on the messenger channel, with kNetMessengerPrefix in front of the reason.
    Tell(kNetMessengerPrefix + reason, kMessengerChannel);
}

} // namespace raidmon::notify
