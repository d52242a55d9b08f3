/*
 * Turns a symbol name into a coloured SVG by reading its file afresh on every call and replacing
 * two colour placeholders in the bytes. Names are checked against a pattern before they become
 * part of a path, and a drawing that cannot be read gives way to the fallback. The only state kept
 * between calls is the set of names already logged.
 */
#include "Platform/Symbols.h"

#include <mutex>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include "Platform/PlatformLog.h"
#include "Platform/PlatformPaths.h"

using namespace Qt::StringLiterals;

namespace Symbols
{

namespace
{

constexpr auto kFallback = "questionmark.square.dashed"_L1;

// Symbol names are lower-case words joined by dots; anything else (a path, "..") is no name.
bool isSymbolName(const QString &name)
{
    static const QRegularExpression pattern(u"^[a-z0-9]+(\\.[a-z0-9]+)*$"_s);
    return pattern.match(name).hasMatch();
}

QString fileOf(const QString &name)
{
    return folder() + u'/' + name + u".svg"_s;
}

void logMissingOnce(const QString &name)
{
    // The set is shared by all callers and grows by one entry for each missing name, so it is
    // looked up and changed under the lock.
    static std::mutex mutex;
    static QSet<QString> logged;
    const std::lock_guard lock(mutex);
    if (logged.contains(name))
        return;
    logged.insert(name);
    qCWarning(lcPlatform).noquote() << "Symbols: no drawing for" << name << "- showing" << QString(kFallback);
}

QByteArray read(const QString &name)
{
    QFile file(fileOf(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

QString fallbackName()
{
    return kFallback;
}

QString folder()
{
    return PlatformPaths::resourcesPath() + u"/symbols"_s;
}

bool has(const QString &name)
{
    return isSymbolName(name) && QFile::exists(fileOf(name));
}

QStringList names()
{
    QStringList found;
    for (const QString &file : QDir(folder()).entryList({ u"*.svg"_s }, QDir::Files, QDir::Name))
        found << file.chopped(4);
    return found;
}

QByteArray svg(const QString &name, const QString &primary, const QString &secondary)
{
    QByteArray drawing = isSymbolName(name) ? read(name) : QByteArray();
    // A malformed name, an unreadable file and an empty file all end here; the fallback then gets
    // its colours the same way.
    if (drawing.isEmpty()) {
        logMissingOnce(name);
        drawing = read(kFallback);
    }
    drawing.replace("@PRIMARY@", primary.toUtf8());
    drawing.replace("@SECONDARY@", secondary.toUtf8());
    return drawing;
}

} // namespace Symbols
