/*
 * Filters the events of watched windows and calls back before a window handles its close event, so
 * the window may still refuse to close.
 */
#include "Foundation/Views/CloseWatcher.h"

#include <QEvent>
#include <QWidget>

CloseWatcher::CloseWatcher(std::function<void(QWidget *window)> willClose, QObject *parent)
    : QObject(parent)
    , m_willClose(std::move(willClose))
{
}

CloseWatcher::~CloseWatcher() = default;

void CloseWatcher::watch(QWidget *window)
{
    window->installEventFilter(this);
}

bool CloseWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close && watched->isWidgetType() && m_willClose)
        m_willClose(static_cast<QWidget *>(watched));
    // Passed on unconsumed; the callback must leave the window alive to handle it.
    return QObject::eventFilter(watched, event);
}
