/*
 * Creates one shared set of actions and attaches it to the application's windows so that their
 * shortcuts work in each of them. Windows that already exist are handled in the constructor, and
 * later ones are caught by an application-wide event filter when they are shown. The edit actions
 * look up the focused widget when triggered, not when created, so they need no link to a
 * particular window.
 */
#include "AppShell/Views/MainMenu.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace
{

// Runs the focused widget's slot of that name (undo, redo, cut, copy, paste, selectAll).
std::function<void()> toFocused(const char *slot)
{
    // Only the pointer is captured, so the name must outlive the action; string literals do. A
    // focused widget without such a slot is left unchanged, as the failed call's result is
    // ignored.
    return [slot] {
        if (QWidget *focus = QApplication::focusWidget())
            QMetaObject::invokeMethod(focus, slot);
    };
}

} // namespace

MainMenu::MainMenu(std::function<void()> openSettings, std::function<void()> quit, QObject *parent)
    : QObject(parent)
{
    add(u"Settings…"_s, QKeySequence(Qt::CTRL | Qt::Key_Comma), std::move(openSettings));
    add(u"Quit Velmora"_s, QKeySequence(Qt::CTRL | Qt::Key_Q), std::move(quit));
    add(u"Undo"_s, QKeySequence(Qt::CTRL | Qt::Key_Z), toFocused("undo"));
    add(u"Redo"_s, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), toFocused("redo"));
    add(u"Cut"_s, QKeySequence(Qt::CTRL | Qt::Key_X), toFocused("cut"));
    add(u"Copy"_s, QKeySequence(Qt::CTRL | Qt::Key_C), toFocused("copy"));
    add(u"Paste"_s, QKeySequence(Qt::CTRL | Qt::Key_V), toFocused("paste"));
    add(u"Paste and Match Style"_s, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V), [] {
        pasteAsPlainText(QApplication::focusWidget());
    });
    // Has no shortcut, which leaves the Delete key to the focused widget's own handling.
    add(u"Delete"_s, QKeySequence(), [] { deleteSelection(QApplication::focusWidget()); });
    add(u"Select All"_s, QKeySequence(Qt::CTRL | Qt::Key_A), toFocused("selectAll"));
    // Runs after the actions are added, because addTo() reads the first of them.
    for (QWidget *window : QApplication::topLevelWidgets())
        addTo(window);
    qApp->installEventFilter(this);
}

MainMenu::~MainMenu() = default;

QList<QAction *> MainMenu::actions() const
{
    return m_actions;
}

// A null or read-only widget matches no branch and gives false. QPlainTextEdit needs its own cast
// because it does not derive from QTextEdit.
bool MainMenu::pasteAsPlainText(QWidget *widget)
{
    const QString text = QGuiApplication::clipboard()->text();
    if (auto *line = qobject_cast<QLineEdit *>(widget); line && !line->isReadOnly()) {
        line->insert(text);
        return true;
    }
    if (auto *edit = qobject_cast<QTextEdit *>(widget); edit && !edit->isReadOnly()) {
        edit->insertPlainText(text);
        return true;
    }
    if (auto *edit = qobject_cast<QPlainTextEdit *>(widget); edit && !edit->isReadOnly()) {
        edit->insertPlainText(text);
        return true;
    }
    return false;
}

bool MainMenu::deleteSelection(QWidget *widget)
{
    if (auto *line = qobject_cast<QLineEdit *>(widget); line && !line->isReadOnly()) {
        // With nothing selected, del() removes the character after the cursor, whereas the two
        // text editors below then change nothing.
        line->del();
        return true;
    }
    if (auto *edit = qobject_cast<QTextEdit *>(widget); edit && !edit->isReadOnly()) {
        edit->textCursor().removeSelectedText();
        return true;
    }
    if (auto *edit = qobject_cast<QPlainTextEdit *>(widget); edit && !edit->isReadOnly()) {
        edit->textCursor().removeSelectedText();
        return true;
    }
    return false;
}

bool MainMenu::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType())
        addTo(static_cast<QWidget *>(watched));
    // Show events are only observed; passing them on lets the widget handle them as usual.
    return QObject::eventFilter(watched, event);
}

QAction *MainMenu::add(const QString &text, const QKeySequence &key, std::function<void()> run)
{
    auto *action = new QAction(text, this);
    action->setShortcut(key);
    // The same action sits in several windows, so window context ties a key press to the active
    // one.
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [run = std::move(run)] {
        if (run)
            run();
    });
    m_actions.append(action);
    return action;
}

void MainMenu::addTo(QWidget *window) const
{
    // Menus and popups have key handling of their own.
    if (!window->isWindow() || window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip)
        return;
    // The actions are added as a set, so finding the first proves the rest are there. This keeps a
    // window that is hidden and shown again from being given them repeatedly.
    if (window->actions().contains(m_actions.first()))
        return;
    window->addActions(m_actions);
}
