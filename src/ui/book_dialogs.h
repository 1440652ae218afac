#pragma once

#include <cstddef>
#include <functional>
#include <utility>

#include <QDialog>
#include <QString>

#include "books/address_book.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;

namespace raidmon::ui {

/// Adds one recipient to the mail book: name, address, enable box.  Refuses an empty or
/// repeated address (messages 161, 162) and stays open.
class CMailppDlg : public QDialog {
    Q_OBJECT
public:
    CMailppDlg(books::MailBook& book, QWidget* parent = nullptr);
    void accept() override;

    QLineEdit* m_Name;
    QLineEdit* m_Address;
    QCheckBox* m_Enable;

private:
    books::MailBook& m_Book;
};

/// Adds one computer to the messenger book (messages 156, 158 as the mail book's).
class CMsgppDlg : public QDialog {
    Q_OBJECT
public:
    CMsgppDlg(books::MsgBook& book, QWidget* parent = nullptr);
    void accept() override;

    QLineEdit* m_Computer;
    QCheckBox* m_Enable;

private:
    books::MsgBook& m_Book;
};

/// A book's list dialog: rows with check boxes; Add and Delete change the book at once, OK
/// copies the check boxes into the enable flags; the book's file is rewritten when it closes.
class CBookDlg : public QDialog {
    Q_OBJECT
public:
    QTreeWidget* m_List;
    QPushButton* m_Add;
    QPushButton* m_Delete;

    void done(int result) override;

protected:
    /// `firstLabel`: the string number of "Add"; Delete, OK and Cancel follow it.
    CBookDlg(unsigned firstLabel, QWidget* parent);
    void Finish();
    virtual void Rebuild() = 0;
    virtual void OnAdd() = 0;
    virtual bool RemoveAt(int index) = 0;
    virtual void CopyChecks() = 0;
    virtual void SaveFile() = 0;
    [[nodiscard]] int RowCount() const;
    /// Whether row `row`'s check box is checked.
    [[nodiscard]] bool IsRowChecked(int row) const;

private:
    void OnDelete();
};

/// What a book's list dialog does alike for either book: deletes a row, copies the check
/// boxes into the enable flags, rewrites the book's file.
template <class Book> class CBookDlgOf : public CBookDlg {
protected:
    CBookDlgOf(unsigned firstLabel, Book& book, QString path, QWidget* parent)
        : CBookDlg(firstLabel, parent), m_Book(book), m_Path(std::move(path)) {}

    bool RemoveAt(int index) override {
        return index >= 0 && m_Book.RemoveAt(static_cast<std::size_t>(index));
    }
    void CopyChecks() override {
        for (int i = 0; i < RowCount(); ++i) {
            m_Book.SetEnabled(static_cast<std::size_t>(i), IsRowChecked(i));
        }
    }
    void SaveFile() override { m_Book.Save(m_Path.toStdString()); }

    Book& m_Book;
    const QString m_Path;
};

class CMailbookDlg : public CBookDlgOf<books::MailBook> {
    Q_OBJECT
public:
    CMailbookDlg(books::MailBook& book, QString path, QWidget* parent = nullptr);

protected:
    void Rebuild() override;
    void OnAdd() override;
};

class CMsgbookDlg : public CBookDlgOf<books::MsgBook> {
    Q_OBJECT
public:
    CMsgbookDlg(books::MsgBook& book, QString path, QWidget* parent = nullptr);

protected:
    void Rebuild() override;
    void OnAdd() override;
};

/// Chooses one of the two books; OK or a double click opens it, and the chooser closes after.
class CAddressBookSelect : public QDialog {
    Q_OBJECT
public:
    /// `open(0)` opens the mail book, `open(1)` the messenger book.
    CAddressBookSelect(std::function<void(int)> open, QWidget* parent = nullptr);
    void accept() override;

    QListWidget* m_List;

private:
    const std::function<void(int)> m_Open;
};

} // namespace raidmon::ui
