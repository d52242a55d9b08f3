/*
 * Lays out a small application bundle in a temporary folder and points PlatformPaths at it for as
 * long as the object lives. The constructor writes the information dictionary before it switches
 * the path, so code that asks for the bundle finds a complete one. The Resources folder starts
 * empty; tests fill it with copied files or with links into the build's bundle. The destructor
 * sets the build's bundle path, not the one that was set before construction.
 */
#include "TestBundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Platform/PlatformPaths.h"

using namespace Qt::StringLiterals;

namespace
{

// Links each entry of `from` into `to`, except those named in `skip`.
void linkBundleEntries(const QString &from, const QString &to, const QStringList &skip)
{
    QDir().mkpath(to);
    for (const QString &name : QDir(from).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        // An entry already in place is kept, so a resource a test copied in first wins over the
        // build's.
        if (!skip.contains(name) && !QFileInfo::exists(to + u'/' + name))
            QFile::link(from + u'/' + name, to + u'/' + name);
    }
}

} // namespace

TestBundle::TestBundle(std::optional<QString> shortVersion, std::optional<QString> buildNumber)
{
    QDir(m_dir.path()).mkpath(u"Velmora.app/Contents/Resources"_s);
    QString body = u"<key>CFBundleName</key><string>Velmora</string>"_s;
    // An unset value leaves its key out altogether, while an empty string still writes the key
    // with an empty element.
    if (shortVersion)
        body += u"<key>CFBundleShortVersionString</key><string>%1</string>"_s.arg(*shortVersion);
    if (buildNumber)
        body += u"<key>CFBundleVersion</key><string>%1</string>"_s.arg(*buildNumber);
    writeInfoPlist(body);
    PlatformPaths::setBundlePath(m_dir.filePath(u"Velmora.app"_s));
}

TestBundle::~TestBundle()
{
    PlatformPaths::setBundlePath(QStringLiteral(VELMORA_BUNDLE_DIR));
}

void TestBundle::writeInfoPlist(const QString &dictionaryBody)
{
    QFile file(m_dir.filePath(u"Velmora.app/Contents/Info.plist"_s));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    // The body goes in as raw XML between the dict tags, so callers supply whole key and value
    // elements, already escaped.
    file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
)" + dictionaryBody.toUtf8()
        + "\n</dict>\n</plist>\n");
}

void TestBundle::removeInfoPlist()
{
    QFile::remove(m_dir.filePath(u"Velmora.app/Contents/Info.plist"_s));
}

void TestBundle::copyResource(const QString &fromBuildBundle, const QString &asName)
{
    // QFile::copy does not overwrite: a resource already present under that name stays as it was.
    QFile::copy(
        QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/Resources/"_s + fromBuildBundle, resources() + u'/' + asName);
}

QString TestBundle::resources() const
{
    return m_dir.filePath(u"Velmora.app/Contents/Resources"_s);
}

void TestBundle::linkBuildBundle(const QStringList &exceptInBin) const
{
    const QString build = QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents"_s;
    const QString contents = QFileInfo(resources()).path();
    // Info.plist is skipped so the test's own stays in force. Resources, and bin below it, are
    // made as real folders and filled entry by entry; a link to the whole folder would leave no
    // way to omit one helper.
    linkBundleEntries(build, contents, { u"Info.plist"_s, u"Resources"_s });
    linkBundleEntries(build + u"/Resources"_s, resources(), { u"bin"_s });
    linkBundleEntries(build + u"/Resources/bin"_s, resources() + u"/bin"_s, exceptInBin);
}
