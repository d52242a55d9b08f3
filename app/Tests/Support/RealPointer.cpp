/*
 * Drives the X pointer, wheel and keys by running one xdotool process per call. The small
 * functions only build an argument list; the process handling and the success test are shared in
 * xdotool(). These calls block without running the event loop, so widgets react only once the
 * caller processes events, which chooseMenuItem does itself.
 */
#include "Support/RealPointer.h"

#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include "Support/RealPeer.h"

using namespace Qt::StringLiterals;

namespace RealPointer
{

bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(u"xdotool"_s, arguments);
    // A program that failed to start, ran past ten seconds, crashed or exited with a nonzero code
    // all count as failure.
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

namespace
{

// X buttons 4 to 7 are the wheel's notches.
QString button(Wheel direction)
{
    switch (direction) {
    case Wheel::Up:
        return u"4"_s;
    case Wheel::Down:
        return u"5"_s;
    case Wheel::Left:
        return u"6"_s;
    case Wheel::Right:
        return u"7"_s;
    }
    // Reached only by a value outside the enumerators.
    return u"4"_s;
}

} // namespace

std::optional<std::string> missing()
{
    // Checked first, because xdotool can reach this program's windows only when Qt itself runs on
    // X.
    if (QGuiApplication::platformName() != u"xcb"_s)
        return "real pointer input needs the X display (the platform is " + QGuiApplication::platformName().toStdString()
            + ")";
    return RealPeer::missingProgram("xdotool");
}

bool moveTo(const QWidget &widget, const QPoint &local)
{
    const QPoint global = widget.mapToGlobal(local);
    return xdotool({ u"mousemove"_s, QString::number(global.x()), QString::number(global.y()) });
}

bool press()
{
    return xdotool({ u"mousedown"_s, u"1"_s });
}

bool release()
{
    return xdotool({ u"mouseup"_s, u"1"_s });
}

bool click(int count)
{
    return xdotool({ u"click"_s, u"--repeat"_s, QString::number(count), u"--delay"_s, u"60"_s, u"1"_s });
}

// Everything goes into one xdotool run, so Ctrl stays down across all notches and is released at
// the end. For example, three notches down with Ctrl become "keydown ctrl click --repeat 3 --delay
// 30 5 keyup ctrl".
bool wheel(Wheel direction, int notches, bool control)
{
    QStringList arguments;
    if (control)
        arguments << u"keydown"_s << u"ctrl"_s;
    arguments << u"click"_s << u"--repeat"_s << QString::number(notches) << u"--delay"_s << u"30"_s << button(direction);
    if (control)
        arguments << u"keyup"_s << u"ctrl"_s;
    return xdotool(arguments);
}

bool chooseMenuItem(QToolButton &button, const QString &text, int timeoutMs)
{
    QMenu *menu = button.menu();
    if (!menu)
        return false;
    bool clicked = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!menu->isVisible() || clicked)
            return;
        for (QAction *action : menu->actions()) {
            if (action->text() == text) {
                // Set before the click so that a later tick cannot click twice. It marks a
                // matching item, not a successful click, which is why the final wait also requires
                // the menu to have closed.
                clicked = true;
                poll.stop();
                moveTo(*menu, menu->actionGeometry(action).center()) && click();
                return;
            }
        }
    });
    // Must run before the button is clicked, since the open menu's own event loop is where the
    // timer has to fire.
    poll.start();
    if (!moveTo(button, button.rect().center()) || !click())
        return false;
    return QTest::qWaitFor([&] { return clicked && !menu->isVisible(); }, timeoutMs);
}

} // namespace RealPointer
