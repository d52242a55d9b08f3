#include "TempHome.h"

#include <sys/stat.h>

#include <QDir>
#include <QProcess>

#include "Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

TempHome::TempHome()
    : m_dir(QDir::tempPath() + u"/velmora-home-XXXXXX"_s)
{
    // Without its folder (a full disk, say) the home would be "" and HOME empty, which the
    // application reads as "/": it would make its folders there and tighten the root itself.
    if (!m_dir.isValid())
        qFatal("could not make a temporary home in %s: %s", qPrintable(QDir::tempPath()), qPrintable(m_dir.errorString()));
    for (const auto &[name, value] : layOut(m_dir.path()))
        m_environment.set(name, value);
    UserDefaults::shared().relocate();
}

std::vector<std::pair<const char *, QString>> TempHome::layOut(const QString &home)
{
    ::chmod(QFile::encodeName(home).constData(), 0700);
    const QString runtime = home + u"/.run"_s;
    for (const QString &sub : { u".config"_s, u".local/share"_s, u".cache"_s, u".run"_s })
        QDir(home).mkpath(sub);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    return {
        { "HOME", home },
        { "XDG_CONFIG_HOME", home + u"/.config"_s },
        { "XDG_DATA_HOME", home + u"/.local/share"_s },
        { "XDG_CACHE_HOME", home + u"/.cache"_s },
        { "XDG_RUNTIME_DIR", runtime },
        // The quit paths ask pkill to end this user's cloud servers, which would reach every
        // other test's: here it does nothing unless a test puts a pkill of its own.
        { "VELMORA_TEST_PKILL", u"/bin/true"_s },
    };
}

TempHome::~TempHome()
{
    m_environment.restore();
    UserDefaults::shared().relocate();
    // Children may have made read-only folders; make everything removable first.
    if (QDir(m_dir.path()).exists())
        QProcess::execute(u"chmod"_s, { u"-R"_s, u"u+rwX"_s, m_dir.path() });
}

QString TempHome::path() const
{
    return m_dir.path();
}

QString TempHome::file(const QString &relative) const
{
    return m_dir.path() + u'/' + relative;
}
