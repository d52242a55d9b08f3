/*
 * Puts a temporary folder in place of the system root for the object's lifetime, and on the first
 * recorded size swaps du for a shell script. Object and script talk through files in tools/:
 * reportSize() rewrites sizes from m_sizes, the script appends each question to calls, and
 * duCalls() counts those lines. The destructor undoes both overrides.
 */
#include "Support/AppSystemRoot.h"

#include <QDir>
#include <QFile>

#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"

using namespace Qt::StringLiterals;

namespace
{

// Lines "<kilobytes>\t<path>" in sizes; every question appended to calls, one path a line.
constexpr char kDu[] = R"sh(#!/bin/bash
here="$(dirname "$0")"
path="${@: -1}"
printf '%s\n' "$path" >> "$here/calls"
while IFS=$'\t' read -r kb recorded; do
    if [ "$recorded" = "$path" ]; then printf '%s\t%s\n' "$kb" "$path"; exit 0; fi
done < "$here/sizes"
exec /usr/bin/du "$@"
)sh";

} // namespace

AppSystemRoot::AppSystemRoot()
{
    QDir().mkpath(systemPath(u"/Applications"_s));
    PlatformPaths::setSystemRootForTesting(m_dir.path());
}

AppSystemRoot::~AppSystemRoot()
{
    // The body runs before m_dir is destroyed, so the override is gone before its folder is.
    PlatformPaths::setSystemRootForTesting(std::nullopt);
    if (m_duReplaced)
        PlatformTools::setToolPathForTesting(Tool::Du, std::nullopt);
}

bool AppSystemRoot::isValid() const
{
    return m_dir.isValid();
}

QString AppSystemRoot::root() const
{
    return m_dir.path();
}

QString AppSystemRoot::systemPath(const QString &absolute) const
{
    return m_dir.path() + absolute;
}

FixtureApp AppSystemRoot::add(const QString &folder, const FixtureApp::Options &options) const
{
    QDir().mkpath(folder);
    return FixtureApp(folder, options);
}

FixtureApp AppSystemRoot::add(const QString &folder, const QString &name, const QString &identifier) const
{
    FixtureApp::Options options;
    options.name = name;
    options.identifier = identifier;
    return add(folder, options);
}

void AppSystemRoot::reportSize(const QString &path, qint64 bytes)
{
    m_sizes[path] = bytes;
    if (!m_duReplaced) {
        const QString tool = m_dir.filePath(u"tools/du"_s);
        QDir().mkpath(m_dir.filePath(u"tools"_s));
        QFile file(tool);
        if (file.open(QIODevice::WriteOnly)) {
            // The script goes out up to, not including, the array's terminating zero byte.
            file.write(kDu);
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        PlatformTools::setToolPathForTesting(Tool::Du, tool);
        m_duReplaced = true;
    }
    // The script rereads sizes on each run, so later calls need only this step; a path recorded
    // twice keeps its last size.
    writeSizes();
}

int AppSystemRoot::duCalls(const QString &path) const
{
    QFile file(m_dir.filePath(u"tools/calls"_s));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    int count = 0;
    // The file ends in a newline, so the split leaves an empty last piece to skip. Paths must
    // match in full, with no normalising.
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty() && QString::fromUtf8(line) == path)
            ++count;
    }
    return count;
}

void AppSystemRoot::writeSizes() const
{
    QFile file(m_dir.filePath(u"tools/sizes"_s));
    if (!file.open(QIODevice::WriteOnly))
        return;
    // Rounds up: 1 byte gives 1024 / 1024 = 1, 1024 bytes give 1, 1025 give 2, and 0 stays 0.
    for (const auto &[path, bytes] : m_sizes)
        file.write(QByteArray::number((bytes + 1023) / 1024) + '\t' + path.toUtf8() + '\n');
}
