#pragma once

#include <QDialog>

#include "maintenance/volume_definitions.h"

class QComboBox;
class QLineEdit;

namespace raidmon::ui {

/// "Volume Information": edits one volume definition, proposed from the kept definitions'
/// defaults.  OK checks it against the kept definitions and stays open with the refusal's
/// message ("Invalid Capacity", "Duplicate SCSI CH/ID/LUN ").
class CEnterVolumeInfoDlg : public QDialog {
    Q_OBJECT
public:
    explicit CEnterVolumeInfoDlg(const maintenance::VolumeDefinitions& definitions,
                                 QWidget* parent = nullptr);

    /// What the fields hold (a capacity that is not a number is NaN).
    [[nodiscard]] maintenance::VolumeInput Input() const;
    void accept() override;

    QLineEdit* m_Name;
    QComboBox* m_RaidLevel;
    QLineEdit* m_Capacity;
    QComboBox* m_InitMode;
    QComboBox* m_StripeSize;
    QComboBox* m_CacheMode;
    QComboBox* m_TaggedQueuing;
    QComboBox* m_Speed;
    QComboBox* m_Channel;
    QComboBox* m_Id;
    QComboBox* m_Lun;

private:
    const maintenance::VolumeDefinitions& m_Definitions;
};

} // namespace raidmon::ui
