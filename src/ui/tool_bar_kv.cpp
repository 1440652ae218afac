/*
 * Builds the eight-button toolbar and maps each command id to its slot by subtracting ID_ADD. That
 * slot picks the button in m_Buttons, the icon name in kIconFiles and the label id kFirstLabel
 * plus the slot. Each button click, and each item of the address-book drop-down, is re-emitted as
 * Command with its id. Relabel must run after every button and menu action exists, and it runs
 * again whenever the language changes. The notification button is checkable but only shows the
 * stored setting; SetNotificationOn sets it and IsNotificationOn reads it.
 */
#include "ui/tool_bar_kv.h"

#include <QIcon>
#include <QMenu>
#include <QToolButton>

#include "ui/message_box.h"

namespace raidmon::ui {

namespace {

// Entries are in command order: for example, ID_SETUP (16134) minus ID_ADD (16129) is 5, which
// selects "setup".
constexpr const char* kIconFiles[kToolbarButtons] = {
    "add", "delete", "rescan", "notification", "address_books", "setup", "about", "exit"};
// The labels are consecutive string-table ids, so the ID_ADD button reads string 113 and the
// ID_EXIT button reads string 120.
constexpr unsigned kFirstLabel = 113;

// Callers check the range first; an id below ID_ADD would wrap to a huge index here.
std::size_t IndexOf(int command) {
    return static_cast<std::size_t>(command - ID_ADD);
}

} // namespace

QIcon CommandIcon(int command) {
    // An id outside the toolbar range gets an empty icon rather than a read past the table.
    if (command < ID_ADD || command > ID_EXIT) {
        return {};
    }
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(kIconFiles[IndexOf(command)])));
}

CToolBarKv::CToolBarKv(QWidget* parent) : QToolBar(parent), m_BooksMenu(new QMenu(this)) {
    setObjectName(QStringLiteral("toolBar"));
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(32, 32));
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    for (int i = 0; i < kToolbarButtons; ++i) {
        const int command = ID_ADD + i;
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("button%1").arg(command));
        button->setIcon(CommandIcon(command));
        button->setIconSize(QSize(32, 32));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true);
        button->setMinimumSize(80, 54);
        connect(button, &QToolButton::clicked, this, [this, command] {
            // Qt toggles a checkable button before clicked is emitted, so this flips it back. The
            // button keeps showing the setting until the dialog stores a new one.
            if (command == ID_NOTIFICATION) {
                // A click opens the dialog; the button follows the setting it stores.
                SetNotificationOn(!Button(command)->isChecked());
            }
            emit Command(command);
        });
        addWidget(button);
        m_Buttons[static_cast<std::size_t>(i)] = button;
    }
    // Each menu action keeps its command in its data; Relabel later reads that id as the
    // string-table id for the action's text.
    for (const int command : {ID_MAIL_BOOK, ID_MSG_BOOK}) {
        QAction* action = m_BooksMenu->addAction(QString());
        action->setData(command);
        connect(action, &QAction::triggered, this, [this, command] { emit Command(command); });
    }
    Button(ID_NOTIFICATION)->setCheckable(true);
    QToolButton* books = Button(ID_ADDRESS_BOOKS);
    books->setMenu(m_BooksMenu);
    books->setPopupMode(QToolButton::MenuButtonPopup);
    // Wider than the other buttons, because the menu-button popup mode adds a separate arrow
    // segment.
    books->setMinimumSize(92, 54);
    Relabel();
}

void CToolBarKv::Relabel() {
    for (int i = 0; i < kToolbarButtons; ++i) {
        m_Buttons[static_cast<std::size_t>(i)]->setText(
            Str(kFirstLabel + static_cast<unsigned>(i)));
    }
    const QList<QAction*> actions = m_BooksMenu->actions();
    for (QAction* action : actions) {
        action->setText(Str(static_cast<unsigned>(action->data().toInt())));
    }
}

void CToolBarKv::SetNotificationOn(bool on) {
    Button(ID_NOTIFICATION)->setChecked(on);
}

bool CToolBarKv::IsNotificationOn() const {
    return Button(ID_NOTIFICATION)->isChecked();
}

QToolButton* CToolBarKv::Button(int command) const {
    // Returns nullptr for ids outside the toolbar, including the drop-down's ID_MAIL_BOOK and
    // ID_MSG_BOOK.
    if (command < ID_ADD || command > ID_EXIT) {
        return nullptr;
    }
    return m_Buttons[IndexOf(command)];
}

} // namespace raidmon::ui
