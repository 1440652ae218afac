/*
 * Builds the settings dialogs of the desktop program over a shared settings::CPreferences: the
 * three-page setup sheet (general, network, login password), the notification dialog, the SMTP
 * server dialog and the subsystem password prompt. The pages are filled from one snapshot taken
 * with Get. Their OK handlers check numbers with TakeInteger, showing a message and putting focus
 * back on the first bad field. They then write only their own fields through Update, so that
 * fields other code has changed meanwhile survive. The notification and SMTP dialogs, and a
 * changed login password, call Save at once. The sheet itself leaves saving to others and runs the
 * caller's hooks after a language change.
 */
#include "ui/setup_sheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "mail/md5.h"
#include "notify/notifier.h"
#include "platform/bytes.h"
#include "settings/strings.h"
#include "ui/enter_password_dlg.h"
#include "ui/message_box.h"

namespace raidmon::ui {

namespace {

// The general page both limits typing to this length and cuts to it in Take.
constexpr int kLogfilePathMax = 256;
constexpr int kPortMax = 65535;
constexpr unsigned kPasswordNotChangedString = 815; // the sheet's question
constexpr unsigned kPasswordHintString = 816;       // the line under the Security page's fields

// A password typed but not changed: Yes changes it, No leaves it, Cancel stays in the sheet.
QMessageBox::StandardButton AskAboutTypedPassword(QWidget* parent) {
    // Yes is the default button, so Enter changes the typed password. The plain-text format keeps
    // markup characters in the string from being rendered.
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(kMessageCaption),
                    Str(kPasswordNotChangedString),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
    box.setObjectName(QStringLiteral("typedPasswordQuestion"));
    box.setDefaultButton(QMessageBox::Yes);
    box.setTextFormat(Qt::PlainText);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QLineEdit* NumberField(int value, const char* name, QWidget* parent) {
    auto* field = new QLineEdit(QString::number(value), parent);
    field->setObjectName(QLatin1String(name));
    field->setMaximumWidth(80);
    return field;
}

QLineEdit* TextField(const std::string& value, const char* name, QWidget* parent) {
    auto* field = new QLineEdit(QString::fromStdString(value), parent);
    field->setObjectName(QLatin1String(name));
    return field;
}

QCheckBox* Check(unsigned label, bool on, const char* name, QWidget* parent) {
    auto* box = new QCheckBox(Str(label), parent);
    box->setObjectName(QLatin1String(name));
    box->setChecked(on);
    return box;
}

} // namespace

// The text is trimmed before toInt, so " 25 " is read as 25. A value outside low..high, or text
// that is not a number, shows the range message and returns false with the field focused and
// selected, leaving *value untouched. For example, "70000" with the SMTP port range 1..65535 is
// refused.
bool TakeInteger(QWidget* parent, QLineEdit* field, int low, int high, int* value) {
    bool ok = false;
    const int number = field->text().trimmed().toInt(&ok);
    if (!ok || number < low || number > high) {
        ShowMessageBox(parent, Str(settings::kTextEnterInteger).arg(low).arg(high));
        field->setFocus();
        field->selectAll();
        return false;
    }
    *value = number;
    return true;
}

// Converts to a std::string first, so maxBytes counts the converted bytes, not characters.
std::string CutText(const QString& text, std::size_t maxBytes) {
    return std::string(platform::CutText(text.toStdString(), maxBytes));
}

CGenSetting::CGenSetting(const settings::Preferences& record, QWidget* parent)
    : QWidget(parent), m_Language(new QComboBox(this)),
      m_Logfile(Check(126, record.Logfile != 0, "logfile", this)),
      m_Logfilepath(TextField(record.Logfilepath, "logfilepath", this)),
      m_SaveIpList(Check(127, record.SaveIpList != 0, "saveIpList", this)) {
    m_Language->setObjectName(QStringLiteral("language"));
    m_Language->addItem(Str(123));
    m_Language->addItem(Str(124));
    // Index 0 stands for Language 0 and index 1 for any other value; Take maps them back to 0 and
    // 1.
    m_Language->setCurrentIndex(record.Language != 0 ? 1 : 0);
    m_Logfilepath->setMaxLength(kLogfilePathMax);
    auto* form = new QFormLayout(this);
    form->addRow(Str(122), m_Language);
    form->addRow(m_Logfile);
    form->addRow(Str(125), m_Logfilepath);
    form->addRow(m_SaveIpList);
}

void CGenSetting::Take(settings::Preferences& record) const {
    record.Language = m_Language->currentIndex() == 0 ? 0 : 1;
    record.Logfile = m_Logfile->isChecked() ? 1 : 0;
    record.SaveIpList = m_SaveIpList->isChecked() ? 1 : 0;
    // The cut to kLogfilePathMax matches the field's maximum length and counts characters.
    record.Logfilepath = m_Logfilepath->text().left(kLogfilePathMax).toStdString();
}

CNetSetting::CNetSetting(const settings::Preferences& record, QWidget* parent)
    : QWidget(parent), m_AgentPort(NumberField(record.AgentPort, "agentPort", this)),
      m_PollInterval(NumberField(record.PollInterval, "pollInterval", this)),
      m_PollRetries(NumberField(record.PollRetries, "pollRetries", this)),
      m_PollTimeout(NumberField(record.PollTimeout, "pollTimeout", this)),
      m_SmtpButton(new QPushButton(Str(139), this)),
      m_SubnetButton(new QPushButton(Str(141), this)) {
    m_SmtpButton->setObjectName(QStringLiteral("smtpButton"));
    m_SubnetButton->setObjectName(QStringLiteral("subnetButton"));
    auto* polling = new QGroupBox(Str(136), this);
    auto* grid = new QGridLayout(polling);
    // The unit label is optional: a unit of 0 leaves column 2 empty, as for the agent port row.
    const auto row = [&](int r, unsigned label, QLineEdit* field, unsigned unit) {
        grid->addWidget(new QLabel(Str(label), polling), r, 0);
        grid->addWidget(field, r, 1);
        if (unit != 0) {
            grid->addWidget(new QLabel(Str(unit), polling), r, 2);
        }
    };
    row(0, 138, m_AgentPort, 0);
    row(1, 131, m_PollInterval, 134);
    row(2, 132, m_PollRetries, 135);
    row(3, 133, m_PollTimeout, 134);
    grid->setColumnStretch(3, 1);
    auto* smtp = new QGroupBox(Str(137), this);
    (new QHBoxLayout(smtp))->addWidget(m_SmtpButton, 0, Qt::AlignLeft);
    auto* discovery = new QGroupBox(Str(140), this);
    (new QHBoxLayout(discovery))->addWidget(m_SubnetButton, 0, Qt::AlignLeft);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(polling);
    layout->addWidget(smtp);
    layout->addWidget(discovery);
    layout->addStretch(1);
}

// The fields are checked in order, and the first bad one stops the rest with its own message. The
// record changes only when all four pass. The uint16_t cast keeps the port intact only while
// kAgentPortRange stays within 0..65535.
bool CNetSetting::Take(settings::Preferences& record) {
    int port = 0;
    int interval = 0;
    int retries = 0;
    int timeout = 0;
    using settings::SettingRange;
    auto take = [this](QLineEdit* field, SettingRange range, int* value) {
        return TakeInteger(this, field, range.low, range.high, value);
    };
    if (!take(m_AgentPort, settings::kAgentPortRange, &port) ||
        !take(m_PollInterval, settings::kPollIntervalRange, &interval) ||
        !take(m_PollRetries, settings::kPollRetriesRange, &retries) ||
        !take(m_PollTimeout, settings::kPollTimeoutRange, &timeout)) {
        return false;
    }
    record.AgentPort = static_cast<std::uint16_t>(port);
    record.PollInterval = interval;
    record.PollRetries = retries;
    record.PollTimeout = timeout;
    return true;
}

CSecurityDlg::CSecurityDlg(settings::CPreferences& preferences, QWidget* parent)
    : QWidget(parent), m_Old(new QLineEdit(this)), m_New(new QLineEdit(this)),
      m_Confirm(new QLineEdit(this)),
      // The standard OK text of the current language, as on the sheet's own button.
      m_Ok(new QPushButton(QCoreApplication::translate("QPlatformTheme", "OK"), this)),
      m_Status(new QLabel(this)), m_Hint(new QLabel(Str(kPasswordHintString), this)),
      m_Preferences(preferences) {
    m_Old->setObjectName(QStringLiteral("oldPassword"));
    m_New->setObjectName(QStringLiteral("newPassword"));
    m_Confirm->setObjectName(QStringLiteral("confirmPassword"));
    m_Ok->setObjectName(QStringLiteral("changePassword"));
    m_Status->setObjectName(QStringLiteral("passwordStatus"));
    m_Status->setTextFormat(Qt::PlainText);
    m_Hint->setObjectName(QStringLiteral("passwordHint"));
    m_Hint->setWordWrap(true);
    for (QLineEdit* field : {m_Old, m_New, m_Confirm}) {
        field->setEchoMode(QLineEdit::Password);
        // textEdited fires only on user edits, not on setText. Any keystroke in any of the three
        // fields marks the page as having a typed password, which the sheet's accept asks about.
        connect(field, &QLineEdit::textEdited, this, [this] { m_Typed = true; });
    }
    auto* form = new QFormLayout;
    form->addRow(Str(221), m_Old);
    form->addRow(Str(222), m_New);
    form->addRow(Str(223), m_Confirm);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_Hint);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_Status, 1);
    bottom->addWidget(m_Ok);
    layout->addLayout(bottom);
    layout->addStretch(1);
    connect(m_Ok, &QPushButton::clicked, this, &CSecurityDlg::OnChangePassword);
    ShowStatus();
}

