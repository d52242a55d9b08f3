#include "AppShell/Views/EscapeMonitor.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

EscapeMonitor::EscapeMonitor(QWidget *window, std::function<bool()> mayClose, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_mayClose(std::move(mayClose))
{
    qApp->installEventFilter(this);
}

EscapeMonitor::~EscapeMonitor() = default;

bool EscapeMonitor::hasSheet(const QWidget *window)
{
    const auto children = window->findChildren<QWidget *>();
    return std::any_of(children.begin(), children.end(), [](const QWidget *child) {
        return child->isWindow() && child->isVisible() && child->windowModality() == Qt::WindowModal;
    });
}

bool EscapeMonitor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !m_window || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    if (static_cast<QKeyEvent *>(event)->key() != Qt::Key_Escape)
        return QObject::eventFilter(watched, event);
    // A menu or other popup open over the window has the keyboard: Escape closes it, not the
    // window, which stays the active one while the popup is up.
    if (QApplication::activePopupWidget())
        return QObject::eventFilter(watched, event);
    // Key events reach the focus widget of the key window.
    const bool key = QApplication::activeWindow() == m_window || static_cast<QWidget *>(watched)->window() == m_window;
    if (!key || !m_window->isVisible() || (m_mayClose && !m_mayClose()))
        return QObject::eventFilter(watched, event);
    m_window->close();
    return true;
}
