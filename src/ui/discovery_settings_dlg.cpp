/*
 * Edits the discovery object's subnet list and the auto-scan preference. Add and Delete change the
 * discovery object at once and rebuild the list from it. OK saves the subnets, writes the
 * auto-scan flag into the preferences and saves them; the button box holds only OK.
 */
#include "ui/discovery_settings_dlg.h"

#include <arpa/inet.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "discovery/discovery.h"
#include "platform/udp_socket.h"
#include "settings/preferences.h"
#include "settings/strings.h"
#include "ui/message_box.h"

namespace raidmon::ui {

namespace {

/// The dotted text as a number whose most significant byte is the first octet.
bool ParseDotted(const QString& text, std::uint32_t* value) {
    std::uint32_t network = 0;
    if (!platform::ParseIpv4(text.trimmed().toStdString().c_str(), &network)) {
        return false;
    }
    *value = ntohl(network);
    return true;
}

} // namespace

DiscoverySettingsDlg::DiscoverySettingsDlg(discovery::Discovery& discovery,
                                           settings::CPreferences& preferences, QWidget* parent)
    : QDialog(parent), m_Address(new QLineEdit(QStringLiteral("192.168.0.0"), this)),
      m_Netmask(new QLineEdit(QStringLiteral("255.255.255.0"), this)),
      m_List(new QListWidget(this)), m_AutoScan(new QCheckBox(Str(706), this)),
      m_Add(new QPushButton(Str(700), this)), m_Delete(new QPushButton(Str(701), this)),
      m_Discovery(discovery), m_Preferences(preferences) {
    setWindowTitle(Str(settings::kTextDiscoverySettings));
    setObjectName(QStringLiteral("DiscoverySettingsDlg"));
    m_Address->setObjectName(QStringLiteral("address"));
    m_Netmask->setObjectName(QStringLiteral("netmask"));
    m_List->setObjectName(QStringLiteral("subnets"));
    m_AutoScan->setObjectName(QStringLiteral("autoScan"));
    m_AutoScan->setChecked(preferences.Get().AutoScan != 0);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(Str(702), this), 0, 0);
    grid->addWidget(m_Address, 0, 1);
    grid->addWidget(m_Add, 0, 2);
    grid->addWidget(new QLabel(Str(703), this), 1, 0);
    grid->addWidget(m_Netmask, 1, 1);
    grid->addWidget(m_Delete, 1, 2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_Add, &QPushButton::clicked, this, &DiscoverySettingsDlg::OnAdd);
    connect(m_Delete, &QPushButton::clicked, this, &DiscoverySettingsDlg::OnDelete);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(m_List);
    layout->addWidget(m_AutoScan);
    layout->addWidget(buttons);
    Rebuild();
}

void DiscoverySettingsDlg::Rebuild() {
    m_List->clear();
    const std::vector<discovery::CSubnetItem>& subnets = m_Discovery.Subnets();
    for (std::size_t i = 0; i < subnets.size(); ++i) {
        auto* item = new QListWidgetItem(QString::fromStdString(subnets[i].Text()));
        // Each row keeps its subnet's index because sortItems reorders the rows by text, so a
        // row's position no longer matches the subnet order; OnDelete reads this index back.
        item->setData(Qt::UserRole, static_cast<qulonglong>(i));
        m_List->addItem(item);
    }
    m_List->sortItems();
}

void DiscoverySettingsDlg::OnAdd() {
    std::uint32_t address = 0;
    std::uint32_t netmask = 0;
    // A bad address, a bad mask, or a subnet that AddSubnet refuses all leave the list unchanged
    // and return focus to the address field.
    if (!ParseDotted(m_Address->text(), &address) || !ParseDotted(m_Netmask->text(), &netmask) ||
        !m_Discovery.AddSubnet(discovery::CSubnetItem(address, netmask))) {
        m_Address->setFocus();
        return;
    }
    Rebuild();
}

void DiscoverySettingsDlg::OnDelete() {
    QListWidgetItem* item = m_List->currentItem();
    if (item == nullptr || !item->isSelected()) {
        return;
    }
    // Deletes by the stored index, then Rebuild renumbers every row from the new subnet order.
    m_Discovery.DeleteSubnet(static_cast<std::size_t>(item->data(Qt::UserRole).toULongLong()));
    Rebuild();
}

void DiscoverySettingsDlg::accept() {
    (void)m_Discovery.SaveSubnets();
    const int autoScan = m_AutoScan->isChecked() ? 1 : 0;
    // AutoScan is stored as 1 or 0, and the preferences are written before the dialog closes.
    m_Preferences.Update([autoScan](settings::Preferences& record) { record.AutoScan = autoScan; });
    m_Preferences.Save();
    QDialog::accept();
}

} // namespace raidmon::ui
