#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "books/address_book.h"
#include "mail/alarm_mail.h"
#include "monitor/agent_item.h"
#include "monitor/main_loop.h"
#include "notify/delivery_worker.h"
#include "notify/dispatcher.h"
#include "notify/message_board.h"
#include "notify/net_messenger.h"
#include "settings/preferences.h"

namespace raidmon::mail {
class CSMTPAttachment;
}

namespace raidmon::notify {

// Bits of the NotifyType setting: which channels fire.
inline constexpr std::uint32_t NOTIFY_MAIL = 0x1;
inline constexpr std::uint32_t NOTIFY_NETSEND = 0x2;
inline constexpr std::uint32_t NOTIFY_BEEPER = 0x8;
inline constexpr std::uint32_t NOTIFY_FLASH = 0x10;
/// With NOTIFY_MAIL: an event of a subsystem that has its own Ethernet port sends no mail, and
/// neither beeps nor flashes.
inline constexpr std::uint32_t NOTIFY_MAIL_NO_ETHERNET_ONLY = 0x10000000;

// Message numbers of the string table shown by the channels.
inline constexpr unsigned kMessageSmtpConnectFailed = 505; // "Failed to connect SMTP server"

/// The prefix of a messenger failure's message.
inline constexpr const char* kNetMessengerPrefix = "Net Messenger: ";

/// What the channels need to know of the agent an event concerns.
struct NotifyAgent {
    NotifyAgent() = default;
    NotifyAgent(std::string address_, bool onBoardEthernet_, std::string displayName_ = {})
        : address(std::move(address_)), onBoardEthernet(onBoardEthernet_),
          displayName(std::move(displayName_)) {}

    std::string address;          // dotted IPv4 address
    bool onBoardEthernet = false; // the subsystem has its own Ethernet port
    std::string displayName;      // as the event list names it; the address when empty
};

/// The alarms of the main window.  Both calls return at once; a repeating alarm that runs
/// already is restarted.
class IAlarms {
public:
    virtual ~IAlarms() = default;
    virtual void StartBeeper() = 0;
    virtual void StartFlashing() = 0;
};

/// The alarms of the engine's main window: started on the user-interface thread, without
/// waiting for it.
class MainLoopAlarms : public IAlarms {
public:
    explicit MainLoopAlarms(monitor::MainLoop& mainLoop) : m_MainLoop(mainLoop) {}
    void StartBeeper() override { m_MainLoop.StartBeeper(); }
    void StartFlashing() override { m_MainLoop.StartFlashing(); }

private:
    monitor::MainLoop& m_MainLoop;
};

/// What the channels use of an agent: its dotted address and its on-board Ethernet flag.
[[nodiscard]] NotifyAgent NotifyAgentOf(const monitor::CAgentItem& agent);

/// The SMTP settings of the alarm mail, from the preferences: the Security setting as set, or
/// when it is not set, tls on port 465, starttls when an account is set and none otherwise.
[[nodiscard]] mail::AlarmMailSettings AlarmMailSettingsOf(const settings::Preferences& record);

/// Writes one line to the log file.
using LogWriter = std::function<void(std::string_view text)>;

struct NotifierOptions {
    LogWriter log;            // failures of the channels go here too (may be empty)
    DeliveryOptions delivery; // the queues of the mail and messenger deliveries
    /// Hears of every failure told, with its channel: "mail" or "messenger" (may be empty).
    std::function<void(const char* channel)> failed;
};

inline constexpr const char* kMailChannel = "mail";
inline constexpr const char* kMessengerChannel = "messenger";

/// The notification channels of one event: messenger message, alarm mail, beeper and flashing,
/// in that order, under the EVENT settings.  The gates are decided on the calling (monitor)
/// thread, which never waits: messenger messages and alarm mails are handed to a delivery
/// worker each (bounded queues, retries of mails that failed for a passing reason), and the
/// alarms start at once.  A failing channel does not stop the later ones.  Every failure is
/// shown on the message board and written to the log with its reason.  Several threads may
/// notify at once; each delivery reads the settings and the books as they are when it runs.
class CNotifier : public INotifier {
public:
    CNotifier(const settings::CPreferences& preferences, const books::MailBook& mailBook,
              const books::MsgBook& msgBook, IAlarms& alarms, MessageBoard& messages,
              NetMessenger messenger = NetMessenger(), NotifierOptions options = {});
    /// Stop().
    ~CNotifier() override;

    /// The channels of one event.  The event paths pass no attachment; a mail with one is sent
    /// on the calling thread, as the attachment lives only as long as the call.
    void NotifyEvent(const NotifyAgent& agent, const std::string& text,
                     const mail::CSMTPAttachment* attachment);
    /// The same for an event of a monitored agent, as the dispatcher calls it.
    void NotifyEvent(monitor::CAgentItem& agent, const std::string& text,
                     const mail::CSMTPAttachment* attachment) override;

    /// Cancels the deliveries in flight and logs what was left undelivered; later events are
    /// logged undelivered at once.
    void Stop() override;

    /// The alarm mail to every enabled recipient of the mail book, sent on the calling thread:
    /// message 506 when no server is set; authentication (NTLM, CRAM-MD5, LOGIN, PLAIN in that
    /// order) only when account and password are both set; an empty book sends nothing.  A
    /// failure is shown and logged with its reason (message 505 for one while connecting).
    /// Returns whether the server accepted the mail.
    bool SendAlarmMail(const NotifyAgent& agent, const std::string& text,
                       const mail::CSMTPAttachment* attachment);

    /// "IP:<address>, Event:<text>" to every enabled computer of the messenger book, in list
    /// order, on the calling thread; each failure is shown and the next computer is still
    /// tried.  A missing messenger program is shown once for the call.  False when `cancelFd`
    /// (may be -1) became readable before every computer was tried.
    bool SendNetMessage(const NotifyAgent& agent, const std::string& text, int cancelFd = -1);

    /// Shows "Net Messenger: " and the reason.
    void ShowNetMessageError(const std::string& reason);

    /// One attempt at the alarm mail of `events` (oldest first), as the mail worker makes it.
    DeliveryAttempt AttemptAlarmMail(const std::vector<mail::AlarmEvent>& events,
                                     const std::string& firstSource, const mail::SmtpCancel* cancel,
                                     const mail::CSMTPAttachment* attachment = nullptr);

private:
    class AlarmMailDelivery;
    /// Shows a failure of `channel` on the message board and writes it to the log.
    void Tell(const std::string& text, const char* channel);

    const settings::CPreferences& m_Preferences;
    const books::MailBook& m_MailBook;
    const books::MsgBook& m_MsgBook;
    IAlarms& m_Alarms;
    MessageBoard& m_Messages;
    const NetMessenger m_Messenger;
    const LogWriter m_Log;
    const std::function<void(const char* channel)> m_Failed;
    // Guards m_OpenGroup and m_GroupCloses: the mail that still takes the events of its
    // grouping time.
    std::mutex m_GroupLock;
    std::shared_ptr<AlarmMailDelivery> m_OpenGroup;
    std::chrono::steady_clock::time_point m_GroupCloses;
    // Declared last: they stop (and end their threads) before what their deliveries use goes.
    DeliveryWorker m_NetWorker;
    DeliveryWorker m_MailWorker;
};

} // namespace raidmon::notify
