#include "TempHome.h"

#include <cstdlib>
#include <sys/stat.h>

#include <QDir>
#include <QProcess>

using namespace Qt::StringLiterals;

TempHome::TempHome()
    : m_dir(QDir::tempPath() + u"/velmora-home-XXXXXX"_s)
{
    const QString home = m_dir.path();
    ::chmod(QFile::encodeName(home).constData(), 0700);
    const QString runtime = home + u"/.run"_s;
    for (const QString &sub : {u".config"_s, u".local/share"_s, u".cache"_s, u".run"_s})
        QDir(home).mkpath(sub);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    setVariable("HOME", home);
    setVariable("XDG_CONFIG_HOME", home + u"/.config"_s);
    setVariable("XDG_DATA_HOME", home + u"/.local/share"_s);
    setVariable("XDG_CACHE_HOME", home + u"/.cache"_s);
    setVariable("XDG_RUNTIME_DIR", runtime);
}

TempHome::~TempHome()
{
    for (const auto &[name, value] : m_saved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    // Children may have made read-only folders; make everything removable first.
    if (QDir(m_dir.path()).exists())
        QProcess::execute(u"chmod"_s, {u"-R"_s, u"u+rwX"_s, m_dir.path()});
}

QString TempHome::path() const
{
    return m_dir.path();
}

QString TempHome::file(const QString &relative) const
{
    return m_dir.path() + u'/' + relative;
}

void TempHome::setVariable(const char *name, const QString &value)
{
    if (!m_saved.contains(name)) {
        const char *old = std::getenv(name);
        m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    ::setenv(name, QFile::encodeName(value).constData(), 1);
}
