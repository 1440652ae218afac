/*
 * Dialogs over the two address books: a list dialog per book, an add dialog per book, and a
 * chooser between the books. CBookDlg holds the shared list, buttons and close sequence. It calls
 * pure virtual hooks that CBookDlgOf implements against the book, and CMailbookDlg and CMsgbookDlg
 * supply the columns and the add dialog. Row i of the list is item i of the book, so deletion,
 * check copying and the add dialogs all change the book directly and then rebuild the list from
 * it. Closing by either button runs done, which writes the book's file.
 */
#include "ui/book_dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "settings/strings.h"
#include "ui/message_box.h"
#include "ui/setup_sheet.h"

namespace raidmon::ui {

namespace {

// Appends a top-level row owned by the list, one column per text, with a check box in column 0
// that shows the item's enable flag; callers may ignore the returned pointer.
QTreeWidgetItem* CheckedRow(QTreeWidget* list, const QStringList& texts, bool enabled) {
    auto* item = new QTreeWidgetItem(list, texts);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, enabled ? Qt::Checked : Qt::Unchecked);
    return item;
}

} // namespace

CMailppDlg::CMailppDlg(books::MailBook& book, QWidget* parent)
    : QDialog(parent), m_Name(new QLineEdit(this)), m_Address(new QLineEdit(this)),
      m_Enable(new QCheckBox(Str(194), this)), m_Book(book) {
    setWindowTitle(Str(settings::kTextAddUser));
    setObjectName(QStringLiteral("CMailppDlg"));
    m_Name->setObjectName(QStringLiteral("name"));
    m_Address->setObjectName(QStringLiteral("address"));
    m_Enable->setObjectName(QStringLiteral("enable"));
    auto* form = new QFormLayout;
    form->addRow(Str(195), m_Name);
    form->addRow(Str(196), m_Address);
    form->addRow(m_Enable);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(OkCancel(this));
    setMinimumWidth(380);
}

// Builds the item from the fields, each cut to one less than its size constant, and lets the book
// decide. Only Added closes the dialog; Empty or Duplicate leave it open with the entered text so
// the user can correct it.
void CMailppDlg::accept() {
    const books::CMailItem item(CutText(m_Address->text(), books::CMailItem::kAddressSize - 1),
                                CutText(m_Name->text(), books::CMailItem::kNameSize - 1),
                                m_Enable->isChecked());
    switch (m_Book.Add(item)) {
    case books::AddResult::Empty:
        ShowMessageBox(this, Str(161));
        return;
    case books::AddResult::Duplicate:
        ShowMessageBox(this, Str(162));
        return;
    case books::AddResult::Added:
        QDialog::accept();
        return;
    }
}

CMsgppDlg::CMsgppDlg(books::MsgBook& book, QWidget* parent)
    : QDialog(parent), m_Computer(new QLineEdit(this)), m_Enable(new QCheckBox(Str(204), this)),
      m_Book(book) {
    setWindowTitle(Str(settings::kTextAddComputer));
    setObjectName(QStringLiteral("CMsgppDlg"));
    m_Computer->setObjectName(QStringLiteral("computer"));
    m_Enable->setObjectName(QStringLiteral("enable"));
    auto* form = new QFormLayout;
    form->addRow(Str(205), m_Computer);
    form->addRow(m_Enable);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(OkCancel(this));
    setMinimumWidth(380);
}

// Same rule as the mail add dialog, with the computer name as the only text field and Str(156) and
// Str(158) as the refusals.
void CMsgppDlg::accept() {
    const books::CMsgItem item(CutText(m_Computer->text(), books::CMsgItem::kComputerSize - 1),
                               m_Enable->isChecked());
    switch (m_Book.Add(item)) {
    case books::AddResult::Empty:
        ShowMessageBox(this, Str(156));
        return;
    case books::AddResult::Duplicate:
        ShowMessageBox(this, Str(158));
        return;
    case books::AddResult::Added:
        QDialog::accept();
        return;
    }
}