void CSecurityDlg::ShowStatus() {
    // Shows string 224 while the stored digest equals NoPasswordDigest(), and 225 otherwise.
    m_Status->setText(Str(m_Preferences.Get().LoginP == NoPasswordDigest() ? 224 : 225));
}

bool CSecurityDlg::OnChangePassword() {
    // An empty "old" field is replaced by kNoPasswordMarker before hashing, so an empty entry
    // matches only when no password is set. Any other entry must have the MD5 digest held in
    // LoginP.
    const std::string old =
        m_Old->text().isEmpty() ? std::string(kNoPasswordMarker) : m_Old->text().toStdString();
    if (mail::Md5Hex(old) != m_Preferences.Get().LoginP) {
        ShowMessageBox(this, Str(501));
        return false;
    }
    if (m_New->text() != m_Confirm->text()) {
        ShowMessageBox(this, Str(502));
        return false;
    }
    // Reset only once both checks pass. A failed check keeps the flag set, and the sheet's accept
    // then returns to this page.
    m_Typed = false;
    if (!m_New->text().isEmpty()) {
        // The new password is stored as its MD5 hex digest and written to the file at once.
        const std::string digest = mail::Md5Hex(m_New->text().toStdString());
        m_Preferences.Update([&](settings::Preferences& record) { record.LoginP = digest; });
        ShowMessageBox(this, Str(503));
        m_Preferences.Save();
        ShowStatus();
        return true;
    }
    // An empty new password with the right old one removes the login password by storing
    // NoPasswordDigest().
    const std::string marker = NoPasswordDigest();
    // Kept in memory: the ini file gets it with the other settings at the exit.
    m_Preferences.Update([&](settings::Preferences& record) { record.LoginP = marker; });
    ShowStatus();
    ShowMessageBox(this, Str(224));
    return true;
}

