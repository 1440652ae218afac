#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace raidmon::discovery {
class Discovery;
}
namespace raidmon::settings {
class CPreferences;
}

namespace raidmon::ui {

/// The subnets a scan sweeps and the scan at start-up.  Add and Delete change the subnet list
/// at once; OK writes Subnet.dat and the AutoScan setting.
class DiscoverySettingsDlg : public QDialog {
    Q_OBJECT
public:
    DiscoverySettingsDlg(discovery::Discovery& discovery, settings::CPreferences& preferences,
                         QWidget* parent = nullptr);
    void OnAdd();
    void OnDelete();
    void accept() override;

    QLineEdit* m_Address;
    QLineEdit* m_Netmask;
    QListWidget* m_List;
    QCheckBox* m_AutoScan;
    QPushButton* m_Add;
    QPushButton* m_Delete;

private:
    void Rebuild();
    discovery::Discovery& m_Discovery;
    settings::CPreferences& m_Preferences;
};

} // namespace raidmon::ui
