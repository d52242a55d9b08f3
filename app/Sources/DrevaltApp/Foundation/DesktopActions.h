#pragma once

#include <QList>
#include <QString>

// The words another launch may send the running application over its single-instance
// socket: "reopen" (a plain second launch) and the desktop entry's actions, the items of the
// Dock menu that are always there.
namespace DesktopActions
{

inline constexpr char16_t kReopen[] = u"reopen";

struct Action {
    QString word;
    QString name;
};

// In the Dock menu's order.
QList<Action> actions();
// kReopen and every action's word.
QStringList words();

} // namespace DesktopActions