CSetupSheet::CSetupSheet(settings::CPreferences& preferences, Hooks hooks, QWidget* parent)
    : QDialog(parent), m_Tabs(new QTabWidget(this)), m_General(nullptr), m_Network(nullptr),
      m_Security(nullptr), m_Preferences(preferences), m_Hooks(std::move(hooks)) {
    setWindowTitle(Str(settings::kTextSetup));
    setObjectName(QStringLiteral("CSetupSheet"));
    // Both settings pages are filled from this one snapshot. The security page is given the
    // preferences themselves and reads the stored digest each time it needs it.
    const settings::Preferences record = preferences.Get();
    m_General = new CGenSetting(record, m_Tabs);
    m_Network = new CNetSetting(record, m_Tabs);
    m_Security = new CSecurityDlg(preferences, m_Tabs);
    m_Tabs->addTab(m_General, Str(121));
    m_Tabs->addTab(m_Network, Str(130));
    m_Tabs->addTab(m_Security, Str(220));
    connect(m_Tabs, &QTabWidget::currentChanged, this, [this](int index) {
        // Latches true the first time the Network page becomes current, and never goes back. Only
        // then does accept read and check its fields; otherwise the stored network values stay as
        // they are.
        m_NetworkShown = m_NetworkShown || m_Tabs->widget(index) == m_Network;
    });
    // An unset SMTP hook leaves the button enabled and unconnected, while an unset subnet hook
    // disables its button.
    if (m_Hooks.smtpSettings) {
        connect(m_Network->m_SmtpButton, &QPushButton::clicked, this, m_Hooks.smtpSettings);
    }
    if (m_Hooks.subnetSettings) {
        connect(m_Network->m_SubnetButton, &QPushButton::clicked, this, m_Hooks.subnetSettings);
    } else {
        m_Network->m_SubnetButton->setEnabled(false);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_Tabs);
    layout->addWidget(OkCancel(this));
    setMinimumWidth(460);
}

