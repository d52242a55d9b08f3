#pragma once

#include <QString>
#include <QTemporaryDir>

#include <map>
#include <optional>
#include <string>

// A fresh HOME for one test: 0700, with its own XDG folders and runtime folder.
// The previous environment comes back when it goes out of scope.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    QString path() const;
    // A path inside the home, e.g. file(".velmora/velmora.conf").
    QString file(const QString &relative) const;

private:
    void setVariable(const char *name, const QString &value);

    QTemporaryDir m_dir;
    std::map<std::string, std::optional<std::string>> m_saved;
};
