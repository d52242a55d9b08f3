#pragma once

#include <QString>
#include <QStringList>

// The messages of <home>/.velmora/state/cloud-mount.log in order, each line's time stamp and the
// two blanks after it dropped; empty when the file is missing.
QStringList volumeLogMessages(const QString &home);

// True when every one of `expected` is the start of a message in the log, in that order.
bool volumeLogHasInOrder(const QString &home, const QStringList &expected);