void CSetupSheet::accept() {
    // The typed password is settled first. Yes with a failing change, or Cancel, goes back to the
    // Security page with the sheet still open; No drops the typed text and carries on.
    if (m_Security->HasTypedPassword()) {
        switch (AskAboutTypedPassword(this)) {
        case QMessageBox::Yes:
            if (!m_Security->OnChangePassword()) {
                m_Tabs->setCurrentWidget(m_Security);
                return;
            }
            break;
        case QMessageBox::No:
            break;
        default:
            m_Tabs->setCurrentWidget(m_Security);
            return;
        }
    }
    // Read after any password change, but only the page fields are copied in Update below, so
    // LoginP and the other fields keep their current values.
    settings::Preferences record = m_Preferences.Get();
    // With the Network page never shown, its fields are neither checked nor stored.
    if (m_NetworkShown && !m_Network->Take(record)) {
        m_Tabs->setCurrentWidget(m_Network);
        return;
    }
    m_General->Take(record);
    const settings::Preferences before = m_Preferences.Get();
    m_Preferences.Update([&](settings::Preferences& current) {
        current.Language = record.Language;
        current.Logfile = record.Logfile;
        current.SaveIpList = record.SaveIpList;
        current.Logfilepath = record.Logfilepath;
        if (m_NetworkShown) {
            current.PollInterval = record.PollInterval;
            current.PollRetries = record.PollRetries;
            current.PollTimeout = record.PollTimeout;
            current.AgentPort = record.AgentPort;
        }
    });
    // The language is applied on every OK, changed or not, before the hooks run, so
    // languageChanged sees the new strings. applyPollTimeout runs after the new poll values are
    // stored.
    settings::SetUILanguage(record.Language != 0);
    (void)UseQtTranslations();
    if (m_Hooks.languageChanged) {
        m_Hooks.languageChanged();
    }
    if (m_Hooks.applyPollTimeout) {
        m_Hooks.applyPollTimeout();
    }
    QDialog::accept();
}

