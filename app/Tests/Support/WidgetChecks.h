#pragma once

#include <iostream>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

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
