/*
 * Supplies the domain tests with a temporary application bundle, a blocking wait around
 * completion-based domain operations, a final clean-up and two probes that ask the system instead
 * of the tested code. The bundle path is one setting for the whole process: an ExtensionBundle
 * points it at its own folder and its destructor points it back at the build. DomainCleanup calls
 * remove and looks up the home folder when it is destroyed, so the tests declare it after the home
 * and the bundle.
 */
#include "FileProviderDomainFixtures.h"

#include <future>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThread>

#include "CloudFixtures.h"
#include "Platform/MountTable.h"
#include "Platform/PlatformPaths.h"

using namespace Qt::StringLiterals;

ExtensionBundle::ExtensionBundle(Extension extension)
{
    const QString program = m_dir.path() + u"/Velmora.app/Contents/PlugIns/VelmoraFileProvider.appex/Contents/MacOS/VelmoraFileProvider"_s;
    // The build's own parts, so that programs run with this bundle find their stand-ins.
    const QString build = QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/"_s;
    // Linking does not create parent folders, so this one has to exist first.
    QDir().mkpath(m_dir.path() + u"/Velmora.app/Contents"_s);
    for (const QString &part : { u"MacOS"_s, u"Resources"_s, u"Info.plist"_s })
        QFile::link(build + part, m_dir.path() + u"/Velmora.app/Contents/"_s + part);
    switch (extension) {
    case Extension::Real:
        QDir().mkpath(QFileInfo(program).absolutePath());
        QFile::link(build + u"PlugIns/VelmoraFileProvider.appex/Contents/MacOS/VelmoraFileProvider"_s, program);
        break;
    case Extension::ExitsOne:
        CloudHome::writeProgram(program, "echo \"cannot mount $1: refused by the test\" >&2\nexit 1");
        break;
    case Extension::NeverMounts:
        // exec replaces the shell, so a signal to the started pid reaches the sleeping program
        // itself.
        CloudHome::writeProgram(program, "exec sleep 600");
        break;
    case Extension::None:
        QDir().mkpath(m_dir.path() + u"/Velmora.app/Contents/PlugIns"_s);
        break;
    }
    PlatformPaths::setBundlePath(path());
}

ExtensionBundle::~ExtensionBundle()
{
    PlatformPaths::setBundlePath(QStringLiteral(VELMORA_BUNDLE_DIR));
}

QString ExtensionBundle::path() const
{
    return m_dir.path() + u"/Velmora.app"_s;
}

DomainOutcome awaitDomain(const std::function<void(FileProviderDomain::Completion)> &operation)
{
    // Shared with the callback, not captured by reference: after a time-out a late completion may
    // still run when this call has returned.
    auto outcome = std::make_shared<DomainOutcome>();
    auto done = std::make_shared<std::promise<void>>();
    QThread *main = QCoreApplication::instance()->thread();
    operation([outcome, done, main](const std::optional<FileProviderDomain::Error> &error) {
        outcome->error = error;
        outcome->onMainThread = QThread::currentThread() == main;
        outcome->completed = true;
        // Set last: once the waiting side sees the future as ready, the fields written above are
        // complete and safe to read across threads.
        done->set_value();
    });
    std::future<void> finished = done->get_future();
    // The event loop runs meanwhile: main-thread work the operation hands back must go on.
    if (!QTest::qWaitFor(
            [&] { return finished.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000))
        return {};
    return *outcome;
}

DomainCleanup::~DomainCleanup()
{
    // The outcome is ignored, since a domain that the test already removed is reported as an
    // error.
    for (const QString &identifier : { u"VelmoraDrive"_s, u"Velmora"_s })
        awaitDomain([&](FileProviderDomain::Completion done) { FileProviderDomain::remove(identifier, std::move(done)); });
    const QString storage = QDir::homePath() + u"/Library/CloudStorage/"_s;
    for (const Platform::MountRecord &mount : Platform::mountTable()) {
        if (mount.mountPoint.startsWith(storage))
            QProcess::execute(u"/usr/bin/fusermount3"_s, { u"-u"_s, u"-z"_s, mount.mountPoint });
    }
}

std::optional<QString> mountTypeAt(const QString &path)
{
    const std::optional<Platform::MountRecord> mount = Platform::mountedOn(Platform::mountTable(), path);
    if (!mount)
        return std::nullopt;
    return mount->type;
}

bool processRuns(qint64 pid)
{
    QFile status(u"/proc/%1/stat"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = status.readAll();
    // The line reads "pid (name) state ...", and the name may itself hold spaces or brackets. In
    // "42 (a) b) Z 1" the last bracket is the one before Z, and the state sits two characters
    // after it.
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && stat.mid(close + 2, 1) != "Z";
}
