#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QString>

// What a move back has done so far, undone in reverse when a later step fails. Actions are
// added in the order of the work they undo; each reports whether it failed, and a failed one
// never stops the rest.
class MoveBackUndoStack
{
public:
    // False: the action failed.
    using Action = std::function<bool()>;

    void add(Action action);
    // Logs the reason, then runs the actions from the last added to the first.
    void unwind(const QString &reason);

    // Removes what is at `path` when something exists there (a link judged by its target).
    static Action removeIfPresent(const QString &path);
    // Links `path` to `target` when a target is given and nothing exists at `path`.
    static Action relinkIfFree(const QString &path, const std::optional<QString> &target);
    // Moves `from` to `to` when `from` exists and nothing exists at `to`.
    static Action moveBackIfFree(const QString &from, const QString &to);

private:
    std::vector<Action> m_actions;
};
