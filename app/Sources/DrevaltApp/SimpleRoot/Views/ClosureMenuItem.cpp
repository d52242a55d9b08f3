/*
 * Routes the action's triggered signal to the stored handler; with an empty handler, choosing the
 * item does nothing.
 */
#include "SimpleRoot/Views/ClosureMenuItem.h"

ClosureMenuItem::ClosureMenuItem(const QString &title, std::function<void()> handler, QObject *parent)
    : QAction(title, parent)
    , m_handler(std::move(handler))
{
    setShortcut(QKeySequence());
    connect(this, &QAction::triggered, this, &ClosureMenuItem::invoke);
}

void ClosureMenuItem::invoke()
{
    if (m_handler)
        m_handler();
}
