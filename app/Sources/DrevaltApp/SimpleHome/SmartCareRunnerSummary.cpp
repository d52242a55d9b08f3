// The care run's summary: the sentences built from a run's figures, the facts handed to the
// summary writer, the text used when the writer is not, and the stored record of the run.

#include "SimpleHome/SmartCareRunner.h"

#include <algorithm>

#include "Assistant/IntelligenceSelection.h"
#include "Foundation/HeartbeatManager.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/Formatters.h"
#include "Platform/UserDefaults.h"
#include "SimpleHome/CareClock.h"

using namespace Qt::StringLiterals;

namespace
{

// File sizes in decimal units, as the platform's formatter writes them in file style.
QString fileBytes(qint64 bytes)
{
    static const ByteCountFormatter formatter = [] {
        ByteCountFormatter file;
        file.largestUnit = ByteCountFormatter::Unit::PB;
        return file;
    }();
    return formatter.string(bytes);
}

bool contains(const std::vector<CareStep> &steps, const CareStep &step)
{
    return std::find(steps.begin(), steps.end(), step) != steps.end();
}

QString joinPhrases(const QStringList &phrases)
{
    if (phrases.size() == 1)
        return phrases.front();
    if (phrases.size() == 2)
        return phrases.at(0) + u" and "_s + phrases.at(1);
    return phrases.mid(0, phrases.size() - 1).join(u", "_s) + u", and "_s + phrases.back();
}

} // namespace

QString SmartCareRunner::headline(qint64 moved, qint64 freed)
{
    if (moved > 0 && freed > 0)
        return u"Quillo moved about "_s + fileBytes(moved) + u" to your fast drive and freed about "_s
            + fileBytes(freed) + u" on this Mac."_s;
    if (moved > 0)
        return u"Quillo moved about "_s + fileBytes(moved) + u" to your fast drive."_s;
    if (freed > 0)
        return u"Quillo freed about "_s + fileBytes(freed) + u" on this Mac."_s;
    return u"Your Mac was already optimized \u2014 there was nothing to clear."_s;
}

QString SmartCareRunner::coverageSentence(const std::vector<CareStep> &steps)
{
    QStringList phrases { u"cleared caches and rarely-used files"_s };
    const std::pair<CareStep, QString> optional[] = {
        { CareStep::reclaim(ReclaimCategory::Devcaches), u"cleared developer caches"_s },
        { CareStep::reclaim(ReclaimCategory::Syslog), u"cleared system and log clutter"_s },
        { CareStep::reclaim(ReclaimCategory::Trash), u"emptied old Trash items"_s },
        { CareStep::run(SimpleActionID::ReclaimSnapshots), u"reclaimed space from old local backups"_s },
        { CareStep::run(SimpleActionID::OptimizeCloud), u"kept your cloud files online-only"_s },
    };
    for (const auto &[step, phrase] : optional) {
        if (contains(steps, step))
            phrases << phrase;
    }
    return u"It "_s + joinPhrases(phrases) + u"."_s;
}

std::optional<QString> SmartCareRunner::backupsSentence(qint64 bytes)
{
    if (bytes < kReclaimThresholdBytes)
        return std::nullopt;
    return u"It also tidied about "_s + fileBytes(bytes)
        + u" of reclaimable space from old local backups \u2014 that space was already counted as available, so "
          u"your free-space figure doesn't change."_s;
}

QString SmartCareRunner::trashTip(qint64 bytes)
{
    if (bytes < kReclaimThresholdBytes)
        return {};
    return u"You could free about "_s + fileBytes(bytes)
        + u" more: I left your old Trash alone because \u201conly move, never delete\u201d is on \u2014 turn it off "
          u"in Settings \u2192 Free Up Space and I'll clear it too."_s;
}

SmartCareRunner::SummaryTexts SmartCareRunner::summaryTexts(qint64 moved,
    qint64 freed,
    qint64 backups,
    qint64 deferred,
    const std::vector<CareStep> &steps,
    qint64 allTimeBytes)
{
    const QString allTime
        = allTimeBytes >= 1 ? Formatters::sharedByteCountFormatter().string(allTimeBytes) : u"\u2014"_s;
    const QString head = headline(moved, freed);
    const QString coverage = coverageSentence(steps);
    const std::optional<QString> backupsLine = backupsSentence(backups);

    QString facts = head + u'\n' + coverage + u'\n';
    if (backupsLine)
        facts += *backupsLine + u'\n';
    if (allTimeBytes >= 1)
        facts += u"All-time, Velmora has reclaimed about "_s + allTime + u" on this Mac.\n"_s;
    if (deferred >= kReclaimThresholdBytes)
        facts += u"About "_s + fileBytes(deferred)
            + u" is sitting in old Trash that was left untouched because the 'only move, never delete' setting is "
              u"on.\n"_s;

    QStringList fallback { head, coverage };
    if (backupsLine)
        fallback << *backupsLine;
    // Without an all-time total there is no figure to give, and a dash reads as a cut text.
    if (allTimeBytes >= 1)
        fallback << u"Your Mac's in good shape \u2014 that's about "_s + allTime
                + u" reclaimed all-time. I'll keep it tidy on my own."_s;
    else
        fallback << u"Your Mac's in good shape. I'll keep it tidy on my own."_s;
    const QString tip = trashTip(deferred);
    if (!tip.isEmpty())
        fallback << tip;
    return { facts, fallback.join(u'\n') };
}

std::optional<QString> SmartCareRunner::lastRunCoverage()
{
    return lastRunCoverage(UserDefaults::shared());
}

std::optional<QString> SmartCareRunner::lastRunCoverage(const UserDefaults &defaults)
{
    const QVariant stored = defaults.value(QString::fromUtf16(kLastRunCoverageKey));
    if (stored.typeId() != QMetaType::QString)
        return std::nullopt;
    return stored.toString();
}

void SmartCareRunner::composeSummary(std::function<void()> next)
{
    HeartbeatManager &heartbeat = m_services.heartbeat ? *m_services.heartbeat : HeartbeatManager::shared();
    const SummaryTexts texts = summaryTexts(m_movedBytes,
        m_freedBytes,
        m_reclaimedBackupBytes,
        m_deferredReclaimBytes,
        m_steps,
        heartbeat.lifetimeStorageSavedBytes());
    thenWhileAlive(
        careRunSummary(texts.facts, texts.fallback), this, [this, next = std::move(next)](const QString &summary) {
            m_careSummary = summary;
            Q_EMIT careSummaryChanged();
            UserDefaults &store = defaults();
            store.setValue(QString::fromUtf16(kLastSummaryKey), summary);
            store.setValue(
                QString::fromUtf16(kLastRunAtKey), static_cast<double>(clock().now().toMSecsSinceEpoch()) / 1000.0);
            store.setValue(QString::fromUtf16(kLastRunCoverageKey), coverageSentence(m_steps));
            next();
        });
}
