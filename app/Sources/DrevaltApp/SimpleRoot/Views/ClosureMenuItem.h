#pragma once

#include <functional>

#include <QAction>

// A menu item that runs its own closure each time it is chosen, so code-built menus need no
// target object per entry. No keyboard shortcut. The closure lives as long as the item.
class ClosureMenuItem final : public QAction
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClosureMenuItem)

public:
    ClosureMenuItem(const QString &title, std::function<void()> handler, QObject *parent);

    // Runs the handler once.
    void invoke();

private:
    const std::function<void()> m_handler;
};
