#pragma once

#include <optional>

#include <QSize>
#include <QString>

class QWidget;

// How a delegate window looks: "standard" is titled, closable, miniaturizable and resizable.
enum class WindowStyle {
    Standard,
    // Standard without the zoom (maximize) button.
    StandardNoZoom,
    TitledClosable,
    TitledClosableMiniaturizable,
};

struct WindowSpec {
    QString title;
    QSize size;
    WindowStyle style = WindowStyle::Standard;
    std::optional<QSize> minimumSize;
};

// A top-level window of the given content size and style, centred on the primary screen,
// hosting `content` (which it takes over; may be null), kept when closed.
QWidget *makeWindow(const WindowSpec &spec, QWidget *content);
QWidget *makeWindow(const QString &title, QSize size, bool resizable, QWidget *content);

// Replaces the window's hosted view with `content`; the old one is deleted.
void setWindowContent(QWidget *window, QWidget *content);
