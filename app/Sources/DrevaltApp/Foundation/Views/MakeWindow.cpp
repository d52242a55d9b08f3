/*
 * Builds parentless top-level windows from a spec, with one margin-free layout that holds the
 * content. The same content replacement serves the first view and later swaps, and it relies on
 * that layout being there.
 */
#include "Foundation/Views/MakeWindow.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace
{

Qt::WindowFlags flagsOf(WindowStyle style)
{
    // CustomizeWindowHint turns off the default title bar hints, so only the buttons named here
    // and below are asked for.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    switch (style) {
    case WindowStyle::Standard:
        return flags | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
    case WindowStyle::StandardNoZoom:
    case WindowStyle::TitledClosableMiniaturizable:
        return flags | Qt::WindowMinimizeButtonHint;
    case WindowStyle::TitledClosable:
        return flags;
    }
    return flags;
}

bool resizable(WindowStyle style)
{
    return style == WindowStyle::Standard || style == WindowStyle::StandardNoZoom;
}

} // namespace

QWidget *makeWindow(const WindowSpec &spec, QWidget *content)
{
    auto *window = new QWidget(nullptr, flagsOf(spec.style));
    // With no parent and no deletion on close, the window lives until its owner deletes it.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(spec.title);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    setWindowContent(window, content);
    if (resizable(spec.style)) {
        if (spec.minimumSize)
            window->setMinimumSize(*spec.minimumSize);
        window->resize(spec.size);
    } else {
        // Fixed windows take their size from the spec alone; its minimum size is not used.
        window->setFixedSize(spec.size);
    }
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // A 400 by 300 window on an area centred at (960, 540) goes to (760, 390).
        window->move(area.center() - QPoint(spec.size.width() / 2, spec.size.height() / 2));
    }
    return window;
}

QWidget *makeWindow(const QString &title, QSize size, bool resizable, QWidget *content)
{
    return makeWindow(
        WindowSpec { title, size, resizable ? WindowStyle::Standard : WindowStyle::TitledClosableMiniaturizable },
        content);
}

void setWindowContent(QWidget *window, QWidget *content)
{
    QLayout *layout = window->layout();
    // takeAt() gives null once the layout is empty. A layout item does not own its widget, so both
    // are deleted; passing the view already hosted would therefore delete it before it is added
    // again.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!content)
        return;
    content->setParent(window);
    layout->addWidget(content);
}
