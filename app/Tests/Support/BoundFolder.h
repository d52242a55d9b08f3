#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

#include "Support/TreeFiles.h"

// A folder bind-mounted at a second path (made when missing) for the test's length, so that
// two paths spelt apart name one folder; detached when the test ends. Needs root.
class BoundFolder
{
public:
    BoundFolder(const QString &folder, const QString &at)
        : m_at(at)
    {
        m_mounted = QDir().mkpath(at) && TreeFiles::run(QStringLiteral("mount"), { QStringLiteral("--bind"), folder, at });
    }
    ~BoundFolder()
    {
        if (m_mounted)
            TreeFiles::run(QStringLiteral("umount"), { QStringLiteral("-l"), m_at });
    }
    BoundFolder(const BoundFolder &) = delete;
    BoundFolder &operator=(const BoundFolder &) = delete;

    bool mounted() const
    {
        return m_mounted;
    }
    QString path() const
    {
        return m_at;
    }

private:
    QString m_at;
    bool m_mounted = false;
};
