/*
 * Builds and checks the dialog that edits one volume definition. The constructor fills every field
 * from the definitions' proposal and lays the fields out as labelled rows. Input reads the fields
 * back into a VolumeInput, with a name cut to the record width and a capacity that does not parse
 * given as NaN. accept validates that input against the same definitions before it lets the dialog
 * close.
 */
#include "ui/enter_volume_info_dlg.h"

#include <cmath>
#include <limits>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "settings/strings.h"
#include "ui/message_box.h"
#include "ui/setup_sheet.h"

namespace raidmon::ui {

namespace {

// Builds a combo with N entries. An entry whose string id is zero shows the raw Latin-1 item text,
// and any other id shows the translated string, so the item index stays the value that Input reads
// back.
template <std::size_t N>
QComboBox* Combo(const std::array<const char*, N>& items, const std::array<unsigned, N>& strings,
                 int selected, const char* name, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    for (std::size_t i = 0; i < N; ++i) {
        // Passing {} as the strings array gives all-zero ids, so every entry falls back to its
        // item text.
        combo->addItem(strings[i] != 0 ? Str(strings[i]) : QString::fromLatin1(items[i]));
    }
    combo->setCurrentIndex(selected);
    return combo;
}

// Lists the numbers 0 to count-1, so the selected index equals the number shown. For a count of 8,
// the entries are "0" to "7".
QComboBox* NumberCombo(int count, int selected, const char* name, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    for (int i = 0; i < count; ++i) {
        combo->addItem(QString::number(i));
    }
    combo->setCurrentIndex(selected);
    return combo;
}

} // namespace

CEnterVolumeInfoDlg::CEnterVolumeInfoDlg(const maintenance::VolumeDefinitions& definitions,
                                         QWidget* parent)
    : QDialog(parent), m_Definitions(definitions) {
    namespace m = maintenance;
    setWindowTitle(Str(settings::kTextVolumeInformation));
    setObjectName(QStringLiteral("CEnterVolumeInfoDlg"));
    // One proposal seeds every field, so an untouched dialog hands back exactly what the
    // definitions proposed.
    const m::VolumeInput proposal = definitions.Proposal();

    m_Name = new QLineEdit(QString::fromStdString(proposal.name), this);
    m_Name->setObjectName(QStringLiteral("name"));
    // The limit counts characters, while the record counts bytes, so Input still cuts the name
    // when it holds wide characters.
    m_Name->setMaxLength(static_cast<int>(m::kVolumeNameWidth));
    m_RaidLevel = Combo(m::kRaidLevelItems, {}, proposal.raidLevel, "raidLevel", this);
    m_Capacity = new QLineEdit(QString::number(proposal.capacityGb), this);
    m_Capacity->setObjectName(QStringLiteral("capacity"));
    m_InitMode =
        Combo(m::kInitModeItems, m::kInitModeItemStrings, proposal.initMode, "initMode", this);
    m_StripeSize = Combo(m::kStripeSizeItems, {}, proposal.stripeSize, "stripeSize", this);
    m_CacheMode =
        Combo(m::kCacheModeItems, m::kCacheModeStrings, proposal.cacheMode, "cacheMode", this);
    m_TaggedQueuing = Combo(m::kTaggedQueuingItems, m::kTaggedQueuingStrings,
                            proposal.taggedQueuing, "taggedQueuing", this);
    m_Speed = Combo(m::kSpeedItems, m::kSpeedStrings, proposal.speed, "speed", this);
    m_Channel = NumberCombo(m::kScsiChannelCount, proposal.channel, "channel", this);
    m_Id = NumberCombo(m::kScsiIdCount, proposal.id, "id", this);
    m_Lun = NumberCombo(m::kScsiLunCount, proposal.lun, "lun", this);

    auto* group = new QGroupBox(Str(settings::kTextVolumeInformation), this);
    auto* grid = new QGridLayout(group);
    int row = 0;
    // The lambda captures row by reference, so each call puts the label in column 0 and the field
    // in column 1 of the next grid row.
    const auto addRow = [&](unsigned label, QWidget* field) {
        grid->addWidget(new QLabel(Str(label), group), row, 0);
        grid->addWidget(field, row, 1);
        ++row;
    };
    addRow(settings::kTextVolumeName, m_Name);
    addRow(settings::kTextRaidLevel, m_RaidLevel);
    auto* capacity = new QWidget(group);
    auto* capacityLayout = new QHBoxLayout(capacity);
    // With zero margins, the nested capacity and address rows line up with the plain fields.
    capacityLayout->setContentsMargins(0, 0, 0, 0);
    capacityLayout->addWidget(m_Capacity, 1);
    capacityLayout->addWidget(new QLabel(QStringLiteral("GB"), capacity));
    addRow(settings::kTextVolumeCapacity, capacity);
    addRow(settings::kTextVolumeInitMode, m_InitMode);
    addRow(settings::kTextVolumeStripeSize, m_StripeSize);
    addRow(settings::kTextVolumeCacheMode, m_CacheMode);
    addRow(settings::kTextTaggedQueuing, m_TaggedQueuing);
    addRow(settings::kTextMaxSpeed, m_Speed);
    auto* address = new QWidget(group);
    auto* addressLayout = new QHBoxLayout(address);
    addressLayout->setContentsMargins(0, 0, 0, 0);
    addressLayout->addWidget(m_Channel);
    addressLayout->addWidget(m_Id);
    addressLayout->addWidget(m_Lun);
    addressLayout->addStretch(1);
    addRow(settings::kTextScsiAddress, address);
    // Only the field column stretches, so the labels keep their natural width.
    grid->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(OkCancel(this));
}

maintenance::VolumeInput CEnterVolumeInfoDlg::Input() const {
    maintenance::VolumeInput input;
    // The record's name field holds 16 bytes: a name of wider characters is cut between
    // characters, never inside one.
    input.name = CutText(m_Name->text(), maintenance::kVolumeNameWidth);
    bool ok = false;
    // Surrounding spaces are dropped before parsing, so " 12.5 " gives 12.5. Text such as "abc" or
    // an empty field fails to parse and is stored as NaN.
    const double capacity = m_Capacity->text().trimmed().toDouble(&ok);
    input.capacityGb = ok ? capacity : std::numeric_limits<double>::quiet_NaN();
    // Each combo index is stored as the value itself, and this works because every combo was
    // filled in the order of its item table.
    input.raidLevel = m_RaidLevel->currentIndex();
    input.initMode = m_InitMode->currentIndex();
    input.stripeSize = m_StripeSize->currentIndex();
    input.cacheMode = m_CacheMode->currentIndex();
    input.taggedQueuing = m_TaggedQueuing->currentIndex();
    input.speed = m_Speed->currentIndex();
    input.channel = m_Channel->currentIndex();
    input.id = m_Id->currentIndex();
    input.lun = m_Lun->currentIndex();
    return input;
}

void CEnterVolumeInfoDlg::accept() {
    // The check runs against the same definitions that made the proposal, so duplicates are judged
    // against the kept volumes.
    const maintenance::VolumeError error = m_Definitions.Validate(Input());
    if (error != maintenance::VolumeError::None) {
        ShowMessageBox(this, QString::fromStdString(maintenance::VolumeErrorText(error)));
        // Only a capacity error moves the focus; the text is selected so the user can type over it
        // at once.
        if (error == maintenance::VolumeError::InvalidCapacity) {
            m_Capacity->setFocus();
            m_Capacity->selectAll();
        }
        // Returning without calling QDialog::accept keeps the dialog open with the user's edits.
        return;
    }
    QDialog::accept();
}

} // namespace raidmon::ui
