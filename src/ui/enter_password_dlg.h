#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QDialog>

#include "settings/preferences.h"

class QLineEdit;

namespace raidmon::ui {

/// What the login dialog gives back.
struct LoginInput {
    std::string account;
    std::string password; // UTF-8, byte for byte as typed
};

/// The login dialog: caption "LOGIN", an account field and a masked password field.
class CEnterPasswordDlg : public QDialog {
    Q_OBJECT
public:
    explicit CEnterPasswordDlg(QWidget* parent = nullptr);
    [[nodiscard]] LoginInput Input() const;

    QLineEdit* m_Account;
    QLineEdit* m_Password;
};

/// The text whose MD5 hex as the stored login digest means "no login password".
inline constexpr const char* kNoPasswordMarker = "503914162735";
inline constexpr const char* kAdminAccount = "ADMIN";
inline constexpr int kLoginAttempts = 3;

/// The MD5 hex of the no-password marker.
[[nodiscard]] std::string NoPasswordDigest();

/// Asks for the login until it is right, at most three times.  `ask` shows the dialog and gives
/// nothing on Cancel.  Skipped when the stored digest is the no-password marker's.  While no
/// digest is stored, the default login password's digest is set in memory (saved at a normal
/// exit).  Failed attempts are not announced.  True when the gate is passed.
[[nodiscard]] bool RunLoginGate(settings::CPreferences& preferences,
                                const std::function<std::optional<LoginInput>()>& ask);

} // namespace raidmon::ui
