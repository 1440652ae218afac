/*
 * Two small prompts. One edits a free description. The other reads an IPv4 address, restricts it
 * while it is typed, checks it again on OK, and keeps it in network byte order.
 */
#include "ui/desc_input_dlg.h"

#include <arpa/inet.h>

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "settings/strings.h"
#include "ui/message_box.h"

namespace raidmon::ui {

CDescInputDlg::CDescInputDlg(const QString& description, QWidget* parent)
    : QDialog(parent), m_Edit(new QLineEdit(description, this)) {
    setWindowTitle(Str(settings::kTextEnterDescription));
    setObjectName(QStringLiteral("CDescInputDlg"));
    auto* form = new QFormLayout;
    form->addRow(Str(210), m_Edit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(OkCancel(this));
    setMinimumWidth(360);
}

// Returns the text as typed, untrimmed and possibly empty.
QString CDescInputDlg::Description() const {
    return m_Edit->text();
}

CIPInputDlg::CIPInputDlg(QWidget* parent)
    : QDialog(parent), m_Edit(new QLineEdit(QStringLiteral("192.168.0.0"), this)) {
    setWindowTitle(Str(settings::kTextInputIp));
    setObjectName(QStringLiteral("CIPInputDlg"));
    // Four fields of up to three digits, as an address field allows.
    m_Edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^(\\d{0,3})(\\.\\d{0,3}){0,3}$")), m_Edit));
    // The caret goes to the third field.
    m_Edit->setSelection(8, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_Edit);
    layout->addWidget(OkCancel(this));
    setMinimumWidth(260);
}

bool CIPInputDlg::ParseAddress(const QString& text, std::uint32_t* address, int* filledOut) {
    const QStringList parts = text.split(QLatin1Char('.'));
    std::uint32_t octets[4] = {0, 0, 0, 0};
    int filled = 0;
    for (int i = 0; i < parts.size() && i < 4; ++i) {
        if (parts[i].isEmpty()) {
            continue;
        }
        bool ok = false;
        const uint value = parts[i].toUInt(&ok);
        if (!ok || value > 255) {
            return false;
        }
        octets[i] = value;
        ++filled;
    }
    if (filled < 2 || octets[0] == 0 || octets[1] == 0) {
        return false;
    }
    if (filledOut != nullptr) {
        *filledOut = filled;
    }
    *address = htonl(octets[0] << 24 | octets[1] << 16 | octets[2] << 8 | octets[3]);
    return true;
}

void CIPInputDlg::accept() {
    // ParseAddress writes nothing when it fails, so m_Address and m_Filled keep their earlier
    // values and the dialog stays open.
    if (!ParseAddress(m_Edit->text(), &m_Address, &m_Filled)) {
        ShowMessageBox(this, Str(163));
        return;
    }
    QDialog::accept();
}

} // namespace raidmon::ui
