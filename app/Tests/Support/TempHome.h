#pragma once

#include <utility>
#include <vector>

#include <QString>
#include <QTemporaryDir>

#include "Support/ScopedEnvironment.h"

// A fresh HOME for one test: 0700, with its own XDG folders and runtime folder.
// The previous environment comes back when it goes out of scope. The shared
// UserDefaults follows: it uses this home's defaults file while the TempHome lives.
class TempHome
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    QString path() const;
    // A path inside the home, e.g. file(".velmora/velmora.conf").
    QString file(const QString &relative) const;

    // Makes the folders of a home at `home` (0700 runtime folder included) and returns the
    // variables that point a process at it: HOME and the XDG folders.
    static std::vector<std::pair<const char *, QString>> layOut(const QString &home);

private:
    QTemporaryDir m_dir;
    ScopedEnvironment m_environment;
};
