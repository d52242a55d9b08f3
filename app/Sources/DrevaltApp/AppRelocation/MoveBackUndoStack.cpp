#include "AppRelocation/MoveBackUndoStack.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "Platform/SystemLog.h"

using namespace Qt::StringLiterals;

namespace
{

// As the file manager judges existence: through a final link, so a dangling link is nothing.
bool exists(const QString &path)
{
    struct stat facts {
    };
    return ::stat(QFile::encodeName(path).constData(), &facts) == 0;
}

bool isLinkOrFile(const QString &path)
{
    struct stat facts {
    };
    return ::lstat(QFile::encodeName(path).constData(), &facts) == 0 && !S_ISDIR(facts.st_mode);
}

} // namespace

void MoveBackUndoStack::add(Action action)
{
    m_actions.push_back(std::move(action));
}

void MoveBackUndoStack::unwind(const QString &reason)
{
    SystemLog::write(u"AppRelocatorEngine.runMoveBack: rolling back due to "_s + reason);
    for (auto it = m_actions.rbegin(); it != m_actions.rend(); ++it)
        (*it)();
}

MoveBackUndoStack::Action MoveBackUndoStack::removeIfPresent(const QString &path)
{
    return [path] {
        if (!exists(path))
            return true;
        // A link goes itself, never what it points to.
        if (isLinkOrFile(path))
            return ::unlink(QFile::encodeName(path).constData()) == 0;
        return QDir(path).removeRecursively();
    };
}

MoveBackUndoStack::Action MoveBackUndoStack::relinkIfFree(const QString &path, const std::optional<QString> &target)
{
    return [path, target] {
        if (!target || exists(path))
            return true;
        return ::symlink(QFile::encodeName(*target).constData(), QFile::encodeName(path).constData()) == 0;
    };
}

MoveBackUndoStack::Action MoveBackUndoStack::moveBackIfFree(const QString &from, const QString &to)
{
    return [from, to] {
        if (!exists(from) || exists(to))
            return true;
        return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    };
}
