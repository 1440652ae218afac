#pragma once

#include <array>

#include <QToolBar>

class QMenu;
class QToolButton;

namespace raidmon::ui {

// Commands of the toolbar, left to right.
inline constexpr int ID_ADD = 16129;
inline constexpr int ID_DELETE = 16130;
inline constexpr int ID_RESCAN = 16131;
inline constexpr int ID_NOTIFICATION = 16132;
inline constexpr int ID_ADDRESS_BOOKS = 16133;
inline constexpr int ID_SETUP = 16134;
inline constexpr int ID_ABOUT = 16135;
inline constexpr int ID_EXIT = 16136;
inline constexpr int kToolbarButtons = 8;

// The address-book drop-down's commands.
inline constexpr int ID_MAIL_BOOK = 32774;
inline constexpr int ID_MSG_BOOK = 32775;

/// The toolbar: eight buttons with 32-pixel icons and labels from the string table; the
/// address-book button has a drop-down menu.
class CToolBarKv : public QToolBar {
    Q_OBJECT
public:
    explicit CToolBarKv(QWidget* parent = nullptr);

    /// Re-reads every label (and the drop-down's texts) in the current language.
    void Relabel();
    /// Shows the notification button pressed in while notification is on and out while it is
    /// off; either way it stays usable (it opens the dialog that switches it).
    void SetNotificationOn(bool on);
    [[nodiscard]] bool IsNotificationOn() const;
    [[nodiscard]] QToolButton* Button(int command) const;
    [[nodiscard]] QMenu* BooksMenu() const { return m_BooksMenu; }

signals:
    /// A button or drop-down item was chosen.
    void Command(int command);

private:
    std::array<QToolButton*, kToolbarButtons> m_Buttons{};
    QMenu* m_BooksMenu;
};

/// The icon of a toolbar command.
[[nodiscard]] QIcon CommandIcon(int command);

} // namespace raidmon::ui
