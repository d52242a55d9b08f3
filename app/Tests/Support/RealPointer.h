#pragma once

#include <optional>
#include <string>

#include <QPoint>
#include <QStringList>

class QString;
class QToolButton;
class QWidget;

// Real pointer and wheel input on the test program's own X display (xdotool), so events
// come through the X server and Qt's whole input path as a user's do: enter and leave, double
// clicks by timing, wheel propagation to enclosing scroll areas. Each call returns once the
// X server has the input; the caller waits for its effect.
namespace RealPointer
{

// Why real input cannot be given: not on X (the offscreen fallback), or xdotool missing.
std::optional<std::string> missing();

// Moves the pointer to `local` in `widget`.
bool moveTo(const QWidget &widget, const QPoint &local);
bool press();
bool release();
// `count` clicks of the left button in quick succession (2: a double click).
bool click(int count = 1);
// Wheel notches: up, down, left or right, optionally with Ctrl held.
enum class Wheel { Up, Down, Left, Right };
bool wheel(Wheel direction, int notches = 1, bool control = false);
// Any other xdotool input, keys among them ("key", "super+shift+n").
bool xdotool(const QStringList &arguments);
// Opens the menu of a menu button with a click and clicks its item with that text. The menu
// runs its own event loop while it is open, so the item is clicked from a timer inside it;
// true once the item was clicked and the menu closed within `timeoutMs`.
bool chooseMenuItem(QToolButton &button, const QString &text, int timeoutMs);

} // namespace RealPointer
