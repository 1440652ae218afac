#include "ui/message_box.h"

#include <QMessageBox>
#include <QPointer>

#include "settings/strings.h"

namespace raidmon::ui {

QString Str(unsigned id) {
    return QString::fromStdString(settings::LoadString(id));
}

void ShowMessageBox(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kMessageCaption), text,
                    QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText); // texts may carry a controller's names
    box.exec();
}

bool AskOkCancel(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(kMessageCaption), text,
                    QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Cancel);
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Ok;
}

QtMessagePresenter::QtMessagePresenter(std::function<bool(std::function<void()>)> post)
    : m_Post(std::move(post)) {}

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
    if (!posted) {
        dismissed();
    }
}

} // namespace raidmon::ui
