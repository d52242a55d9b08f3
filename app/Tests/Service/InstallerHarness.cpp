/*
 * Gives the installer tests a scratch bundle they can alter, and blocking forms of the installer's
 * asynchronous calls. The bundle starts with copied scripts and links to the build's tools and
 * symbols; a test then changes scripts or swaps the tools before it calls the installer. The
 * InstallerWait functions pass a completion to the installer and leave the waiting to one shared
 * template, which keeps the Qt event loop turning until the result arrives or the time is up.
 */
#include "Service/InstallerHarness.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

namespace
{

// Milliseconds for one completion, not for a whole test: an installation followed by two
// preparations may use it three times.
constexpr int kInstallerHarnessWaitMs = 90000;

// The optional tells "not called yet" from a result that equals the default, such as false. A
// completion that comes at once, inside the call, works too. After a timeout the test is marked as
// failed but continues with a default Value: false, an empty list or an empty report.
template <typename Value> Value await(const std::function<void(std::function<void(Value)>)> &call)
{
    std::optional<Value> result;
    call([&](Value value) { result = std::move(value); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kInstallerHarnessWaitMs)) << "no completion";
    return result.value_or(Value {});
}

} // namespace

const QStringList &InstallerBundle::bundledScripts()
{
    // InstallerTest expects one copying phase per name in this very sequence, so a change of order
    // here changes what it checks.
    static const QStringList scripts { u"velmora.sh"_s,
        u"rclone-helper.sh"_s,
        u"0-preflight.sh"_s,
        u"1-discover.sh"_s,
        u"2-prep-nvme.sh"_s,
        u"3-relocate.sh"_s,
        u"4-cleanup-old.sh"_s,
        u"6-panic-recovery.sh"_s };
    return scripts;
}

InstallerBundle::InstallerBundle()
    : m_bundle(u"1.0"_s, u"1"_s)
{
    QDir().mkpath(scripts());
    for (const QString &name : bundledScripts()) {
        // Real copies, so that writeScript and removeScript cannot reach the build's own files.
        QFile::copy(
            QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/Resources/Scripts/"_s + name, scripts() + u'/' + name);
    }
    QFile::link(QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/Resources/tools"_s, tools());
    // The pages drawn over this bundle show the real symbols.
    QFile::link(QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/Resources/symbols"_s, resources() + u"/symbols"_s);
}

QString InstallerBundle::resources() const
{
    return m_bundle.resources();
}

QString InstallerBundle::scripts() const
{
    return resources() + u"/Scripts"_s;
}

QString InstallerBundle::tools() const
{
    return resources() + u"/tools"_s;
}

void InstallerBundle::useFakeLaunchctl(const QString &callLog, const QString &body)
{
    // Has to come first. While tools() is still the link, mkpath would find a folder through it
    // and the fake would be written into the build's own tools. Removing a link leaves its target
    // alone. On a second call tools() is a real folder, and just the script is rewritten.
    QFile::remove(tools());
    QDir().mkpath(tools());
    const QString path = tools() + u"/launchctl"_s;
    // The log line is written before the body runs, so calls that the body makes fail are recorded
    // too. "$*" joins the arguments with blanks: load and /x/a.plist become "load /x/a.plist". The
    // log's path stands in single quotes and so must not contain one.
    writeFile(path, (u"#!/bin/bash\nprintf '%s\\n' \"$*\" >> '"_s + callLog + u"'\n"_s + body + u'\n').toUtf8());
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void InstallerBundle::writeScript(const QString &name, const QByteArray &content)
{
    writeFile(scripts() + u'/' + name, content);
}

void InstallerBundle::removeScript(const QString &name)
{
    QFile::remove(scripts() + u'/' + name);
}

namespace InstallerWait
{

bool install(Installer &installer)
{
    return await<bool>([&](std::function<void(bool)> done) { installer.install(done); });
}

QStringList upgrade(Installer &installer)
{
    return await<QStringList>([&](std::function<void(QStringList)> done) {
        installer.upgradeInstalledScripts([done](const QStringList &names) { done(names); });
    });
}

bool migrateAgent(Installer &installer)
{
    return await<bool>([&](std::function<void(bool)> done) { installer.migrateLaunchAgentIfNeeded(done); });
}

std::optional<InstallerFailure> migrateLegacy(Installer &installer)
{
    // Two optionals keep two outcomes apart. A completion without a failure gives an outer
    // optional holding an empty inner one, and the caller receives "no failure". A timeout leaves
    // the outer one empty, and value_or turns that into a failure, so silence cannot pass for
    // success.
    return await<std::optional<std::optional<InstallerFailure>>>(
        [&](std::function<void(std::optional<std::optional<InstallerFailure>>)> done) {
            installer.migrateLegacyFolder([done](const std::optional<InstallerFailure> &failure) { done(failure); });
        })
        .value_or(InstallerFailure { InstallerError::Other, u"no completion"_s });
}

Installer::DrivePreparation prepareDrive(Installer &installer, const QString &path)
{
    return await<Installer::DrivePreparation>([&](std::function<void(Installer::DrivePreparation)> done) {
        installer.prepareDrive(path, [done](const Installer::DrivePreparation &result) { done(result); });
    });
}

Installer::CommandReport removeFstabEntry(Installer &installer)
{
    return await<Installer::CommandReport>([&](std::function<void(Installer::CommandReport)> done) {
        installer.removeProblematicFstabEntry([done](const Installer::CommandReport &report) { done(report); });
    });
}

ProcessResult run(Installer &installer, const QString &program, const QStringList &args)
{
    return await<ProcessResult>([&](std::function<void(ProcessResult)> done) {
        installer.runProcess(program, args, {}, [done](const ProcessResult &result) { done(result); });
    });
}

} // namespace InstallerWait

QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Blank lines and the empty piece after the last line end are dropped: "a\n\nb\n" gives two
    // entries.
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A fatal check ends this function alone, which must therefore return void; the calling test
    // goes on with a recorded failure.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}
