#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "books/address_book.h"
#include "mail/alarm_mail.h"
#include "monitor/agent_item.h"
#include "monitor/main_loop.h"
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
inline constexpr unsigned kMessageNoSmtpServer = 506;      // "No SMTP Server Found!!"

/// The prefix of a messenger failure's message.
inline constexpr const char* kNetMessengerPrefix = "Net Messenger: ";

/// What the channels need to know of the agent an event concerns.
struct NotifyAgent {
    std::string address;          // dotted IPv4 address
    bool onBoardEthernet = false; // the subsystem has its own Ethernet port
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

/// The SMTP settings of the alarm mail, from the preferences.
[[nodiscard]] mail::AlarmMailSettings AlarmMailSettingsOf(const settings::Preferences& record);

/// The notification channels of one event: messenger message, alarm mail, beeper and flashing,
/// in that order, under the EVENT settings.  They run one after the other on the calling
/// (monitor) thread; a failing channel does not stop the later ones.  Messages go to the
/// message board and never hold the calling thread.  Several threads may notify at once: each
/// call uses its own connection and reads a snapshot of the settings and of each book.
class CNotifier : public INotifier {
public:
    CNotifier(const settings::CPreferences& preferences, const books::MailBook& mailBook,
              const books::MsgBook& msgBook, IAlarms& alarms, MessageBoard& messages,
              NetMessenger messenger = NetMessenger());

    /// The channels of one event; `attachment` may be null (the event paths pass none).
    void NotifyEvent(const NotifyAgent& agent, const std::string& text,
                     const mail::CSMTPAttachment* attachment);
    /// The same for an event of a monitored agent, as the dispatcher calls it.
    void NotifyEvent(monitor::CAgentItem& agent, const std::string& text,
                     const mail::CSMTPAttachment* attachment) override;

    /// The alarm mail to every enabled recipient of the mail book: message 506 when no server is
    /// set, 505 when it cannot be reached; authentication (NTLM, CRAM-MD5, LOGIN, PLAIN in that
    /// order) only when account and password are both set.  A refused login, an empty book and
    /// a refused transfer are silent.  Returns whether the server accepted the mail.
    bool SendAlarmMail(const NotifyAgent& agent, const std::string& text,
                       const mail::CSMTPAttachment* attachment);

    /// "IP:<address>, Event:<text>" to every enabled computer of the messenger book, in list
    /// order; each failure is shown and the next computer is still tried.  A missing messenger
    /// program is shown once for the call.
    void SendNetMessage(const NotifyAgent& agent, const std::string& text);

    /// Shows "Net Messenger: " and the reason.
    void ShowNetMessageError(const std::string& reason);

private:
    const settings::CPreferences& m_Preferences;
    const books::MailBook& m_MailBook;
    const books::MsgBook& m_MsgBook;
    IAlarms& m_Alarms;
    MessageBoard& m_Messages;
    const NetMessenger m_Messenger;
};

} // namespace raidmon::notify
