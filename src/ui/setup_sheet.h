#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <QDialog>
#include <QWidget>

#include "settings/preferences.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;

namespace raidmon::ui {

/// A number field's check: an integer within [low, high], else the prompt to enter one and
/// the focus on the field.  True when the value is good.
[[nodiscard]] bool TakeInteger(QWidget* parent, QLineEdit* field, int low, int high, int* value);
/// `text` cut to at most `maxBytes` bytes without splitting a character.
[[nodiscard]] std::string CutText(const QString& text, std::size_t maxBytes);

/// The General page: language, log file, log file path, saving the subsystem addresses.
class CGenSetting : public QWidget {
    Q_OBJECT
public:
    explicit CGenSetting(const settings::Preferences& record, QWidget* parent = nullptr);
    /// Copies the page into the record.
    void Take(settings::Preferences& record) const;

    QComboBox* m_Language;
    QCheckBox* m_Logfile;
    QLineEdit* m_Logfilepath;
    QCheckBox* m_SaveIpList;
};

/// The Network page: agent port and the polling parameters, with their ranges.
class CNetSetting : public QWidget {
    Q_OBJECT
public:
    CNetSetting(const settings::Preferences& record, QWidget* parent = nullptr);
    /// Copies the page into the record; false (after the range prompt) when a field is out of
    /// its range.
    [[nodiscard]] bool Take(settings::Preferences& record);

    QLineEdit* m_AgentPort;
    QLineEdit* m_PollInterval;
    QLineEdit* m_PollRetries;
    QLineEdit* m_PollTimeout;
    QPushButton* m_SmtpButton;
    QPushButton* m_SubnetButton;
};

/// The Security page: changes the login password with its own button, at once.  A line under
/// the fields says that only that button changes it.
class CSecurityDlg : public QWidget {
    Q_OBJECT
public:
    CSecurityDlg(settings::CPreferences& preferences, QWidget* parent = nullptr);
    /// The page's own OK; true when the password was changed (or cleared).
    bool OnChangePassword();
    /// Whether a password was typed since the page's OK last changed it.
    [[nodiscard]] bool HasTypedPassword() const { return m_Typed; }

    QLineEdit* m_Old;
    QLineEdit* m_New;
    QLineEdit* m_Confirm;
    QPushButton* m_Ok;
    QLabel* m_Status;
    QLabel* m_Hint;

private:
    void ShowStatus();
    settings::CPreferences& m_Preferences;
    bool m_Typed = false;
};

/// The "Setup" sheet with the General, Network and Security pages; OK stores the pages that
/// were shown, in memory only.
class CSetupSheet : public QDialog {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> languageChanged; // after the language was switched
        std::function<void()> applyPollTimeout;
        std::function<void()> smtpSettings;
        std::function<void()> subnetSettings;
    };
    CSetupSheet(settings::CPreferences& preferences, Hooks hooks, QWidget* parent = nullptr);
    /// Stores the pages.  A password typed on the Security page and not yet changed with its
    /// own OK is not dropped silently: the sheet asks whether to change it first (Yes), leave
    /// it (No) or go back to the sheet (Cancel).
    void accept() override;

    QTabWidget* m_Tabs;
    CGenSetting* m_General;
    CNetSetting* m_Network;
    CSecurityDlg* m_Security;

private:
    settings::CPreferences& m_Preferences;
    const Hooks m_Hooks;
    bool m_NetworkShown = false;
};

/// The notification settings: level, notification on or off, its channels, the system log.
/// OK stores them and writes the ini file.
class CNotifyDlg : public QDialog {
    Q_OBJECT
public:
    CNotifyDlg(settings::CPreferences& preferences, std::function<void()> changed,
               QWidget* parent = nullptr);
    void accept() override;

    QComboBox* m_Level;
    QCheckBox* m_Enable;
    QCheckBox* m_Mail;
    QCheckBox* m_MailNoEthernet;
    QCheckBox* m_NetSend;
    QCheckBox* m_Beeper;
    QCheckBox* m_Flash;
    QCheckBox* m_SysLog;

private:
    /// The channel boxes with their bits of the NotifyType setting, in the dialog's order.
    [[nodiscard]] std::array<std::pair<QCheckBox*, std::uint32_t>, 5> Channels() const;
    void OnEnable(bool on);
    settings::CPreferences& m_Preferences;
    const std::function<void()> m_Changed;
};

/// The SMTP server settings (with the server's port and the certificate authorities trusted
/// for it); OK stores them and writes the ini file.
class CMailserverDlg : public QDialog {
    Q_OBJECT
public:
    explicit CMailserverDlg(settings::CPreferences& preferences, QWidget* parent = nullptr);
    void accept() override;

    QLineEdit* m_Server;
    QLineEdit* m_Port;
    QLineEdit* m_CaFile;
    QCheckBox* m_Auth;
    QLineEdit* m_Account;
    QLineEdit* m_Password;
    QLineEdit* m_SenderName;
    QLineEdit* m_SenderAddr;
    QComboBox* m_Security;      // starttls, tls, none
    QCheckBox* m_SubjectSource; // the subsystem's name in the subject
    QLineEdit* m_GroupSeconds;  // 0: one mail per event

private:
    void OnAuth(bool on);
    settings::CPreferences& m_Preferences;
    int m_ShownSecurity = 0; // the entry shown at opening: kept unset unless the user changes it
};

/// The prompt for a RAID subsystem's password.
class CRaidPasswordDlg : public QDialog {
    Q_OBJECT
public:
    explicit CRaidPasswordDlg(QWidget* parent = nullptr);
    /// Shows the prompt; the text typed, or nothing on Cancel.
    [[nodiscard]] std::optional<std::string> Ask();

    QLineEdit* m_Password;
};

} // namespace raidmon::ui
