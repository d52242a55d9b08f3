/*
 * Holds the list of apps using a folder and the state around refreshing it and asking them to
 * quit. A probe replaces the list together with the start times of its processes, and `quit`
 * signals a process only with the time recorded for it. `quitAll` signals them all, waits, then
 * probes again to see who is left. Each change of state emits `changed`, after which the view
 * reads the texts and `shown` anew.
 */
#include "Inspector/AppsInUseSection.h"

#include <QPointer>
#include <QTimer>

#include "Platform/RunningApps.h"

using namespace Qt::StringLiterals;

AppsInUseSection::StartTimes AppsInUseSection::readStartTimes(const FolderInUseProbe::Entries &entries)
{
    StartTimes times;
    for (const FolderInUseEntry &entry : entries) {
        for (const qint32 pid : entry.pids) {
            // A process with no readable start time, such as one that has just exited, gets no
            // entry, and `quit` then passes it over.
            if (const std::optional<quint64> started = RunningApps::startTime(pid))
                times[pid] = *started;
        }
    }
    return times;
}

AppsInUseSection::AppsInUseSection(
    const QString &path, const FolderInUseProbe::Entries &initial, StartTimes startTimes, QObject *parent)
    : QObject(parent)
    , m_path(path)
    , m_openedWithApps(!initial.isEmpty())
    , m_apps(initial)
    , m_startTimes(std::move(startTimes))
{
}

const QString &AppsInUseSection::path() const
{
    return m_path;
}

const FolderInUseProbe::Entries &AppsInUseSection::appsInUse() const
{
    return m_apps;
}

bool AppsInUseSection::isProbing() const
{
    return m_isProbing;
}

bool AppsInUseSection::isQuitting() const
{
    return m_isQuitting;
}

bool AppsInUseSection::lastProbeFailed() const
{
    return m_lastProbeFailed;
}

AppsInUseSection::Shown AppsInUseSection::shown() const
{
    // A list that still has apps stays on show during a recheck, so the section does not flicker
    // away.
    if (!m_apps.isEmpty())
        return Shown::Section;
    if (m_isProbing)
        return Shown::Nothing;
    // A failed probe keeps the list, so an empty list here came from a completed one.
    return m_openedWithApps ? Shown::Released : Shown::Nothing;
}

QString AppsInUseSection::headerText() const
{
    const qsizetype n = m_apps.size();
    return QString::number(n) + u" app"_s + (n == 1 ? QString() : u"s"_s) + u" currently using files in this folder"_s;
}

std::optional<QString> AppsInUseSection::statusText() const
{
    // Tested before probing, since both flags are set while `quitAll` rechecks and the quit text
    // should stay.
    if (m_isQuitting)
        return u"Sending quit signal and waiting for apps to exit (≈ 1.5s)…"_s;
    if (m_isProbing)
        return u"Rechecking which apps still have files open…"_s;
    return std::nullopt;
}

QString AppsInUseSection::pidText(const FolderInUseEntry &entry)
{
    if (entry.pids.isEmpty())
        return {};
    QString text = u"PID "_s + QString::number(entry.pids.first());
    // Three processes with 41 first read "PID 41 (+2)".
    if (entry.pids.size() > 1)
        text += u" (+"_s + QString::number(entry.pids.size() - 1) + u')';
    return text;
}

// Asks again who uses the folder; `done` runs after a failed probe as well as a good one, unless
// this object is gone by then.
void AppsInUseSection::reprobe(std::function<void()> done)
{
    m_isProbing = true;
    Q_EMIT changed();
    QPointer<AppsInUseSection> self(this);
    FolderInUseProbe::probe(
        m_path, this, [self, done = std::move(done)](std::optional<FolderInUseProbe::Entries> result) {
            if (!self)
                return;
            self->m_lastProbeFailed = !result;
            if (result) {
                // The times are replaced with the list, so the two describe the same processes.
                self->m_startTimes = readStartTimes(*result);
                self->m_apps = *result;
            }
            // Cleared before the signal, so that listeners reading `shown` see the finished state.
            self->m_isProbing = false;
            Q_EMIT self->changed();
            if (done)
                done();
        });
}

void AppsInUseSection::quit(const FolderInUseEntry &entry)
{
    // Linux has no quit request for a desktop application: every process gets SIGTERM, which
    // applications handle as a quit.
    for (const qint32 pid : entry.pids) {
        // Pids are reused by the system, so the start time tells whether this is still the process
        // that was listed.
        const auto started = m_startTimes.find(pid);
        if (started != m_startTimes.end())
            RunningApps::terminateIfSame(pid, started->second);
    }
}

void AppsInUseSection::quitAll()
{
    // Stays set through the wait and the probe, and falls only in the last callback.
    m_isQuitting = true;
    Q_EMIT changed();
    const FolderInUseProbe::Entries entries = m_apps;
    for (const FolderInUseEntry &entry : entries)
        quit(entry);
    QPointer<AppsInUseSection> self(this);
    // Gives the apps time to close their files; probing at once would list apps that are still
    // exiting.
    QTimer::singleShot(kQuitWaitMs, this, [self] {
        if (!self)
            return;
        self->reprobe([self] {
            if (!self)
                return;
            // The probe has already signalled its new list; this second signal lets the view drop
            // the quitting text.
            self->m_isQuitting = false;
            Q_EMIT self->changed();
        });
    });
}
