#pragma once

#include <iostream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QWidget>

#include "Support/RootWindowPixels.h"

// Small helpers for tests of views.
namespace WidgetChecks
{

// The child of `view` with that object name; a test failure when there is none.
template <typename T> T *child(const QWidget &view, const QString &name)
{
    T *found = view.findChild<T *>(name);
    EXPECT_NE(found, nullptr) << "no " << name.toStdString();
    return found;
}

// Saves what `window` shows as screenshots/<name>-<platform>.png in the build folder, once
// pending layout has settled, and prints the path.
inline void saveScreenshot(QWidget &window, const QString &name)
{
    const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    QTest::qWait(50);
    const QString path = folder + u'/' + name + u'-' + QGuiApplication::platformName() + QStringLiteral(".png");
    EXPECT_TRUE(window.grab().save(path));
    std::cout << "screenshot: " << path.toStdString() << '\n';
}

// Saves what the display server shows (never a fresh painting of a widget) of `area`, the
// whole primary screen when none is given, as screenshots/<name>.png in the build folder, and
// prints the path.
inline void saveScreenImage(const QString &name, QRect area = {})
{
    const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    const QString path = folder + u'/' + name + QStringLiteral(".png");
    QScreen *screen = QGuiApplication::primaryScreen();
    const QPixmap shot =
        area.isValid() ? screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()) : screen->grabWindow(0);
    EXPECT_TRUE(shot.save(path));
    std::cout << "screenshot: " << path.toStdString() << '\n';
}

// Saves `image`, one taken of the screen, as screenshots/<name>.png in the build folder, and
// prints the path.
inline void saveImage(const QImage &image, const QString &name)
{
    const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    const QString path = folder + u'/' + name + QStringLiteral(".png");
    EXPECT_TRUE(image.save(path));
    std::cout << "screenshot: " << path.toStdString() << '\n';
}

// Waits until the display server shows `window` (a window on screen) as it paints now along
// the middle line of `part`, a widget inside it: the window is painted, not the part, so every
// background under the part counts. False when that does not happen within `timeoutMs`.
inline bool shownOnScreen(QWidget &window, const QWidget &part, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            const QImage painted = window.grab().toImage();
            const QPoint origin = window.mapToGlobal(QPoint(0, 0));
            const QImage shot =
                QGuiApplication::primaryScreen()->grabWindow(0, origin.x(), origin.y(), window.width(), window.height()).toImage();
            if (shot.isNull() || painted.isNull() || !part.isVisible())
                return false;
            const double ratio = painted.width() / double(window.width());
            const QPoint middle = part.mapToGlobal(part.rect().center()) - origin;
            for (int dx = -part.width() / 2; dx < part.width() / 2; dx += 3) {
                const QPoint local(middle.x() + dx, middle.y());
                // A part as wide as the window starts a pixel before its left edge.
                if (!shot.rect().contains(local))
                    continue;
                const QColor a = painted.pixelColor(QPoint(int(local.x() * ratio), int(local.y() * ratio)));
                const QColor b = shot.pixelColor(local);
                if (std::abs(a.red() - b.red()) >= 8 || std::abs(a.green() - b.green()) >= 8 || std::abs(a.blue() - b.blue()) >= 8)
                    return false;
            }
            return true;
        },
        timeoutMs);
}

// Whether `widget` is shown at no less than the size it asks for.
inline bool atFullSize(const QWidget &widget)
{
    const QSize wanted = widget.sizeHint();
    return widget.isVisible() && widget.width() >= wanted.width() && widget.height() >= wanted.height();
}

// A plain window over the whole primary screen, shown and painted there: the window a window
// under test opens over, so that a black one cannot pass for the desktop. Null, with a test
// failure, when it does not show painted within `timeoutMs`.
inline std::unique_ptr<QWidget> backdropWindow(int timeoutMs)
{
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Behind"));
    window->setStyleSheet(QStringLiteral("background: #2a6fdb;"));
    window->setGeometry(QGuiApplication::primaryScreen()->geometry());
    window->show();
    QString why;
    if (!QTest::qWaitForWindowExposed(window.get())
        || !QTest::qWaitFor([&] { return RootWindowPixels::shownPainted(quint32(window->winId()), &why); }, timeoutMs)) {
        ADD_FAILURE() << "the window behind is not shown painted: " << why.toStdString();
        return nullptr;
    }
    return window;
}

// Whether the word-wrapped plain text of `label` has room for every line it wraps to at the
// label's width, and wraps to more than one; `why` tells the height it needs and has.
inline bool showsEveryLine(const QLabel &label, std::string *why = nullptr)
{
    const QRect room = label.contentsRect();
    const QRect needed = label.fontMetrics().boundingRect(
        QRect(0, 0, room.width(), 100000), Qt::TextWordWrap | int(label.alignment()), label.text());
    if (why) {
        *why = "needs " + std::to_string(needed.height()) + " px at " + std::to_string(room.width()) + " px wide, has "
            + std::to_string(room.height());
    }
    return room.height() >= needed.height() && needed.height() > label.fontMetrics().height();
}

// Scrolls `scroll` until `widget` lies wholly inside its viewport, as the user scrolls to it;
// false when it did not within `timeoutMs`.
inline bool scrolledIntoView(QScrollArea &scroll, QWidget &widget, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            // Pending layouts first: a block just shown has not been placed yet.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            scroll.ensureWidgetVisible(&widget);
            const QRect inViewport(widget.mapTo(scroll.viewport(), QPoint()), widget.size());
            return widget.isVisible() && scroll.viewport()->rect().contains(inViewport);
        },
        timeoutMs);
}

// Scrolls the nearest scroll area that holds `widget` until it is in view, as the user would;
// true at once when no scroll area holds it.
inline bool scrolledIntoItsView(QWidget &widget, int timeoutMs)
{
    for (QWidget *up = widget.parentWidget(); up; up = up->parentWidget()) {
        if (auto *scroll = qobject_cast<QScrollArea *>(up))
            return scrolledIntoView(*scroll, widget, timeoutMs);
    }
    return true;
}

// Waits until `widget` is shown whole inside its window, pending layouts done, so a real
// pointer aimed at it lands on it.
inline bool awaitPlaced(const QWidget &widget, int ms = 30000)
{
    return QTest::qWaitFor(
        [&widget] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            const QWidget *window = widget.window();
            const QRect placed(widget.mapTo(window, QPoint(0, 0)), widget.size());
            return widget.isVisible() && !widget.size().isEmpty() && window->rect().contains(placed);
        },
        ms);
}

// Waits until the display server shows what the top-level `window` paints now (no stale
// frame, no popup over it), so a screen image taken next is of the current state.
inline bool awaitScreenCaughtUp(QWidget &window, int ms = 30000)
{
    return QTest::qWaitFor(
        [&window] {
            const QRect area(window.mapToGlobal(QPoint(0, 0)), window.size());
            const QImage shown = QGuiApplication::primaryScreen()
                                     ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                                     .toImage()
                                     .convertToFormat(QImage::Format_RGB32);
            return shown == window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        },
        ms);
}

// The tray icon's own window, as the user clicks it; null while the icon is not docked.
inline QWidget *trayIconWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->inherits("QSystemTrayIconSys") && window->isVisible())
            return window;
    }
    return nullptr;
}

} // namespace WidgetChecks
