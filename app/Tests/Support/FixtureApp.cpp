/*
 * Writes an application bundle to disk from a set of options, signs it on request and waits for
 * its program to report that it runs. The constructor fixes the paths, then writes all parts in
 * one pass that stops at the first failure, and the outcome is kept as the validity flag. The
 * marker path ties the bundle to its running program: it goes into fixture.conf, the program puts
 * its pid there, and the waiting side polls that file. Signing is a separate step on the finished
 * bundle. The free function at the end instead sends a bundle through the app discovery and waits
 * for its answer.
 */
#include "Support/FixtureApp.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "AppCatalogue/AppDiscovery.h"
#include "Platform/PlatformTools.h"

using namespace Qt::StringLiterals;

namespace
{

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

FixtureApp::FixtureApp(const QString &folder, const Options &options)
    : m_path(folder + u'/' + options.name + u".app"_s)
    , m_marker(folder + u"/."_s + options.name + u".started"_s)
    , m_executable(options.executable.isEmpty() ? options.name : options.executable)
{
    // The three paths must be set by now, because write() and the path getters it calls read them.
    // Folder /t and name Fixture give /t/Fixture.app and /t/.Fixture.started.
    m_valid = write(options);
}

// Sets only the name and the identifier; the other options keep their defaults.
FixtureApp::FixtureApp(const QString &folder, const QString &name, const QString &identifier)
    : FixtureApp(folder, [&] {
        Options options;
        options.name = name;
        options.identifier = identifier;
        return options;
    }())
{
}

QVariantMap FixtureApp::infoDictionary(const Options &options)
{
    QVariantMap info;
    if (!options.identifier.isEmpty())
        info.insert(u"CFBundleIdentifier"_s, options.identifier);
    info.insert(u"CFBundleExecutable"_s, options.executable.isEmpty() ? options.name : options.executable);
    info.insert(u"CFBundlePackageType"_s, u"APPL"_s);
    info.insert(u"CFBundleShortVersionString"_s, options.shortVersion);
    info.insert(u"CFBundleVersion"_s, options.version);
    if (options.bundleName)
        info.insert(u"CFBundleName"_s, *options.bundleName);
    if (options.displayName)
        info.insert(u"CFBundleDisplayName"_s, *options.displayName);
    if (options.category)
        info.insert(u"LSApplicationCategoryType"_s, *options.category);
    // Inserted last, so a key given here replaces the one set above, for example a CFBundleVersion
    // of the wrong type.
    for (auto it = options.extraInfo.cbegin(); it != options.extraInfo.cend(); ++it)
        info.insert(it.key(), it.value());
    return info;
}

bool FixtureApp::write(const Options &options)
{
    const QString contents = m_path + u"/Contents"_s;
    if (!QDir().mkpath(contents + u"/MacOS"_s) || !QDir().mkpath(contents + u"/Resources"_s))
        return false;
    // Raw bytes bypass the dictionary completely: identifier, versions and extraInfo then have no
    // effect on the file.
    if (options.rawInfoPlist) {
        if (!writeFile(infoPlistPath(), *options.rawInfoPlist))
            return false;
    } else if (!PropertyList::writeFile(infoPlistPath(), infoDictionary(options), options.infoFormat)) {
        return false;
    }
    // QFile::copy() refuses to overwrite, so a program left by an earlier bundle at this path has
    // to go first. Having nothing to remove is fine.
    QFile::remove(executablePath());
    if (!QFile::copy(QStringLiteral(VELMORA_FIXTURE_APP_PROGRAM), executablePath())
        || !QFile::setPermissions(executablePath(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                | QFile::ReadOther | QFile::ExeOther))
        return false;
    // The program reads this file line by line and takes everything after "marker=" as the path,
    // so a path with a line break in it would be cut short.
    QByteArray config = "marker=" + QFile::encodeName(m_marker) + "\n";
    if (options.ignoresTerminate)
        config += "term=ignore\n";
    if (!writeFile(contents + u"/Resources/fixture.conf"_s, config))
        return false;
    if (options.withFramework) {
        // The links below have relative targets, so they still resolve after the bundle is copied
        // or moved. QFile::link() does not replace an existing name, so writing a framework a
        // second time over the same bundle fails.
        const QString framework = contents + u"/Frameworks/"_s + options.name + u" Core.framework"_s;
        const QString version = framework + u"/Versions/A"_s;
        if (!QDir().mkpath(version + u"/Resources"_s)
            || !writeFile(version + u'/' + options.name + u" Core"_s, "framework code for " + options.name.toUtf8())
            || !writeFile(version + u"/Resources/Info.plist"_s,
                PropertyList::serialize(QVariantMap { { u"CFBundleIdentifier"_s, options.identifier + u".core"_s } },
                    PropertyList::Format::Xml))
            || !QFile::link(u"A"_s, framework + u"/Versions/Current"_s)
            || !QFile::link(
                u"Versions/Current/"_s + options.name + u" Core"_s, framework + u'/' + options.name + u" Core"_s)
            || !QFile::link(u"Versions/Current/Resources"_s, framework + u"/Resources"_s))
            return false;
    }
    // Where the volume ignores case, the second write truncates the first file and a single one
    // holding "mixed" remains.
    if (options.caseTwins
        && (!writeFile(contents + u"/Resources/README.txt"_s, "upper")
            || !writeFile(contents + u"/Resources/Readme.txt"_s, "mixed")))
        return false;
    if (options.fillerFiles > 0) {
        const QString filler = contents + u"/Resources/filler"_s;
        if (!QDir().mkpath(filler))
            return false;
        // Left uninitialized because the loop fills each byte. The pattern starts 7, 138, 13 and
        // runs through all 256 values before it repeats, so the content is the same on every run
        // and in every filler file.
        QByteArray block(static_cast<qsizetype>(options.fillerBytes), Qt::Uninitialized);
        for (qsizetype i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>((i * 131 + 7) & 0xff);
        for (int n = 0; n < options.fillerFiles; ++n) {
            if (!writeFile(filler + u'/' + QString::number(n) + u".bin"_s, block))
                return false;
        }
    }
    for (auto it = options.files.cbegin(); it != options.files.cend(); ++it) {
        const QString path = m_path + u'/' + it.key();
        // Without the removal, a link standing here would be followed and its target overwritten.
        // It also means that a file replacing the program is created anew, without the execute
        // bits set above.
        QFile::remove(path);
        if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !writeFile(path, it.value()))
            return false;
    }
    return true;
}

bool FixtureApp::sign(const QString &identity, const QVariantMap &entitlements, QString *error) const
{
    QStringList args { u"--sign"_s, identity, u"--force"_s, u"--deep"_s };
    // Kept beside the bundle, not inside it, so that it does not become part of what is signed.
    const QString entitlementsFile = m_path + u".entitlements.plist"_s;
    if (!entitlements.isEmpty()) {
        if (!PropertyList::writeFile(entitlementsFile, entitlements, PropertyList::Format::Xml))
            return false;
        args << u"--entitlements"_s << entitlementsFile;
    }
    args << m_path;
    QProcess codesign;
    codesign.start(PlatformTools::path(Tool::Codesign), args);
    // A program that cannot start, a run longer than a minute, a crash and a nonzero status all
    // count as failure. The exit code means something only after a normal exit, hence the order of
    // the checks.
    const bool done =
        codesign.waitForFinished(60000) && codesign.exitStatus() == QProcess::NormalExit && codesign.exitCode() == 0;
    if (error)
        *error = QString::fromUtf8(codesign.readAllStandardError());
    // Reached after a failed signing too; without entitlements there is normally nothing to
    // remove.
    QFile::remove(entitlementsFile);
    return done;
}

QString FixtureApp::executablePath() const
{
    return m_path + u"/Contents/MacOS/"_s + m_executable;
}

QString FixtureApp::infoPlistPath() const
{
    return m_path + u"/Contents/Info.plist"_s;
}

std::optional<qint32> FixtureApp::waitUntilStarted(int timeoutMs) const
{
    std::optional<qint32> pid;
    (void)QTest::qWaitFor(
        [&] {
            QFile marker(m_marker);
            if (!marker.open(QIODevice::ReadOnly))
                return false;
            bool ok = false;
            // The program writes a temporary file and renames it to the marker, so a marker that
            // opens already holds the whole number.
            const qint32 number = marker.readAll().trimmed().toInt(&ok);
            if (ok && number > 0)
                pid = number;
            return pid.has_value();
        },
        timeoutMs);
    // After a timeout this is still empty, which is why the result of the wait itself can be
    // ignored.
    return pid;
}

// Call this before the next start. The program leaves its marker behind when it ends, so
// waitUntilStarted() would otherwise return the old pid at once.
void FixtureApp::clearMarker() const
{
    QFile::remove(m_marker);
}

AppEntry discoveredEntry(const QString &path, int waitMs)
{
    std::optional<AppEntry> built;
    QObject context;
    AppDiscovery::entry(path, &context, [&built](AppEntry entry) { built = std::move(entry); });
    // Runs the event loop until the callback has filled `built`. EXPECT_TRUE records a failure
    // without leaving the function, so the caller goes on with an empty entry.
    EXPECT_TRUE(QTest::qWaitFor([&] { return built.has_value(); }, waitMs)) << path.toStdString();
    return built.value_or(AppEntry {});
}