// For the mail book, 190 gives the labels Str(190) through Str(193); for the messenger book, 200
// gives Str(200) through Str(203).
CBookDlg::CBookDlg(unsigned firstLabel, QWidget* parent)
    : QDialog(parent), m_List(new QTreeWidget(this)), m_Add(new QPushButton(Str(firstLabel), this)),
      m_Delete(new QPushButton(Str(firstLabel + 1), this)) {
    m_List->setObjectName(QStringLiteral("list"));
    m_Add->setObjectName(QStringLiteral("add"));
    m_Delete->setObjectName(QStringLiteral("delete"));
    m_List->setRootIsDecorated(false);
    // At most one row is selected, so Delete acts on one book item.
    m_List->setSelectionMode(QAbstractItemView::SingleSelection);
    m_List->setSelectionBehavior(QAbstractItemView::SelectRows);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(Str(firstLabel + 2), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(Str(firstLabel + 3), QDialogButtonBox::RejectRole);
    ok->setObjectName(QStringLiteral("ok"));
    cancel->setObjectName(QStringLiteral("cancel"));
    // OK copies the check boxes into the book before QDialog::accept, whose path reaches the done
    // override that saves the file, so the saved file holds the new enable flags. Cancel skips the
    // copy, so check box changes are dropped, while additions and deletions already in the book
    // are still saved.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        CopyChecks();
        QDialog::accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_Add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(m_Delete, &QPushButton::clicked, this, [this] { OnDelete(); });
    auto* side = new QVBoxLayout;
    side->addWidget(m_Add);
    side->addWidget(m_Delete);
    side->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(m_List, 1);
    top->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    resize(520, 320);
}

// Deletes only when a row is both current and selected and the user confirms. The row's position
// serves as the book index, which holds because Rebuild adds rows in the book's order and nothing
// here sorts the list.
void CBookDlg::OnDelete() {
    QTreeWidgetItem* item = m_List->currentItem();
    if (item != nullptr && item->isSelected() &&
        AskOkCancel(this, Str(settings::kMessageAreYouSure))) {
        RemoveAt(m_List->indexOfTopLevelItem(item));
    }
    // Rebuilt even when nothing was removed, so the list mirrors the book again whatever the
    // outcome.
    Rebuild();
}

int CBookDlg::RowCount() const {
    return m_List->topLevelItemCount();
}

// Callers keep row between 0 and RowCount() - 1, since topLevelItem gives no item outside that
// range.
bool CBookDlg::IsRowChecked(int row) const {
    return m_List->topLevelItem(row)->checkState(0) == Qt::Checked;
}

void CBookDlg::done(int result) {
    // The book's file follows every close, OK or Cancel: additions and deletions stay.
    SaveFile();
    QDialog::done(result);
}

CMailbookDlg::CMailbookDlg(books::MailBook& book, QString path, QWidget* parent)
    : CBookDlgOf(190, book, std::move(path), parent) {
    setWindowTitle(Str(settings::kTextMailBook));
    setObjectName(QStringLiteral("CMailbookDlg"));
    m_List->setHeaderLabels({Str(settings::kTextMailReceiver), Str(settings::kTextMailAddress)});
    // The receiver takes a third of the list, the address the rest.
    m_List->setColumnWidth(0, 150);
    m_List->header()->setStretchLastSection(true);
    Rebuild();
}

// Clearing and refilling in the book's order keeps row i equal to book item i, which RemoveAt and
// CopyChecks rely on. Check box changes not yet copied by OK are reset to the book's flags here.
void CMailbookDlg::Rebuild() {
    m_List->clear();
    for (const books::CMailItem& item : m_Book.Items()) {
        // Name and address are read as UTF-8 with explicit lengths, so they need no terminating
        // null.
        CheckedRow(
            m_List,
            {QString::fromUtf8(item.Name().data(), static_cast<qsizetype>(item.Name().size())),
             QString::fromUtf8(item.Address().data(),
                               static_cast<qsizetype>(item.Address().size()))},
            item.IsEnabled());
    }
}

// The add dialog writes into the same book; the list is rebuilt only on Accepted, the one outcome
// in which the book gained an item.
void CMailbookDlg::OnAdd() {
    CMailppDlg dialog(m_Book, this);
    if (dialog.exec() == QDialog::Accepted) {
        Rebuild();
    }
}

CMsgbookDlg::CMsgbookDlg(books::MsgBook& book, QString path, QWidget* parent)
    : CBookDlgOf(200, book, std::move(path), parent) {
    setWindowTitle(Str(settings::kTextMessageBook));
    setObjectName(QStringLiteral("CMsgbookDlg"));
    m_List->setHeaderLabels({Str(settings::kTextMessageReceiver)});
    Rebuild();
}

void CMsgbookDlg::Rebuild() {
    m_List->clear();
    for (const books::CMsgItem& item : m_Book.Items()) {
        CheckedRow(m_List,
                   {QString::fromUtf8(item.Computer().data(),
                                      static_cast<qsizetype>(item.Computer().size()))},
                   item.IsEnabled());
    }
}

void CMsgbookDlg::OnAdd() {
    CMsgppDlg dialog(m_Book, this);
    if (dialog.exec() == QDialog::Accepted) {
        Rebuild();
    }
}

// The list holds exactly two fixed rows, and the index of the chosen row is what open receives.
CAddressBookSelect::CAddressBookSelect(std::function<void(int)> open, QWidget* parent)
    : QDialog(parent), m_List(new QListWidget(this)), m_Open(std::move(open)) {
    setWindowTitle(Str(settings::kTextAddressBookList));
    setObjectName(QStringLiteral("CAddressBookSelect"));
    m_List->setObjectName(QStringLiteral("list"));
    m_List->addItem(Str(32774));
    m_List->addItem(Str(32775));
    // Row 0 starts current, so OK without a click opens it.
    m_List->setCurrentRow(0);
    // A double click goes through the accept override, the same path as OK.
    connect(m_List, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_List);
    layout->addWidget(OkCancel(this));
    resize(300, 180);
}

// The callback runs while the chooser is still open. With no current row or no callback, the
// chooser closes without opening anything.
void CAddressBookSelect::accept() {
    const int row = m_List->currentRow();
    if (row >= 0 && m_Open) {
        m_Open(row);
    }
    QDialog::accept();
}

} // namespace raidmon::ui
