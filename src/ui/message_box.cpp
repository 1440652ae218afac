/*
 * Message-box and string helpers shared by the desktop dialogs. Str returns string-table texts;
 * the count texts build on it; UseQtTranslations switches Qt's own translations with the language.
 * The boxes show their text as plain text under one fixed caption. QtMessagePresenter moves
 * message-board texts to the GUI thread through its post function and reports each box's dismissal
 * back to the caller.
 */
#include "ui/message_box.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTranslator>

#include "settings/strings.h"

namespace raidmon::ui {

QString Str(unsigned id) {
    return QString::fromStdString(settings::LoadString(id));
}

// The static translator is removed first on every call, so switching to English leaves none
// installed. It is created once with qApp as its parent. If loading fails it stays uninstalled and
// the function returns false.
bool UseQtTranslations() {
    // One translator for the whole program, installed while the language is Chinese.
    static QTranslator* translator = nullptr;
    if (translator != nullptr) {
        QCoreApplication::removeTranslator(translator);
    }
    if (settings::IsUILanguageEnglish()) {
        return true;
    }
    if (translator == nullptr) {
        translator = new QTranslator(qApp);
    }
    if (!translator->load(QStringLiteral("qtbase_zh_TW"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

namespace {

// Picks the singular text for exactly one subsystem and otherwise fills the count into the plural
// text; for example, 3 gives the plural text with 3.
QString Subsystems(qsizetype count) {
    return count == 1 ? Str(settings::kTextOneSubsystem)
                      : Str(settings::kTextSubsystems).arg(count);
}

} // namespace

QString StartLabel(int count) {
    return Str(settings::kTextStartCount).arg(Subsystems(count));
}

QString ChangedSubsystemsText(const QStringList& names) {
    return Str(settings::kTextWillBeChanged)
        .arg(Subsystems(names.size()), names.join(QStringLiteral(", ")));
}

void ShowMessageBox(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kMessageCaption), text,
                    QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText); // texts may carry a controller's names
    box.exec();
}

QDialogButtonBox* OkCancel(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

bool AskOkCancel(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(kMessageCaption), text,
                    QMessageBox::Ok | QMessageBox::Cancel, parent);
    // Cancel is the default, so pressing Enter does not confirm.
    box.setDefaultButton(QMessageBox::Cancel);
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Ok;
}

QtMessagePresenter::QtMessagePresenter(std::function<bool(std::function<void()>)> post)
    : m_Post(std::move(post)) {}

// The lambda captures the text and callback by value because it runs later on the GUI thread. Each
// box is modeless and deletes itself when closed; its finished signal calls `dismissed`.
void QtMessagePresenter::Present(const std::string& text, std::function<void()> dismissed) {
    const bool posted = m_Post([this, text, dismissed] {
        auto* box = new QMessageBox(QMessageBox::NoIcon, QString::fromLatin1(kMessageCaption),
                                    QString::fromStdString(text), QMessageBox::Ok, m_Parent);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        QObject::connect(box, &QMessageBox::finished, [dismissed] { dismissed(); });
        box->show();
    });
    // When the queue no longer takes calls, `dismissed` is called at once, so the caller is not
    // left waiting for a box that never appears.
    if (!posted) {
        dismissed();
    }
}

} // namespace raidmon::ui
