// The Apps window's actions: moves into the engine's queue (after the Spotlight offer's check),
// the offload and removal confirmations, the offloader's failures as alerts, the tier-three
// override and the Spotlight switch-off before a move. Every one runs on the main thread and
// hands the work on at once.
#include "AppsWindow/AppsWindowState.h"

#include "AppCatalogue/AppOffloader.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "AppsWindow/MoveQueueRules.h"
#include "AppsWindow/SpotlightOffer.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/AppBus.h"
#include "Service/StatusModel.h"
#include "Space/SpotlightHelper.h"

using namespace Qt::StringLiterals;

QString AppsWindowState::drivePath() const
{
    if (!m_statusModel || !m_statusModel->status())
        return {};
    return m_statusModel->status()->nvmePath;
}

void AppsWindowState::enqueueMove(const AppEntry &app, const AppClassificationResult &classification)
{
    const std::optional<QUrl> folder = driveAppsFolder();
    if (!folder) {
        setErrorMessage(QString::fromUtf16(MoveQueueRules::kNoDrivePath));
        return;
    }
    // A large bundle bound for a drive Spotlight indexes gets the offer to switch indexing off
    // first; any other move is queued as soon as that is known.
    const QString volume = drivePath();
    thenWhileAlive(SpotlightOffer::shouldOffer(app.path, volume), this,
        [this, app, classification, volume, destination = folder->toLocalFile()](bool offer) {
            if (offer) {
                setSpotlightFixSuggestion(SpotlightFixSuggestion { QUuid::createUuid(), volume, app, classification });
                return;
            }
            // A refusal (the app already running or waiting) is the engine's; its badge says enough.
            m_engine->enqueue(app, destination, classification, false);
        });
}

void AppsWindowState::openJobInsights()
{
    AppBus::shared().post(u"velmora.openJobInsights"_s);
}

void AppsWindowState::bannerTapped(bool isBusy, int batchFailed)
{
    if (MoveQueueRules::bannerOpensJobInsights(isBusy, batchFailed))
        openJobInsights();
}

void AppsWindowState::requestOffload(const AppEntry &app)
{
    setOffloadCandidate(app);
}

void AppsWindowState::confirmOffload(const AppEntry &app)
{
    // Without a drive path the offloader reports the failure itself.
    const QString drive = drivePath();
    QMetaObject::invokeMethod(
        m_offloader, [offloader = m_offloader, app, drive] { offloader->offload(app, drive); }, Qt::QueuedConnection);
    setOffloadCandidate(std::nullopt);
}

void AppsWindowState::cancelOffload()
{
    setOffloadCandidate(std::nullopt);
}

void AppsWindowState::requestRemoveOffloaded(const OffloadRecord &record)
{
    setRemovalCandidate(record);
}

void AppsWindowState::confirmRemoveOffloaded(const OffloadRecord &record)
{
    const QString drive = drivePath();
    QMetaObject::invokeMethod(
        m_offloader, [offloader = m_offloader, record, drive] { offloader->removeOffloaded(record, drive); },
        Qt::QueuedConnection);
    setRemovalCandidate(std::nullopt);
}

void AppsWindowState::cancelRemoveOffloaded()
{
    setRemovalCandidate(std::nullopt);
}

void AppsWindowState::offloaderErrorChanged()
{
    // The offloader clears its error as each operation begins, so every failure is a change,
    // also one with the text of the last.
    const std::optional<QString> &error = m_offloader->lastError();
    if (!error || error->isEmpty())
        return;
    if (m_alertMessage == error) {
        // The alert of the same text is still up: show it again as a new one.
        m_alertMessage.reset();
        Q_EMIT alertMessageChanged();
    }
    setAlertMessage(*error);
}

void AppsWindowState::dismissAlert()
{
    setAlertMessage(std::nullopt);
}

void AppsWindowState::requestOverride(const AppEntry &app, const AppClassificationResult &classification)
{
    setPendingOverride(PendingOverride::make(app, classification));
}

void AppsWindowState::cancelOverride()
{
    setPendingOverride(std::nullopt);
}

void AppsWindowState::confirmOverride(const PendingOverride &request)
{
    setPendingOverride(std::nullopt);
    QMetaObject::invokeMethod(
        this, [this, request] { moveWithOverride(request.app, request.classification); }, Qt::QueuedConnection);
}

void AppsWindowState::moveWithOverride(const AppEntry &app, const AppClassificationResult &classification)
{
    const std::optional<QUrl> folder = driveAppsFolder();
    if (!folder) {
        setErrorMessage(QString::fromUtf16(MoveQueueRules::kNoDrivePath));
        return;
    }
    m_engine->enqueue(app, folder->toLocalFile(), classification, true);
}

void AppsWindowState::moveAnywaySkippingSpotlight(const SpotlightFixSuggestion &suggestion)
{
    // Asked once: the next moves to this drive go ahead without the sheet.
    SpotlightOffer::rememberMoveAnyway(suggestion.volumePath);
    moveAfterSpotlightFix(suggestion.app, suggestion.classification);
}

void AppsWindowState::disableSpotlightThenMove(const SpotlightFixSuggestion &suggestion)
{
    // The sheet stays up while the administrator is asked.
    thenWhileAlive(SpotlightHelper::disableSpotlight(suggestion.volumePath), this,
        [this, suggestion](const Result<void, SpotlightFailure> &outcome) {
            if (!outcome.ok()) {
                setSpotlightFixSuggestion(std::nullopt);
                setErrorMessage(errorDescription(outcome.error()));
                return;
            }
            moveAfterSpotlightFix(suggestion.app, suggestion.classification);
        });
}

void AppsWindowState::moveAfterSpotlightFix(
    const std::optional<AppEntry> &app, const std::optional<AppClassificationResult> &classification)
{
    setSpotlightFixSuggestion(std::nullopt);
    const std::optional<QUrl> folder = driveAppsFolder();
    if (!app || !classification || !folder)
        return;
    m_engine->enqueue(*app, folder->toLocalFile(), *classification, false);
}

void AppsWindowState::reportOpenFailure(const std::optional<QString> &error)
{
    if (!error)
        return;
    // Launch completions may come from any thread.
    QMetaObject::invokeMethod(
        this, [this, text = *error] { setErrorMessage(u"Couldn't open: "_s + text); }, Qt::QueuedConnection);
}
