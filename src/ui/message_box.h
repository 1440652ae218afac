#pragma once

#include <functional>
#include <string>

#include <QString>

#include "notify/message_board.h"

class QDialog;
class QDialogButtonBox;
class QWidget;

namespace raidmon::ui {

/// The caption of every message box of the program.
inline constexpr const char* kMessageCaption = "Monitoring Utility";

/// The string-table text `id` in the current language.
[[nodiscard]] QString Str(unsigned id);

/// Makes Qt's own texts (the standard buttons' OK, Cancel, Yes, No, the file dialogs) follow
/// the current language: Qt's Traditional Chinese translations while it is Chinese, none
/// otherwise.  Call after every language change, on the GUI thread.  False when the
/// translations are not installed here (Qt's English texts are then shown).
bool UseQtTranslations();

/// The Start button of a maintenance dialog that changes `count` subsystems: "Start (3
/// subsystems)".
[[nodiscard]] QString StartLabel(int count);
/// "3 subsystems will be changed: a, b, c." for the question a Start asks once.
[[nodiscard]] QString ChangedSubsystemsText(const QStringList& names);

/// OK and Cancel buttons for `dialog`, wired to its accept() and reject().
[[nodiscard]] QDialogButtonBox* OkCancel(QDialog* dialog);

/// A modal message box with the caption "Monitoring Utility" and one OK button.
void ShowMessageBox(QWidget* parent, const QString& text);
/// The same with OK and Cancel, Cancel the default; true for OK.
[[nodiscard]] bool AskOkCancel(QWidget* parent, const QString& text);

/// Shows the texts of the message board as window-modal boxes that do not block the caller:
/// posted to the GUI thread from any thread.
class QtMessagePresenter : public notify::IMessagePresenter {
public:
    /// `post` queues a call to the GUI thread (false when it no longer takes calls).
    explicit QtMessagePresenter(std::function<bool(std::function<void()>)> post);
    void Present(const std::string& text, std::function<void()> dismissed) override;
    /// The parent of the boxes (the main window while it exists); GUI thread only.
    void SetParent(QWidget* parent) { m_Parent = parent; }

private:
    const std::function<bool(std::function<void()>)> m_Post;
    QWidget* m_Parent = nullptr;
};

} // namespace raidmon::ui
