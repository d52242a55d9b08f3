/*
 * Writes small bash programs into a temporary folder and points the tool table at them, so update
 * code runs its usual commands without touching real images or signatures. A test steers them from
 * outside through marker files, which the scripts look up at each run, and reads back what was run
 * from the shared call log. The table is restored before the folder goes.
 */
#include "FakeUpdateTools.h"

#include <QFile>

#include "Foundation/ShellQuote.h"
#include "Platform/PlatformTools.h"

using namespace Qt::StringLiterals;

namespace
{

// The image is the last argument, so options before it don't matter. A .fail file wins over an
// .output file, and the failure text goes to standard output.
const QString kHdiutil = uR"SH(case "$1" in
attach)
    img="${@: -1}"
    [ -e "$img.fail" ] && { echo "hdiutil: attach failed - not a recognizable image"; exit 1; }
    [ -e "$img.output" ] && { cat "$img.output"; exit 0; }
    printf '/dev/loop9\tsquashfs\t%s\n' "$(cat "$img.mount")"
    exit 0 ;;
detach) exit 0 ;;
esac
exit 1
)SH"_s;

const QString kDitto = uR"SH([ "$#" -eq 2 ] || exit 64
if [ -e "$FAKE/ditto.fail" ]; then
    mkdir -p "$2/Contents" && echo half > "$2/Contents/half"
    echo "ditto: No space left on device" >&2
    exit 1
fi
cp -a -- "$1" "$2"
)SH"_s;

const QString kSpctl = uR"SH(item="${@: -1}"
if [ -e "$FAKE/spctl.reject" ] || [ -e "$item/Contents/tampered" ]; then
    echo "$item: rejected"
    exit 3
fi
echo "$item: accepted"
)SH"_s;

// A missing status file makes cat fail, and the echo then supplies 0.
const QString kCodesign = uR"SH([ -e "$FAKE/codesign.out" ] && cat "$FAKE/codesign.out" >&2
exit "$(cat "$FAKE/codesign.status" 2>/dev/null || echo 0)"
)SH"_s;

const QString kBash = uR"SH(printf '%s\n' "$1" >> "$FAKE/launched"
)SH"_s;

} // namespace

FakeUpdateTools::FakeUpdateTools(bool fakeBash)
    : m_fakeBash(fakeBash)
{
    PlatformTools::setToolPathForTesting(Tool::Hdiutil, writeTool(u"hdiutil"_s, kHdiutil));
    PlatformTools::setToolPathForTesting(Tool::Ditto, writeTool(u"ditto"_s, kDitto));
    PlatformTools::setToolPathForTesting(Tool::Spctl, writeTool(u"spctl"_s, kSpctl));
    // With an empty body the script only logs its call and ends with the status of that printf.
    PlatformTools::setToolPathForTesting(Tool::Xattr, writeTool(u"xattr"_s, {}));
    PlatformTools::setToolPathForTesting(Tool::Open, writeTool(u"open"_s, {}));
    PlatformTools::setToolPathForTesting(Tool::Codesign, writeTool(u"codesign"_s, kCodesign));
    if (m_fakeBash)
        PlatformTools::setToolPathForTesting(Tool::Bash, writeTool(u"bash"_s, kBash));
}

// This body runs before m_dir is destroyed, so the table doesn't keep paths to deleted scripts.
FakeUpdateTools::~FakeUpdateTools()
{
    for (Tool tool : { Tool::Hdiutil, Tool::Ditto, Tool::Spctl, Tool::Xattr, Tool::Open, Tool::Codesign })
        PlatformTools::setToolPathForTesting(tool, std::nullopt);
    if (m_fakeBash)
        PlatformTools::setToolPathForTesting(Tool::Bash, std::nullopt);
}

QString FakeUpdateTools::dir() const
{
    return m_dir.path();
}

QString FakeUpdateTools::file(const QString &name) const
{
    return m_dir.filePath(name);
}

UpdaterScripts::Tools FakeUpdateTools::tools() const
{
    return { file(u"hdiutil"_s), file(u"ditto"_s), file(u"spctl"_s), file(u"xattr"_s), file(u"open"_s) };
}

QStringList FakeUpdateTools::calls() const
{
    // No log file means that no tool has run yet, which gives an empty list.
    QFile log(file(u"calls"_s));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

void FakeUpdateTools::setMarker(const QString &name, bool on, const QByteArray &content)
{
    if (!on) {
        QFile::remove(file(name));
        return;
    }
    QFile marker(file(name));
    if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
        marker.write(content);
}

// Puts a header before the body that sets FAKE and logs the call, so ditto run with A and B first
// appends "ditto A B".
QString FakeUpdateTools::writeTool(const QString &name, const QString &body)
{
    const QString path = file(name);
    QFile tool(path);
    if (tool.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // The fake bash must not run through itself.
        tool.write((u"#!/bin/bash\nFAKE="_s + shellQuote(m_dir.path()) + u"\nprintf '%s\\n' "_s + shellQuote(name)
            + u"\" $*\" >> \"$FAKE/calls\"\n"_s + body)
                       .toUtf8());
        // Linux refuses to run a file that is still open for writing, so it is closed first.
        tool.close();
        tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return path;
}
