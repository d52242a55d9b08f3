// Log Push mode in ContentView: the banner while capture runs, the consent screen while it
// waits, and the switch-off both share.
#include "Popover/Views/ContentView.h"

#include <QFuture>
#include <QVBoxLayout>

#include "Foundation/PreferencesOpener.h"
#include "Diagnostics/DebugLogUploader.h"
#include "Diagnostics/LocalDebugLogger.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/UserDefaults.h"
#include "Popover/LogPushMode.h"
#include "Popover/Views/LogPushBanner.h"
#include "Popover/Views/LogPushConsentView.h"
#include "Updates/ManifestFetcherV2.h"

using namespace Qt::StringLiterals;

LocalDebugLogger &ContentView::debugLogger() const
{
    return m_stores.debugLogger ? *m_stores.debugLogger : LocalDebugLogger::shared();
}

// The banner starts hidden, and renderLogPush() decides when it shows.
void ContentView::buildLogPush(QVBoxLayout *sections)
{
    m_logPushBanner = new LogPushBanner(m_containerSections);
    m_logPushBanner->hide();
    connect(m_logPushBanner, &LogPushBanner::manageRequested, this, &ContentView::openLogPushPreferences);
    connect(m_logPushBanner, &LogPushBanner::switchOffRequested, this, &ContentView::switchOffLogPush);
    sections->addWidget(m_logPushBanner);
}

// Shows the banner for the one presentation that calls for it, worked out from pending consent and
// running capture; any other presentation hides it.
void ContentView::renderLogPush()
{
    const LocalDebugLogger &logger = debugLogger();
    const bool banner = LogPushMode::presentation(logger.pendingConsent(), logger.isActive())
        == LogPushMode::Presentation::NormalWithBanner;
    if (m_logPushBanner->isVisibleTo(m_containerSections) != banner)
        m_logPushBanner->setVisible(banner);
}

// Updates the flag and both views together, so whichever is on screen shows the progress. Neither
// pointer is checked, so both views must exist by now.
void ContentView::setDisablingLogPush(bool disabling)
{
    m_state.isDisablingLogPush = disabling;
    m_logPushBanner->setDisabling(disabling);
    m_logPushConsent->setDisabling(disabling);
}

// Allows one switch-off at a time: the flag is raised before the request and lowered when it
// finishes, so a second click in between is dropped.
void ContentView::runLogPushSwitchOff(bool forgetConsent)
{
    if (m_state.isDisablingLogPush)
        return;
    setDisablingLogPush(true);
    ManifestFetcherV2 &fetcher = m_stores.manifestFetcher ? *m_stores.manifestFetcher : ManifestFetcherV2::shared();
    // Whatever the service answers, the uploader has stopped the capture and rotated the PIN.
    thenWhileAlive(DebugLogUploader::disable({ fetcher, debugLogger() }), this, [this, forgetConsent](bool) {
        // The stored consent goes before render(), so the redraw already sees it removed.
        if (forgetConsent)
            UserDefaults::shared().remove(QString::fromLatin1(LocalDebugLogger::kConsentDefaultsKey));
        setDisablingLogPush(false);
        render();
    });
}

// From the banner: capture stops, but the stored consent is kept.
void ContentView::switchOffLogPush()
{
    runLogPushSwitchOff(false);
}

// Also forgets the stored consent.
void ContentView::disableLogPush()
{
    runLogPushSwitchOff(true);
}

// Ignored during a switch-off, so consent can't be accepted while it is being withdrawn.
void ContentView::continueWithLogPush()
{
    if (m_state.isDisablingLogPush)
        return;
    debugLogger().acceptConsent();
}

// The popover closes even when there is no delegate to open the preferences.
void ContentView::openLogPushPreferences()
{
    closePopover();
    if (PreferencesOpener *delegate = PreferencesOpener::applicationDelegate())
        delegate->openPreferences(PreferencesOpener::notificationsTab());
}

LogPushBanner *ContentView::logPushBanner() const
{
    return m_logPushBanner;
}

LogPushConsentView *ContentView::logPushConsent() const
{
    return m_logPushConsent;
}
