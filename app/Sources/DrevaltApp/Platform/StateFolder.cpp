/*
 * Joins three pieces with slashes; `name` is neither checked nor cleaned.
 */
#include "Platform/StateFolder.h"

#include <QDir>

QString stateURL(const QString &name)
{
    return QDir::homePath() + u'/' + kStateFolder + u'/' + name;
}
