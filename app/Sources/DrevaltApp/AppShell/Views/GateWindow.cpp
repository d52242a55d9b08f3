/*
 * Hosts one content widget in a fixed-size window centred on the primary screen, and reports
 * closing through a replaceable handler. Taking the handler out before it is called makes it run
 * at most once each time it is set.
 */
#include "AppShell/Views/GateWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

GateWindow::GateWindow(const QString &title, QSize size, QWidget *content)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_content(content)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(title);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Reparenting hands ownership of the content to this window.
    content->setParent(this);
    layout->addWidget(content);
    setFixedSize(size);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
}

QWidget *GateWindow::content() const
{
    return m_content;
}

void GateWindow::setCloseHandler(std::function<void()> handler)
{
    m_closeHandler = std::move(handler);
}

void GateWindow::closeQuietly()
{
    // Cleared first because close() delivers closeEvent() before it returns.
    m_closeHandler = nullptr;
    close();
}

void GateWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (auto handler = std::exchange(m_closeHandler, nullptr))
        handler();
}
