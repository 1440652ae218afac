#pragma once

#include <cstdint>

#include <QDialog>

class QLineEdit;

namespace raidmon::ui {

/// The description prompt: caption "Enter Desc.", one text field labelled "Description".
class CDescInputDlg : public QDialog {
    Q_OBJECT
public:
    explicit CDescInputDlg(const QString& description, QWidget* parent = nullptr);
    [[nodiscard]] QString Description() const;

    QLineEdit* m_Edit;
};

/// The address prompt: caption "Input IP", one IPv4 address, preset to 192.168.0.0.  OK
/// refuses, with message 163, an address with fewer than two parts or 0 in the first or second.
class CIPInputDlg : public QDialog {
    Q_OBJECT
public:
    explicit CIPInputDlg(QWidget* parent = nullptr);
    /// The address in network byte order (valid after OK).
    [[nodiscard]] std::uint32_t Address() const { return m_Address; }
    /// How many of the four fields were filled (valid after OK).
    [[nodiscard]] int Filled() const { return m_Filled; }
    /// Parses the field's text: false when it is not acceptable.
    [[nodiscard]] static bool ParseAddress(const QString& text, std::uint32_t* address,
                                           int* filled = nullptr);
    void accept() override;

    QLineEdit* m_Edit;

private:
    std::uint32_t m_Address = 0;
    int m_Filled = 0;
};

} // namespace raidmon::ui
