#pragma once

#include <functional>

class QWidget;

// A window kept after close whose hosted view goes once the window is released while hidden (its
// widget tree, with the style data, pictures and chart scenes the widgets hold) and is made anew
// as the window is shown again. What the user left in the view lives outside it, in what `make`
// hands each new view; the scroll positions, the text cursors of its fields and the widget with
// the keyboard are carried over here, and the window itself, with its place, size and state,
// stays.
namespace RebuiltWindowContent
{

// Hosts make()'s view in `window` (one makeWindow made) now and after every release.
void install(QWidget *window, std::function<QWidget *()> make);

} // namespace RebuiltWindowContent
