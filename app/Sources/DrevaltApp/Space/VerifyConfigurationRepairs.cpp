/*
 * Carries out the repairs that the rows offer and shows their outcome as short-lived toasts. run
 * handles one chosen action and fixAll goes through the rows in order, and both follow the same
 * path: mark the row as checking, call perform, then runCheck again so that the row shows a
 * measured state rather than an assumed one. perform answers with an optional text, which becomes
 * the row's toast. The waiting steps hold the model through a QPointer and stop without calling
 * the completion once it is gone.
 */
#include <utility>

#include <QTimer>

#include "Platform/AppBus.h"
#include "Platform/SystemLog.h"
#include "Platform/TestHooks.h"
#include "Service/StatusModel.h"
#include "Space/VerifyConfigurationModel.h"

using namespace Qt::StringLiterals;

namespace
{

// Unlike verifyPlural, this adds no space, so the noun must bring its own: 3 and " move" give "3
// moves".
QString repairPlural(int count, const QString &noun)
{
    return QString::number(count) + noun + (count == 1 ? QString() : u"s"_s);
}

QString resumeText(int resumed)
{
    if (resumed < 1)
        return u"Nothing to resume."_s;
    return u"Recovery resumed "_s + repairPlural(resumed, u" move"_s) + u'.';
}

} // namespace

// Chooses the repair by row, looking at the action id only for appRelocator, where resume and
// discard differ. An empty answer means no toast; pairs without a repair get one too, so the
// caller's chain goes on.
void VerifyConfigurationModel::perform(
    const QString &actionID, const QString &checkID, std::function<void(const std::optional<QString> &)> done)
{
    QPointer<VerifyConfigurationModel> self(this);
    if (checkID == u"updateProfile") {
        m_sources.fetchManifest([self, done = std::move(done)] {
            if (!self)
                return;
            // The fetch completion carries no result, so the error is read back from the source to
            // tell failure from success.
            if (const auto error = self->m_sources.fetcherLastError())
                return done(u"Couldn't reach the update server: "_s + *error);
            done(u"Refreshed."_s);
        });
        return;
    }
    if (checkID == u"backgroundSvc" || checkID == u"selfHealScripts" || checkID == u"appConfig"
        || checkID == u"schedules") {
        // The audit applies repairs as it runs, so running it is the whole repair for these rows.
        // Its report isn't used here.
        m_sources.runAudit([done = std::move(done)](const SelfHealAudit::Report &) { done(std::nullopt); });
        return;
    }
    if (checkID == u"nvmeFolder") {
        AppBus::shared().post(u"velmora.refresh-status"_s);
        // The re-check reads the status model, so it waits for a fresh read of the status file.
        refreshAfterNotice([done = std::move(done)] { done(std::nullopt); });
        return;
    }
    if (checkID == u"appRelocator" && actionID == u"resume") {
        m_sources.recoverPendingManifests([done = std::move(done)](int resumed) { done(resumeText(resumed)); });
        return;
    }
    if (checkID == u"appRelocator" && actionID == u"discard") {
        const DiscardTally tally = discardUnfinishedMoves();
        SystemLog::write(u"VerifyConfiguration: discard summary — cleaned="_s + QString::number(tally.cleaned)
            + u" promoted="_s + QString::number(tally.promoted) + u" brokenCleaned="_s
            + QString::number(tally.brokenCleaned) + u" unresolved="_s + QString::number(tally.unresolved));
        done(discardSummaryText(tally.cleaned, tally.promoted, tally.brokenCleaned, tally.unresolved));
        return;
    }
    done(std::nullopt);
}

void VerifyConfigurationModel::refreshAfterNotice(std::function<void()> done)
{
    // Without a status model there is nothing to wait for, and the completion must still run or
    // the repair would never end.
    if (!m_statusModel)
        return done();
    m_statusModel->refresh(std::move(done));
}

void VerifyConfigurationModel::run(const CheckAction &action, const QString &onCheck, std::function<void()> done)
{
    const int index = rowIndex(onCheck);
    // Only a row that needs attention can be repaired. This also ignores a second click on the
    // same action, since the row is Checking by then.
    if (index < 0 || m_checks.at(index).status.kind != CheckStatus::Kind::NeedsAttention) {
        if (done)
            done();
        return;
    }
    setRunning(true);
    // The old toast goes first, so a message from an earlier repair doesn't stand beside the new
    // one's progress.
    setToast(onCheck, std::nullopt);
    setRowStatus(index, CheckStatus::checking());
    QPointer<VerifyConfigurationModel> self(this);
    perform(action.id, onCheck, [self, onCheck, done = std::move(done)](const std::optional<QString> &toast) mutable {
        if (!self)
            return;
        self->runCheck(onCheck, [self, onCheck, toast, done = std::move(done)](const CheckStatus &status) {
            if (!self)
                return;
            const int row = self->rowIndex(onCheck);
            if (row >= 0)
                self->setRowStatus(row, status);
            self->setRunning(false);
            if (toast && !toast->isEmpty())
                self->setToast(onCheck, toast);
            if (done)
                done();
        });
    });
}

