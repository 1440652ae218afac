/*
 * Shows the login dialog and decides whether the program may be entered by comparing MD5 hex
 * digests. RunLoginGate calls `ask` up to kLoginAttempts times. It returns true as soon as the
 * stored digest is the no-password marker's or a correct answer arrives, and false on Cancel or
 * after the last wrong attempt.
 */
#include "ui/enter_password_dlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "mail/md5.h"
#include "settings/strings.h"
#include "ui/message_box.h"

namespace raidmon::ui {

CEnterPasswordDlg::CEnterPasswordDlg(QWidget* parent)
    : QDialog(parent), m_Account(new QLineEdit(this)), m_Password(new QLineEdit(this)) {
    setWindowTitle(Str(settings::kTextLogin));
    setObjectName(QStringLiteral("CEnterPasswordDlg"));
    m_Account->setObjectName(QStringLiteral("account"));
    m_Password->setObjectName(QStringLiteral("password"));
    m_Password->setEchoMode(QLineEdit::Password);
    auto* form = new QFormLayout;
    form->addRow(Str(230), m_Account);
    form->addRow(Str(231), m_Password);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(OkCancel(this));
    setMinimumWidth(300);
}

LoginInput CEnterPasswordDlg::Input() const {
    return {m_Account->text().toStdString(), m_Password->text().toStdString()};
}

std::string NoPasswordDigest() {
    return mail::Md5Hex(kNoPasswordMarker);
}

bool RunLoginGate(settings::CPreferences& preferences,
                  const std::function<std::optional<LoginInput>()>& ask) {
    for (int attempt = 0; attempt < kLoginAttempts; ++attempt) {
        // Checked before every question, so a stored marker digest skips the dialog entirely.
        if (preferences.Get().LoginP == NoPasswordDigest()) {
            return true;
        }
        const std::optional<LoginInput> input = ask();
        if (!input) {
            return false;
        }
        // Runs after each answer; while the stored digest is empty it becomes the default
        // password's digest, so that password is accepted.
        preferences.Update([](settings::Preferences& record) {
            if (record.LoginP.empty()) {
                record.LoginP = mail::Md5Hex(record.DefaultLoginPassword);
            }
        });
        // Upper case of the whole text, characters beyond ASCII included.
        const std::string account = QString::fromStdString(input->account).toUpper().toStdString();
        if (account == kAdminAccount && mail::Md5Hex(input->password) == preferences.Get().LoginP) {
            return true;
        }
    }
    return false;
}

} // namespace raidmon::ui
