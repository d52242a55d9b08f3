/*
 * Builds, checks and removes the desktop entry that starts the application at login. install()
 * writes the text from entryText() to the stored path, and isEnabled() parses that file anew on
 * each call, so changes made outside the application are seen. No state is kept besides the path.
 */
#include "Platform/AutostartEntry.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "Platform/DesktopEntryFile.h"

using namespace Qt::StringLiterals;

namespace
{

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A path that does not survive the trip to bytes and back cannot be named in the file.
bool representable(const QString &text)
{
    return !text.contains(QChar::ReplacementCharacter) && QFile::decodeName(QFile::encodeName(text)) == text;
}

} // namespace

QString AutostartEntry::defaultPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored just like an empty one.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + u"/.config"_s;
    return config + u"/autostart/"_s + QString::fromUtf16(kFileName);
}

AutostartEntry::AutostartEntry(QString path)
    : m_path(std::move(path))
{
}

QString AutostartEntry::path() const
{
    return m_path;
}

bool AutostartEntry::isEnabled() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // An entry is a few hundred bytes; anything huge is not ours.
    const QByteArray content = file.read(64 * 1024);
    const DesktopEntryFile::MainGroup group = DesktopEntryFile::parse(content);
    if (!group.wellFormed || !group.found || group.values.value(u"Exec"_s).trimmed().isEmpty())
        return false;
    if (group.values.value(u"Hidden"_s) == u"true")
        return false;
    // A missing key yields an empty string, which is not "false", so an entry without it counts as
    // enabled.
    return group.values.value(u"X-GNOME-Autostart-enabled"_s) != u"false";
}

QByteArray AutostartEntry::entryText(const QStringList &command, const QList<Action> &actions)
{
    // Actions "a" and "b" give "Actions=a;b;", and each id must equal the one in its group heading
    // below. Ids are inserted unescaped, unlike names, so callers must pass plain ones.
    QStringList ids;
    for (const Action &action : actions)
        ids.append(action.id);
    QString text = u"[Desktop Entry]\nType=Application\nVersion=1.4\nName=Velmora\nExec="_s
        + DesktopEntryFile::execValue(command) + u"\nTerminal=false\nX-GNOME-Autostart-enabled=true\n"_s;
    if (!ids.isEmpty())
        text += u"Actions="_s + ids.join(u';') + u";\n"_s;
    for (const Action &action : actions) {
        text += u"\n[Desktop Action "_s + action.id + u"]\nName="_s + DesktopEntryFile::escapeValue(action.name)
            + u"\nExec="_s + DesktopEntryFile::execValue(action.command) + u'\n';
    }
    return text.toUtf8();
}

bool AutostartEntry::install(const QStringList &command, const QList<Action> &actions, QString *error) const
{
    // This runs before the folder or file is touched, so a refused command leaves an existing
    // entry as it was.
    for (const QString &argument : command) {
        if (!representable(argument)) {
            if (error)
                *error = systemError(EILSEQ);
            return false;
        }
    }
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        // mkpath() reports no reason, so one is derived: something already at that path means it
        // is not a folder, otherwise creation was denied.
        if (error)
            *error = systemError(QFileInfo(folder).exists() ? ENOTDIR : EACCES);
        return false;
    }
    QSaveFile file(m_path);
    // QSaveFile replaces the target only in commit(), so a failure in any of these steps keeps the
    // old entry.
    if (!file.open(QIODevice::WriteOnly) || file.write(entryText(command, actions)) < 0 || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool AutostartEntry::remove(QString *error) const
{
    // A missing file is a failure too, reported as ENOENT. For a link, the link goes and its
    // target stays.
    if (::unlink(QFile::encodeName(m_path).constData()) != 0) {
        if (error)
            *error = systemError(errno);
        return false;
    }
    return true;
}