void VerifyConfigurationModel::fixAll(std::function<void()> done)
{
    if (m_isRunning) {
        if (done)
            done();
        return;
    }
    setRunning(true);
    fixFrom(0, std::move(done));
}

void VerifyConfigurationModel::fixFrom(int index, std::function<void()> done)
{
    // Skips rows that need attention but offer no action, such as an unmounted drive or an
    // available update.
    while (index < m_checks.size()
        && !(m_checks.at(index).status.kind == CheckStatus::Kind::NeedsAttention
            && !m_checks.at(index).status.actions.isEmpty())) {
        ++index;
    }
    if (index >= m_checks.size()) {
        setRunning(false);
        setLastRunAt(QDateTime::currentDateTimeUtc());
        if (done)
            done();
        return;
    }
    // Both ids are copied before the row turns to Checking, because that status replaces the old
    // one and its action list.
    const QString id = m_checks.at(index).id;
    // Only the first action: the app-move row is resumed, never discarded.
    const QString actionID = m_checks.at(index).status.actions.first().id;
    setRowStatus(index, CheckStatus::checking());
    QPointer<VerifyConfigurationModel> self(this);
    perform(actionID, id, [self, index, id, done = std::move(done)](const std::optional<QString> &toast) mutable {
        if (!self)
            return;
        self->runCheck(id, [self, index, id, toast, done = std::move(done)](const CheckStatus &status) mutable {
            if (!self)
                return;
            const int row = self->rowIndex(id);
            if (row >= 0)
                self->setRowStatus(row, status);
            if (toast && !toast->isEmpty())
                self->setToast(id, toast);
            // Moves on even if the re-check still needs attention, so each row is tried at most
            // once and the pass always has an end.
            self->fixFrom(index + 1, std::move(done));
        });
    });
}

// Lists only the non-zero outcomes. With 2 cleaned, 1 promoted, 0 broken and 1 unresolved it gives
// "Discard complete: cleaned 2 leftovers, kept 1 as moved. (1 couldn't be auto-cleaned — use
// Resume.)" With unresolved items alone, the text doesn't claim completion.
QString VerifyConfigurationModel::discardSummaryText(int cleaned, int promoted, int brokenCleaned, int unresolved)
{
    QStringList parts;
    if (cleaned >= 1)
        parts << u"cleaned "_s + repairPlural(cleaned, u" leftover"_s);
    if (promoted >= 1)
        parts << u"kept "_s + QString::number(promoted) + u" as moved"_s;
    if (brokenCleaned >= 1)
        parts << u"removed "_s + repairPlural(brokenCleaned, u" broken record"_s);
    if (parts.isEmpty()) {
        if (unresolved < 1)
            return u"Nothing to discard."_s;
        return repairPlural(unresolved, u" item"_s) + u" couldn't be auto-cleaned. Use Resume."_s;
    }
    QString text = u"Discard complete: "_s + parts.join(u", "_s) + u'.';
    if (unresolved >= 1)
        text += u" ("_s + QString::number(unresolved) + u" couldn't be auto-cleaned — use Resume.)"_s;
    return text;
}

void VerifyConfigurationModel::setToast(const QString &checkID, const std::optional<QString> &text)
{
    if (!text) {
        if (m_toasts.remove(checkID) > 0)
            Q_EMIT actionToastByRowChanged();
        return;
    }
    m_toasts.insert(checkID, *text);
    Q_EMIT actionToastByRowChanged();
    const QString shown = *text;
    // The model is the timer's context object, so the callback is dropped if the model is
    // destroyed first. The text is captured to let expireToast recognise the toast this timer
    // belongs to.
    QTimer::singleShot(TestHooks::scaled(std::chrono::milliseconds(kToastMilliseconds)), this,
        [this, checkID, shown] { expireToast(checkID, shown); });
}

void VerifyConfigurationModel::expireToast(const QString &checkID, const QString &text)
{
    const auto found = m_toasts.constFind(checkID);
    // A newer toast with other text has its own timer: if "Refreshed." was replaced by an error
    // message, the first timer leaves that message in place.
    if (found == m_toasts.constEnd() || *found != text)
        return;
    m_toasts.remove(checkID);
    Q_EMIT actionToastByRowChanged();
}
