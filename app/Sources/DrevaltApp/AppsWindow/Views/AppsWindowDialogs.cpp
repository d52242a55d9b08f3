/*
 * Keeps six dialogs in step with six optional values in the window's state. A change signal runs
 * the matching slot, which reads the value, closes a dialog that no longer fits and opens a new
 * one if a value is present. The user's answer goes back to the state as a call that confirms,
 * cancels or dismisses. closeQuietly() handles closings that come from the state, so that a box's
 * finished handler does not report them back as an answer.
 */
#include "AppsWindow/Views/AppsWindowDialogs.h"

#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include "AppsWindow/Views/SpotlightFixSheet.h"
#include "AppsWindow/Views/TierThreeOverrideSheet.h"
#include "AppsWindow/Views/UninstallSheet.h"

using namespace Qt::StringLiterals;

namespace
{

// A window-modal box with the title shown as its text; deleted when it closes.
QMessageBox *makeBox(QWidget *window, const QString &title, const QString &message)
{
    auto *box = new QMessageBox(window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setWindowTitle(title);
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    box->setInformativeText(message);
    return box;
}

// Closes a dialog because the state changed, not because the user answered. The pointer is cleared
// first, so code that runs during the closing sees no dialog; the signals are cut before hide(),
// so no finished handler calls back into the state. deleteLater() matters because the call may
// come from within the dialog's own handler.
template <typename Dialog> void closeQuietly(QPointer<Dialog> &dialog)
{
    if (!dialog)
        return;
    Dialog *closing = dialog;
    dialog = nullptr;
    closing->disconnect();
    closing->hide();
    closing->deleteLater();
}

} // namespace

AppsWindowDialogs::AppsWindowDialogs(AppsWindowState &state, QWidget *host)
    : QObject(host)
    , m_state(state)
    , m_host(host)
{
    connect(&state, &AppsWindowState::offloadCandidateChanged, this, &AppsWindowDialogs::offloadCandidateChanged);
    connect(&state, &AppsWindowState::removalCandidateChanged, this, &AppsWindowDialogs::removalCandidateChanged);
    connect(&state, &AppsWindowState::alertMessageChanged, this, &AppsWindowDialogs::alertMessageChanged);
    connect(&state, &AppsWindowState::uninstallPlanChanged, this, &AppsWindowDialogs::uninstallPlanChanged);
    for (auto signal : { &AppsWindowState::uninstallSelectionChanged, &AppsWindowState::isUninstallingChanged,
             &AppsWindowState::uninstallProgressChanged, &AppsWindowState::uninstallResultChanged })
        connect(&state, signal, this, &AppsWindowDialogs::updateUninstallSheet);
    connect(&state, &AppsWindowState::pendingOverrideChanged, this, &AppsWindowDialogs::pendingOverrideChanged);
    connect(&state, &AppsWindowState::spotlightFixSuggestionChanged, this,
        &AppsWindowDialogs::spotlightSuggestionChanged);
}

// The dialogs are given the window as parent and not this object, so they could outlive it while
// their callbacks still point here. A dialog that was deleted earlier reads as null and is
// skipped.
AppsWindowDialogs::~AppsWindowDialogs()
{
    closeQuietly(m_offload);
    closeQuietly(m_removal);
    closeQuietly(m_alert);
    closeQuietly(m_uninstall);
    closeQuietly(m_override);
    closeQuietly(m_spotlight);
}

QMessageBox *AppsWindowDialogs::offloadConfirmation() const
{
    return m_offload;
}

QMessageBox *AppsWindowDialogs::removalConfirmation() const
{
    return m_removal;
}

QMessageBox *AppsWindowDialogs::alert() const
{
    return m_alert;
}

UninstallSheet *AppsWindowDialogs::uninstallSheet() const
{
    return m_uninstall;
}

TierThreeOverrideSheet *AppsWindowDialogs::overrideSheet() const
{
    return m_override;
}

SpotlightFixSheet *AppsWindowDialogs::spotlightSheet() const
{
    return m_spotlight;
}

QWidget *AppsWindowDialogs::window() const
{
    return m_host->window();
}

QString AppsWindowDialogs::offloadTitle(const std::optional<AppEntry> &candidate)
{
    return candidate ? u"Offload “"_s + candidate->name + u"”?"_s : u"Offload app?"_s;
}

QString AppsWindowDialogs::offloadMessage(const QString &name)
{
    return u"“"_s + name
        + u"” and its data move to your fast drive. It won't be usable until you restore it (Offloaded tab). Nothing is deleted — Restore copies it all back."_s;
}

QString AppsWindowDialogs::removalTitle(const std::optional<OffloadRecord> &candidate)
{
    return candidate ? u"Remove “"_s + candidate->displayName + u"”?"_s : u"Remove offloaded app?"_s;
}

QString AppsWindowDialogs::removalMessage(const QString &displayName)
{
    return u"This permanently removes “"_s + displayName
        + u"” and its archived data from your fast drive (moved to the Trash). You won't be able to restore it afterward."_s;
}

// Replaces any open box, even if the new candidate is the same app. The slot can also run as a
// result of the box's own answer, by which time m_offload is null and nothing is left to close.
void AppsWindowDialogs::offloadCandidateChanged()
{
    const std::optional<AppEntry> candidate = m_state.offloadCandidate();
    closeQuietly(m_offload);
    if (!candidate)
        return;
    m_offload = makeBox(window(), offloadTitle(candidate), offloadMessage(candidate->name));
    m_offload->setObjectName(u"offloadConfirmation"_s);
    QPushButton *confirm = m_offload->addButton(u"Offload to NVMe"_s, QMessageBox::AcceptRole);
    QPushButton *cancel = m_offload->addButton(u"Cancel"_s, QMessageBox::RejectRole);
    m_offload->setDefaultButton(confirm);
    m_offload->setEscapeButton(cancel);
    // The handler keeps its own copy of the app, so the answer applies to the app the box named,
    // whatever the state holds by then.
    connect(m_offload, &QMessageBox::finished, this, [this, confirm, app = *candidate] {
        QMessageBox *box = m_offload;
        m_offload = nullptr;
        // Anything but a click on the confirm button, Escape included, counts as cancel.
        if (box && box->clickedButton() == confirm)
            m_state.confirmOffload(app);
        else
            m_state.cancelOffload();
    });
    m_offload->open();
}

void AppsWindowDialogs::removalCandidateChanged()
{
    const std::optional<OffloadRecord> candidate = m_state.removalCandidate();
    closeQuietly(m_removal);
    if (!candidate)
        return;
    m_removal = makeBox(window(), removalTitle(candidate), removalMessage(candidate->displayName));
    m_removal->setObjectName(u"removeOffloadedConfirmation"_s);
    QPushButton *confirm = m_removal->addButton(u"Move to Trash"_s, QMessageBox::DestructiveRole);
    QPushButton *cancel = m_removal->addButton(u"Cancel"_s, QMessageBox::RejectRole);
    // Cancel is the default button as well as the escape button, so Return does not start the
    // removal by default, unlike in the offload box, where the default button confirms.
    m_removal->setDefaultButton(cancel);
    m_removal->setEscapeButton(cancel);
    connect(m_removal, &QMessageBox::finished, this, [this, confirm, record = *candidate] {
        QMessageBox *box = m_removal;
        m_removal = nullptr;
        if (box && box->clickedButton() == confirm)
            m_state.confirmRemoveOffloaded(record);
        else
            m_state.cancelRemoveOffloaded();
    });
    m_removal->open();
}

void AppsWindowDialogs::alertMessageChanged()
{
    const std::optional<QString> &message = m_state.alertMessage();
    closeQuietly(m_alert);
    if (!message)
        return;
    m_alert = makeBox(window(), u"Couldn’t complete that"_s, *message);
    m_alert->setObjectName(u"appsAlert"_s);
    m_alert->setIcon(QMessageBox::Warning);
    // A single button serves as default and escape, so each way of answering the alert ends in
    // dismissAlert().
    QPushButton *ok = m_alert->addButton(u"OK"_s, QMessageBox::RejectRole);
    m_alert->setDefaultButton(ok);
    m_alert->setEscapeButton(ok);
    connect(m_alert, &QMessageBox::finished, this, [this] {
        m_alert = nullptr;
        m_state.dismissAlert();
    });
    m_alert->open();
}

void AppsWindowDialogs::uninstallPlanChanged()
{
    const std::optional<AppUninstaller::Plan> &plan = m_state.uninstallPlan();
    // A plan with the id already on show is the same request published again: the sheet is updated
    // in place and stays open. Another id, or no plan, closes it.
    if (plan && m_uninstall && plan->id == m_planID)
        return updateUninstallSheet();
    closeQuietly(m_uninstall);
    if (!plan)
        return;
    m_planID = plan->id;
    m_uninstall = new UninstallSheet(
        *plan, [this](QSet<QUuid> selection) { m_state.setUninstallSelection(selection); },
        [this] { m_state.dismissUninstallSheet(); },
        [this, plan = *plan] { m_state.confirmUninstall(plan); }, window());
    m_uninstall->setAttribute(Qt::WA_DeleteOnClose);
    // Fills in the selection and progress before the sheet is first seen, since its constructor is
    // given just the plan and the callbacks.
    updateUninstallSheet();
    m_uninstall->open();
}

// Four signals lead here, and each call passes the full set of values, so the order in which they
// arrive does not matter. Without a sheet there is nothing to do.
void AppsWindowDialogs::updateUninstallSheet()
{
    if (!m_uninstall)
        return;
    m_uninstall->update({ m_state.uninstallSelection(), m_state.isUninstalling(), m_state.uninstallProgress(),
        m_state.uninstallResult() });
}

// Unlike the two confirmation slots, this one leaves a dialog with the same id alone, so a
// repeated signal does not close a sheet the user is reading.
void AppsWindowDialogs::pendingOverrideChanged()
{
    const std::optional<AppsWindowState::PendingOverride> &pending = m_state.pendingOverride();
    if (pending && m_override && pending->id == m_overrideID)
        return;
    closeQuietly(m_override);
    if (!pending)
        return;
    m_overrideID = pending->id;
    m_override = new TierThreeOverrideSheet(pending->app, pending->classification,
        [this] { m_state.cancelOverride(); }, [this, request = *pending] { m_state.confirmOverride(request); },
        window());
    m_override->setAttribute(Qt::WA_DeleteOnClose);
    m_override->open();
}

void AppsWindowDialogs::spotlightSuggestionChanged()
{
    const std::optional<AppsWindowState::SpotlightFixSuggestion> &suggestion = m_state.spotlightFixSuggestion();
    if (suggestion && m_spotlight && suggestion->id == m_spotlightID)
        return;
    closeQuietly(m_spotlight);
    if (!suggestion)
        return;
    m_spotlightID = suggestion->id;
    // The callbacks run after this slot has returned, when the state may hold another suggestion
    // or none, so they act on this copy.
    const AppsWindowState::SpotlightFixSuggestion held = *suggestion;
    m_spotlight = new SpotlightFixSheet(
        held.volumePath, [this, held] { m_state.moveAnywaySkippingSpotlight(held); },
        [this, held] { m_state.disableSpotlightThenMove(held); },
        [this] { m_state.setSpotlightFixSuggestion(std::nullopt); }, window());
    m_spotlight->setAttribute(Qt::WA_DeleteOnClose);
    m_spotlight->open();
}
