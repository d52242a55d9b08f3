/*
 * Decides whether the app on a newly mounted volume should replace the running one, and starts
 * that install. start() connects mount reports to handleMountedVolume(), which makes its local
 * checks in order and stops at the first that fails. A candidate that passes them goes to the
 * updater's assessment, whose answer arrives through a callback. Outcomes are announced with
 * decided(), including the refusals.
 */
#include "Updates/DmgUpdateWatcher.h"

#include <QFileInfo>

#include "Foundation/AppVersion.h"
#include "Platform/MountWatcher.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PropertyList.h"
#include "Updates/AutoUpdater.h"

using namespace Qt::StringLiterals;

DmgUpdateWatcher::DmgUpdateWatcher(AutoUpdater &updater, QObject *parent)
    : QObject(parent)
    , m_updater(&updater)
{
}

DmgUpdateWatcher::~DmgUpdateWatcher() = default;

void DmgUpdateWatcher::start()
{
    // A second connection would handle each mount twice.
    if (m_started)
        return;
    m_started = true;
    m_mounts = new MountWatcher(this);
    // The handling waits for the event loop, never inside the mount table's reading.
    connect(m_mounts, &MountWatcher::mounted, this, &DmgUpdateWatcher::handleMountedVolume, Qt::QueuedConnection);
}

bool DmgUpdateWatcher::isStarted() const
{
    return m_started;
}

bool DmgUpdateWatcher::isBusy() const
{
    return m_busy;
}

void DmgUpdateWatcher::handleMountedVolume(const QString &volume)
{
    // The updater pointer turns null when the updater is destroyed; that case is reported as Busy
    // too.
    if (m_busy || !m_updater) {
        emit decided(volume, Decision::Busy);
        return;
    }
    const QString candidate = volume + u"/Velmora.app"_s;
    if (!QFileInfo::exists(candidate)) {
        emit decided(volume, Decision::NoApp);
        return;
    }
    const QString running = m_updater->bundlePath();
    // Canonical paths see through symbolic links, so a build started through a link is still
    // recognised. The existence check above matters here, since a missing file has an empty
    // canonical path.
    if (QFileInfo(candidate).canonicalFilePath() == QFileInfo(running).canonicalFilePath()) {
        emit decided(volume, Decision::RunningFromVolume);
        return;
    }
    const std::optional<QString> version = bundleShortVersion(candidate);
    if (!version) {
        emit decided(volume, Decision::NoVersion);
        return;
    }
    // An equal version stops here too, so mounting the image of the installed release does
    // nothing.
    if (compareNumeric(*version, AppVersion::currentAppVersion()) <= 0) {
        emit decided(volume, Decision::NotNewer);
        return;
    }
    // The added slash makes this a match on a whole folder name: with the root "/Applications", a
    // build under "/Applications2" does not pass.
    if (!running.startsWith(PlatformPaths::applicationsRoot() + u'/')) {
        emit decided(volume, Decision::NotInApplications);
        return;
    }
    // The answer may come after this watcher is gone, so the callback tests a guarded pointer
    // before touching any member.
    const QPointer<DmgUpdateWatcher> self(this);
    gatekeeperAccepts(candidate, [self, volume, candidate](bool accepted) {
        if (!self)
            return;
        if (!accepted || !self->m_updater) {
            emit self->decided(volume, Decision::Rejected);
            return;
        }
        // Set before the signal, so a slot that asks isBusy() gets true, and a mount handled
        // during the install is turned away.
        self->m_busy = true;
        emit self->decided(volume, Decision::Installing);
        self->m_updater->installFromMountedApp(candidate);
        // On success the process ends soon; a failure is the updater's phase message.
        self->m_busy = false;
    });
}

std::optional<QString> DmgUpdateWatcher::bundleShortVersion(const QString &bundle)
{
    const auto info = PropertyList::readFileQuietly(bundle + u"/Contents/Info.plist"_s);
    // A plist whose root is not a dictionary counts as having no version. So does a version stored
    // as a number, which is not converted to text.
    if (!info || info.value().typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant version = info.value().toMap().value(u"CFBundleShortVersionString"_s);
    if (version.typeId() != QMetaType::QString)
        return std::nullopt;
    return version.toString();
}

int DmgUpdateWatcher::compareNumeric(const QString &a, const QString &b)
{
    // Each string has its own index, because matching digit runs can differ in length: "2.007" and
    // "2.7" compare as equal.
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && a[endA].isDigit())
                ++endA;
            while (endB < b.size() && b[endB].isDigit())
                ++endB;
            // Leading zeros do not count; then the longer run is the larger number.
            QStringView runA = QStringView(a).mid(i, endA - i);
            QStringView runB = QStringView(b).mid(j, endB - j);
            // One digit is always kept, so "0" and "000" both come down to "0".
            while (runA.size() > 1 && runA.front() == u'0')
                runA = runA.mid(1);
            while (runB.size() > 1 && runB.front() == u'0')
                runB = runB.mid(1);
            // Comparing lengths and then characters avoids converting to an integer, so a run of
            // any length cannot overflow.
            if (runA.size() != runB.size())
                return runA.size() < runB.size() ? -1 : 1;
            if (const int order = runA.compare(runB); order != 0)
                return order < 0 ? -1 : 1;
            // Moves past the whole run, including the zeros that were dropped from the views.
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // When one string is the start of the other, the longer one is greater: "1.2.0" is above
    // "1.2".
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

// With no updater the callback runs before this returns, so callers must be ready for an immediate
// answer.
void DmgUpdateWatcher::gatekeeperAccepts(const QString &bundle, std::function<void(bool)> done)
{
    if (!m_updater) {
        done(false);
        return;
    }
    m_updater->spctlAssess(bundle, u"execute"_s, std::move(done));
}

QString DmgUpdateWatcher::describe(Decision decision)
{
    switch (decision) {
    case Decision::Busy:
        return u"ignored: an install from a volume is running"_s;
    case Decision::NoApp:
        return u"ignored: no Velmora.app on the volume"_s;
    case Decision::RunningFromVolume:
        return u"ignored: the running build is this copy"_s;
    case Decision::NoVersion:
        return u"ignored: no readable short version"_s;
    case Decision::NotNewer:
        return u"ignored: not newer than the running build"_s;
    case Decision::NotInApplications:
        return u"ignored: the running build is not in /Applications"_s;
    case Decision::Rejected:
        return u"ignored: the assessment refused the copy"_s;
    case Decision::Installing:
        return u"installing"_s;
    }
    return {};
}
