#pragma once

#include <optional>

#include <QFuture>
#include <QList>
#include <QString>

// The edit forms' way of writing an account: one rclone config update per setting, in order,
// stopping at the first failure. Updates made before it stay.
namespace AccountUpdates
{

struct Update {
    QString key;
    QString value;
    // A secret: stored obscured (an empty value clears it as it is).
    bool secret = false;
};

// Main thread. None when every update was applied, else "Couldn't update <key>: " and
// rclone's output.
QFuture<std::optional<QString>> apply(const QString &remoteName, const QList<Update> &updates);

} // namespace AccountUpdates