CNotifyDlg::CNotifyDlg(settings::CPreferences& preferences, std::function<void()> changed,
                       QWidget* parent)
    : QDialog(parent), m_Level(new QComboBox(this)), m_Enable(Check(171, false, "enable", this)),
      m_Mail(Check(173, false, "mail", this)),
      m_MailNoEthernet(Check(176, false, "mailNoEthernet", this)),
      m_NetSend(Check(174, false, "netSend", this)), m_Beeper(Check(177, false, "beeper", this)),
      m_Flash(Check(178, false, "flash", this)), m_SysLog(Check(175, false, "sysLog", this)),
      m_Preferences(preferences), m_Changed(std::move(changed)) {
    setWindowTitle(Str(settings::kTextNotificationSettings));
    setObjectName(QStringLiteral("CNotifyDlg"));
    m_Level->setObjectName(QStringLiteral("level"));
    // Level index 0 gets string 109, up to index 3 with 106. record.Level is used as the index
    // directly.
    for (const unsigned id : {109U, 108U, 107U, 106U}) {
        m_Level->addItem(Str(id));
    }
    const settings::Preferences record = preferences.Get();
    m_Level->setCurrentIndex(record.Level);
    m_Enable->setChecked(record.EnableNotify);
    for (const auto& [box, bit] : Channels()) {
        // A channel shows checked only while notification is on and its bit is set in NotifyType.
        // With notification off, every channel box is unchecked and disabled.
        box->setChecked(record.EnableNotify && (record.NotifyType & bit) != 0);
        box->setEnabled(record.EnableNotify);
    }
    m_SysLog->setChecked(record.EnableSysLog);
    connect(m_Enable, &QCheckBox::toggled, this, &CNotifyDlg::OnEnable);

    auto* type = new QGroupBox(Str(172), this);
    auto* typeLayout = new QVBoxLayout(type);
    for (const auto& [box, bit] : Channels()) {
        typeLayout->addWidget(box);
    }
    auto* level = new QHBoxLayout;
    level->addWidget(new QLabel(Str(170), this));
    level->addWidget(m_Level, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(level);
    layout->addWidget(m_Enable);
    layout->addWidget(type);
    layout->addWidget(m_SysLog);
    layout->addWidget(OkCancel(this));
}

// The five channel boxes paired with their NotifyType bits. The constructor, OnEnable and accept
// all go through this one table.
std::array<std::pair<QCheckBox*, std::uint32_t>, 5> CNotifyDlg::Channels() const {
    return {{{m_Mail, notify::NOTIFY_MAIL},
             {m_MailNoEthernet, notify::NOTIFY_MAIL_NO_ETHERNET_ONLY},
             {m_NetSend, notify::NOTIFY_NETSEND},
             {m_Beeper, notify::NOTIFY_BEEPER},
             {m_Flash, notify::NOTIFY_FLASH}}};
}

void CNotifyDlg::OnEnable(bool on) {
    for (const auto& [box, bit] : Channels()) {
        // Turning notification off unchecks every channel, so turning it back on starts from none.
        // Turning it on only re-enables the boxes.
        if (!on) {
            box->setChecked(false);
        }
        box->setEnabled(on);
    }
}

void CNotifyDlg::accept() {
    // With notification off, NotifyType is stored as 0 whatever the boxes show. For example, with
    // Mail and Beeper checked it becomes NOTIFY_MAIL | NOTIFY_BEEPER.
    std::uint32_t type = 0;
    if (m_Enable->isChecked()) {
        for (const auto& [box, bit] : Channels()) {
            type |= box->isChecked() ? bit : 0;
        }
    }
    m_Preferences.Update([&](settings::Preferences& record) {
        record.Level = m_Level->currentIndex();
        record.EnableNotify = m_Enable->isChecked();
        record.NotifyType = type;
        record.EnableSysLog = m_SysLog->isChecked();
    });
    // Saved before m_Changed runs, so the callback sees the stored settings.
    m_Preferences.Save();
    if (m_Changed) {
        m_Changed();
    }
    QDialog::accept();
}

CMailserverDlg::CMailserverDlg(settings::CPreferences& preferences, QWidget* parent)
    : QDialog(parent), m_Server(new QLineEdit(this)),
      m_Port(NumberField(preferences.Get().SmtpPort, "port", this)),
      m_CaFile(TextField(preferences.Get().CAFile, "caFile", this)),
      m_Auth(Check(187, false, "auth", this)), m_Account(new QLineEdit(this)),
      m_Password(new QLineEdit(this)), m_SenderName(new QLineEdit(this)),
      m_SenderAddr(new QLineEdit(this)), m_Security(new QComboBox(this)),
      m_SubjectSource(new QCheckBox(this)),
      m_GroupSeconds(NumberField(preferences.Get().GroupSeconds, "groupSeconds", this)),
      m_Preferences(preferences) {
    setWindowTitle(Str(settings::kTextSmtpServerSetting));
    setObjectName(QStringLiteral("CMailserverDlg"));
    m_Server->setObjectName(QStringLiteral("server"));
    m_Account->setObjectName(QStringLiteral("account"));
    m_Password->setObjectName(QStringLiteral("password"));
    m_SenderName->setObjectName(QStringLiteral("senderName"));
    m_SenderAddr->setObjectName(QStringLiteral("senderAddr"));
    m_Password->setEchoMode(QLineEdit::Password);
    // Characters, each at least one byte: the byte limits are checked at OK.
    m_Account->setMaxLength(static_cast<int>(settings::Preferences::kAccountMax));
    // maxLength counts characters, while the stored limits count UTF-8 bytes, so a field within
    // maxLength can still be refused at OK.
    m_Password->setMaxLength(static_cast<int>(settings::Preferences::kPasswordMax));
    const settings::Preferences record = preferences.Get();
    m_Server->setText(QString::fromStdString(record.Server));
    m_Auth->setChecked(record.Auth != 0);
    // Account and password are shown only while Auth is set, even if the record holds values
    // without it.
    if (record.Auth != 0) {
        m_Account->setText(QString::fromStdString(record.Account));
        m_Password->setText(QString::fromStdString(record.Password));
    }
    m_Account->setEnabled(record.Auth != 0);
    m_Password->setEnabled(record.Auth != 0);
    m_SenderName->setText(QString::fromStdString(record.SenderName));
    m_SenderAddr->setText(QString::fromStdString(record.SenderAddr));
    connect(m_Auth, &QCheckBox::toggled, this, &CMailserverDlg::OnAuth);

    auto* server = new QGroupBox(Str(180), this);
    auto* serverForm = new QFormLayout(server);
    serverForm->addRow(Str(181), m_Server);
    serverForm->addRow(Str(settings::kTextPort), m_Port);
    serverForm->addRow(Str(settings::kTextCaFile), m_CaFile);
    m_CaFile->setPlaceholderText(Str(settings::kTextSystemCertificates));
    // The protection of the session; an ini without the setting shows what applies to it.
    m_Security->setObjectName(QStringLiteral("security"));
    for (const mail::SmtpSecurity security :
         {mail::SmtpSecurity::StartTls, mail::SmtpSecurity::Tls, mail::SmtpSecurity::None}) {
        m_Security->addItem(QLatin1String(mail::SecurityName(security)));
    }
    // The combo index is the enum's integer value, so the items above must keep the order of
    // SmtpSecurity's values. m_ShownSecurity keeps that index to tell, at OK, whether the user
    // changed it.
    m_ShownSecurity = static_cast<int>(notify::AlarmMailSettingsOf(record).security);
    m_Security->setCurrentIndex(m_ShownSecurity);
    m_Security->setToolTip(Str(settings::kTextSecurityTip));
    serverForm->addRow(Str(settings::kTextSecurity), m_Security);
    serverForm->addRow(m_Auth);
    serverForm->addRow(Str(182), m_Account);
    serverForm->addRow(Str(183), m_Password);
    auto* sender = new QGroupBox(Str(184), this);
    auto* senderForm = new QFormLayout(sender);
    senderForm->addRow(Str(185), m_SenderName);
    senderForm->addRow(Str(186), m_SenderAddr);
    // How alarm mails are put together.
    auto* mails = new QGroupBox(Str(settings::kTextAlarmMails), this);
    auto* mailsForm = new QFormLayout(mails);
    m_SubjectSource->setObjectName(QStringLiteral("subjectSource"));
    m_SubjectSource->setText(Str(settings::kTextSubjectSource));
    m_SubjectSource->setChecked(record.SubjectSource == 1);
    mailsForm->addRow(m_SubjectSource);
    mailsForm->addRow(Str(settings::kTextGroupSeconds), m_GroupSeconds);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(server);
    layout->addWidget(sender);
    layout->addWidget(mails);
    layout->addWidget(OkCancel(this));
    setMinimumWidth(400);
}

// Toggling Auth either way empties both fields, so switching it off and on again does not bring
// back the old account.
void CMailserverDlg::OnAuth(bool on) {
    m_Account->clear();
    m_Password->clear();
    m_Account->setEnabled(on);
    m_Password->setEnabled(on);
}

void CMailserverDlg::accept() {
    int port = 0;
    int groupSeconds = 0;
    // The port must be 1..65535 and the grouping seconds 0..kGroupSecondsMax. A bad value keeps
    // the dialog open with nothing stored.
    if (!TakeInteger(this, m_Port, 1, kPortMax, &port) ||
        !TakeInteger(this, m_GroupSeconds, 0, settings::Preferences::kGroupSecondsMax,
                     &groupSeconds)) {
        return;
    }
    const bool auth = m_Auth->isChecked();
    // The account and the password are kept whole or refused, never cut: a cut one fails at
    // the server.  The limits are what the settings file can give back.
    for (const auto& [field, limit] :
         {std::pair{m_Account, settings::Preferences::kAccountMax},
          std::pair{m_Password, settings::Preferences::kPasswordMax}}) {
        // Measured in UTF-8 bytes. For example, 30 two-byte characters are 60 bytes, refused when
        // the limit is below 60. Without Auth both fields are stored empty, so their length does
        // not matter.
        const std::size_t size = static_cast<std::size_t>(field->text().toUtf8().size());
        if (auth && size > limit) {
            ShowMessageBox(this, Str(settings::kTextTooLong).arg(size).arg(limit));
            field->setFocus();
            field->selectAll();
            return;
        }
    }
    const int security = m_Security->currentIndex();
    m_Preferences.Update([&](settings::Preferences& record) {
        // Server, sender name and sender address are cut to one byte less than their stored sizes,
        // unlike the account and password, which are refused.
        record.Server = CutText(m_Server->text(), settings::Preferences::kServerSize - 1);
        record.SmtpPort = port;
        record.CAFile = m_CaFile->text().trimmed().toStdString();
        record.Auth = auth ? 1 : 0;
        record.Account = auth ? m_Account->text().toStdString() : "";
        record.Password = auth ? m_Password->text().toStdString() : "";
        record.SenderName =
            CutText(m_SenderName->text(), settings::Preferences::kSenderNameSize - 1);
        record.SenderAddr =
            CutText(m_SenderAddr->text(), settings::Preferences::kSenderAddrSize - 1);
        // Left unset the choice keeps following the account and the port.
        if (security != m_ShownSecurity || !record.Security.empty()) {
            record.Security = m_Security->currentText().toStdString();
        }
        record.SubjectSource = m_SubjectSource->isChecked() ? 1 : 0;
        record.GroupSeconds = groupSeconds;
    });
    m_Preferences.Save();
    QDialog::accept();
}

CRaidPasswordDlg::CRaidPasswordDlg(QWidget* parent)
    : QDialog(parent), m_Password(new QLineEdit(this)) {
    setWindowTitle(Str(settings::kTextPassword));
    setObjectName(QStringLiteral("CRaidPasswordDlg"));
    m_Password->setObjectName(QStringLiteral("password"));
    m_Password->setEchoMode(QLineEdit::Password);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Str(settings::kTextEnterSubsystemPassword), this));
    layout->addWidget(m_Password);
    layout->addWidget(OkCancel(this));
    setMinimumWidth(300);
}

// Cancel gives nullopt, while OK with an empty field gives an empty string, so callers can tell a
// refusal from an empty password.
std::optional<std::string> CRaidPasswordDlg::Ask() {
    if (exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return m_Password->text().toStdString();
}

} // namespace raidmon::ui
