// The drive and restart confirmations of ContentView.
#include "Popover/Views/ContentView.h"

#include <QMessageBox>
#include <QPushButton>

#include "Foundation/Relauncher.h"
#include "Foundation/StateFiles.h"
#include "Popover/Views/MorePanel.h"
#include "Service/StatusModel.h"
#include "Space/FreeSpaceResult.h"
#include "Space/ICloudOptimiser.h"

using namespace Qt::StringLiterals;

namespace
{

// The parts of a dialog that are fixed for each confirmation; the longer message is put together
// in makeConfirmation().
struct ConfirmationTexts {
    QString title;
    QString confirm;
    QMessageBox::ButtonRole role;
};

ConfirmationTexts confirmationTexts(ContentView::Confirmation which)
{
    switch (which) {
    case ContentView::Confirmation::Eject:
        return { u"Eject NVMe?"_s, u"Eject"_s, QMessageBox::DestructiveRole };
    case ContentView::Confirmation::Unpair:
        return { u"Unpair external drive?"_s, u"Choose a Different Drive\u2026"_s, QMessageBox::AcceptRole };
    case ContentView::Confirmation::Reinstall:
        return { u"Reinstall Velmora?"_s, u"Reinstall"_s, QMessageBox::DestructiveRole };
    case ContentView::Confirmation::Restart:
        return { u"Restart Velmora?"_s, u"Restart"_s, QMessageBox::DestructiveRole };
    }
    // Reached only by a value outside the four enumerators, and then gives empty texts.
    return {};
}

} // namespace

// Hands out a reference into m_state, so that opening, closing and the dialog's finished signal
// all write the same flag. Restart leaves the switch by break and shares the final return, which
// gives every path a flag to refer to.
bool &ContentView::confirmationFlag(Confirmation which)
{
    switch (which) {
    case Confirmation::Eject:
        return m_state.showEjectConfirm;
    case Confirmation::Unpair:
        return m_state.showUnpairConfirm;
    case Confirmation::Reinstall:
        return m_state.showReinstallConfirm;
    case Confirmation::Restart:
        break;
    }
    return m_state.showRestartConfirm;
}

// The enumerator's value is the index into m_confirmations. Entries are guarded pointers and read
// null once their dialog has been deleted.
QMessageBox *ContentView::confirmation(Confirmation which) const
{
    return m_confirmations[int(which)];
}

// Sets the flag first, then brings the dialog in line with it. Hiding one that was never opened
// only clears the flag.
void ContentView::setShowConfirmation(Confirmation which, bool show)
{
    confirmationFlag(which) = show;
    // Taken by reference, so the dialog made below is stored in the array and found by the next
    // call.
    QPointer<QMessageBox> &box = m_confirmations[int(which)];
    if (!show) {
        if (box)
            box->close();
        return;
    }
    // A dialog that still exists is reused, so asking twice doesn't stack two of them.
    if (!box)
        box = makeConfirmation(which);
    box->open();
}

// Builds a dialog for a single use. The message is composed now and doesn't follow later status
// changes while the dialog is open.
QMessageBox *ContentView::makeConfirmation(Confirmation which)
{
    const ConfirmationTexts texts = confirmationTexts(which);
    QString message;
    switch (which) {
    case Confirmation::Eject: {
        // The volume named is the one that will go: the configured drive, not a fixed path.
        const std::optional<ServiceStatus> status = m_model ? m_model->status() : std::nullopt;
        // A null model, a missing status and an empty path all fall back to the default drive
        // path.
        message = MoreMenu::ejectMessage(status && !status->nvmePath.isEmpty() ? status->nvmePath
                                                                               : QString::fromUtf16(kDefaultDrivePath));
        break;
    }
    case Confirmation::Unpair:
        message = u"Velmora will stop using the current external drive and let you set up a different one (e.g. a "
                  u"new NVMe). Files already relocated stay on the old drive \u2014 reconnect it, or use Transfer "
                  u"Drive first, to keep managing them. Nothing is deleted."_s;
        break;
    case Confirmation::Reinstall:
        message = u"This will re-run the full setup wizard so it can reinstall the background service, redeploy "
                  u"scripts, and re-verify your NVMe pairing. Your files and settings are not touched."_s;
        break;
    case Confirmation::Restart:
        message = u"Velmora will quit and re-open. The background service keeps running through the restart, so "
                  u"any in-flight moves continue."_s;
        break;
    }
    // Hung on the popover, never on the More panel: a popup may close when a dialog takes the focus.
    auto *box = new QMessageBox(window());
    // Closing deletes the dialog, which empties its guarded pointer, and the next request builds a
    // fresh one with current texts.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(texts.title);
    box->setText(texts.title);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(message);
    QPushButton *confirm = box->addButton(texts.confirm, texts.role);
    QPushButton *cancel = box->addButton(u"Cancel"_s, QMessageBox::RejectRole);
    // Cancel answers both Return and Escape, so a stray key press can't eject, unpair, reinstall
    // or restart.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::buttonClicked, this, [this, which, confirm](QAbstractButton *clicked) {
        // The explicit this-> is needed, as plain confirm in this lambda is the captured button
        // and hides the method.
        if (clicked == confirm)
            this->confirm(which);
    });
    // Sent however the dialog ends, by either button, Escape or setShowConfirmation(which, false),
    // so the flag can't stay set after it has gone.
    connect(box, &QMessageBox::finished, this, [this, which] { confirmationFlag(which) = false; });
    return box;
}

// Carries out what the user agreed to; it is called from the dialog's confirm button. Unset
// actions and a null model are skipped silently.
void ContentView::confirm(Confirmation which)
{
    switch (which) {
    case Confirmation::Eject:
        if (m_model)
            m_model->runServiceCommand(u"eject-nvme"_s);
        return;
    case Confirmation::Unpair:
        if (m_actions.chooseDrive)
            m_actions.chooseDrive();
        return;
    case Confirmation::Reinstall:
        // The panel's reinstall and restart hooks leave it open while asking, whereas
        // runMoreAction() has already closed it for eject and unpair.
        closeMoreMenu();
        if (m_actions.openSetupWizard)
            m_actions.openSetupWizard();
        return;
    case Confirmation::Restart:
        closeMoreMenu();
        showMaintenanceMessage(u"Restarting\u2026"_s);
        Relauncher::relaunch();
        return;
    }
}

QMessageBox *ContentView::iCloudConfirm() const
{
    return m_iCloudConfirm;
}

// Asks before the iCloud walk over m_state.iCloudTargetPath, which must be set beforehand, as the
// More panel's hook does. The free-space store's optimiser is used when there is a store, else the
// shared one.
void ContentView::setShowICloudConfirm(bool show)
{
    m_state.showICloudConfirm = show;
    if (!show) {
        if (m_iCloudConfirm)
            m_iCloudConfirm->close();
        return;
    }
    // A dialog already open stays as it is, still naming the path it was built with.
    if (m_iCloudConfirm)
        return;
    auto *box = new QMessageBox(window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setWindowTitle(u"Optimise iCloud locally?"_s);
    box->setText(u"Optimise iCloud locally?"_s);
    box->setTextFormat(Qt::PlainText);
    // One copy serves both the text and the run, so the folder walked is the one the user read,
    // even if the state's path changes meanwhile.
    const QString path = m_state.iCloudTargetPath;
    box->setInformativeText(u"Velmora will walk "_s + path
        + u" and ask macOS to evict every downloaded iCloud file, leaving a stub in its place. Files remain in iCloud "
          u"and will re-download on demand when you open them.\n\nThe walk can take a few minutes on a large tree. "
          u"Cancel-able from the progress window."_s);
    QPushButton *start = box->addButton(u"Start"_s, QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(u"Cancel"_s, QMessageBox::RejectRole);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::buttonClicked, this, [this, start, path](QAbstractButton *clicked) {
        if (clicked != start)
            return;
        ICloudOptimiser &optimiser =
            m_stores.freeSpace ? m_stores.freeSpace->cloudOptimiser() : ICloudOptimiser::shared();
        // A busy optimiser ignores the call; its sheet then shows the run under way.
        optimiser.run(path);
        setShowICloudOptimiser(true);
    });
    connect(box, &QMessageBox::finished, this, [this] { m_state.showICloudConfirm = false; });
    m_iCloudConfirm = box;
    box->open();
}
