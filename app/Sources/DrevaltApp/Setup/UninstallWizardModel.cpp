/*
 * Drives the uninstall wizard from choosing options through the run to the Done page.
 * loadRelocations() must run first: until it has found something to act on, every option counts as
 * unavailable and the setters keep it off. The choices themselves live in the owned Uninstaller,
 * which startUninstall() then runs. The view follows through changed(), with stepChanged() added
 * when the page moves.
 */
#include "Setup/UninstallWizardModel.h"

#include <algorithm>

#include <QPointer>
#include <QTimer>

#include "Foundation/PerMacFolder.h"
#include "Foundation/StateFiles.h"
#include "Platform/PlatformPaths.h"
#include "Setup/UninstallerFiles.h"

using namespace Qt::StringLiterals;

int UninstallWizardModel::rawValue(Step step)
{
    return static_cast<int>(step);
}

// The cast relies on the steps being numbered from 0 without gaps: 2 gives Done, while -1 and 3
// give nothing.
std::optional<UninstallWizardModel::Step> UninstallWizardModel::stepFromRaw(int raw)
{
    if (raw < 0 || raw >= int(kAllSteps.size()))
        return std::nullopt;
    return static_cast<Step>(raw);
}

QString UninstallWizardModel::title(Step step)
{
    switch (step) {
    case Step::Choose:
        return u"What to remove"_s;
    case Step::Uninstalling:
        return u"Uninstalling"_s;
    case Step::Done:
        return u"Done"_s;
    }
    return {};
}

UninstallWizardModel::UninstallWizardModel(QObject *parent)
    : QObject(parent)
    , m_uninstaller(new Uninstaller(this))
    , m_driveFolder(perMacFolder(drivePath()))
{
    // Forwards the uninstaller's signal, so a view needs to watch this object alone.
    connect(m_uninstaller, &Uninstaller::changed, this, &UninstallWizardModel::changed);
}

UninstallWizardModel::Step UninstallWizardModel::step() const
{
    return m_step;
}

const std::vector<Uninstaller::Relocation> &UninstallWizardModel::relocations() const
{
    return m_relocations;
}

Uninstaller &UninstallWizardModel::uninstaller()
{
    return *m_uninstaller;
}

const Uninstaller &UninstallWizardModel::uninstaller() const
{
    return *m_uninstaller;
}

void UninstallWizardModel::loadRelocations()
{
    m_loaded = true;
    m_relocations = Uninstaller::findRelocations();
    m_stateFolderPresent = Uninstaller::stateFolderExists();
    const QString installed = PlatformPaths::applicationsFolder() + u"/Velmora.app"_s;
    m_appInApplications = UninstallerFiles::isPresent(installed);
    m_trashCandidate.reset();
    // The first bundle present wins, and the running one comes before the fixed names, so a copy
    // started from another folder is the one picked.
    for (const QString &candidate : { PlatformPaths::bundlePath(), installed,
             PlatformPaths::applicationsFolder() + u"/Drevalt.app"_s }) {
        if (UninstallerFiles::isPresent(candidate)) {
            m_trashCandidate = standardizedPath(candidate);
            break;
        }
    }
    Uninstaller &u = *m_uninstaller;
    // Options can only go off here. One whose target is gone is cleared, and it doesn't come back
    // by itself if a later load finds the target again.
    u.revertRelocations = u.revertRelocations && revertAvailable();
    u.removeConfigAndLogs = u.removeConfigAndLogs && configAvailable();
    u.moveAppToTrash = u.moveAppToTrash && trashAvailable();
    // Announced before the service answer is in; until then serviceLoaded() keeps its previous
    // value, and changed() goes out again with the answer.
    Q_EMIT changed();
    QPointer<UninstallWizardModel> self(this);
    Uninstaller::isServiceLoaded(this, [self](bool loaded) {
        if (!self)
            return;
        self->m_serviceLoaded = loaded;
        Q_EMIT self->changed();
    });
}

bool UninstallWizardModel::hasLoaded() const
{
    return m_loaded;
}

// True when at least one relocation has no parked original; false for an empty list.
bool UninstallWizardModel::hasRelocationWithoutBackup() const
{
    return std::any_of(m_relocations.begin(), m_relocations.end(), [](const Uninstaller::Relocation &r) {
        return !r.parkedExists;
    });
}

bool UninstallWizardModel::serviceLoaded() const
{
    return m_serviceLoaded;
}

bool UninstallWizardModel::stateFolderPresent() const
{
    return m_stateFolderPresent;
}

bool UninstallWizardModel::appInApplications() const
{
    return m_appInApplications;
}

std::optional<QString> UninstallWizardModel::trashCandidate() const
{
    return m_trashCandidate;
}

const QString &UninstallWizardModel::driveFolder() const
{
    return m_driveFolder;
}

bool UninstallWizardModel::revertAvailable() const
{
    return !m_relocations.empty();
}

bool UninstallWizardModel::configAvailable() const
{
    return m_stateFolderPresent;
}

bool UninstallWizardModel::trashAvailable() const
{
    return m_trashCandidate.has_value();
}

// Writes the uninstaller's field directly, so the change is announced here. The signal also goes
// out when the request was refused, which lets a checkbox fall back to the real value.
void UninstallWizardModel::setRevertRelocations(bool on)
{
    m_uninstaller->revertRelocations = on && revertAvailable();
    Q_EMIT changed();
}

void UninstallWizardModel::setRemoveConfigAndLogs(bool on)
{
    m_uninstaller->removeConfigAndLogs = on && configAvailable();
    Q_EMIT changed();
}

void UninstallWizardModel::setMoveAppToTrash(bool on)
{
    m_uninstaller->moveAppToTrash = on && trashAvailable();
    Q_EMIT changed();
}

void UninstallWizardModel::startUninstall()
{
    // Only the Choose page can start a run, so a second click during or after one does nothing.
    if (m_step != Step::Choose)
        return;
    setStep(Step::Uninstalling);
    QPointer<UninstallWizardModel> self(this);
    m_uninstaller->run([self](bool ok) {
        // The wizard may be gone when the run ends. On failure the step stays at Uninstalling, and
        // with the check above this model can't start another run.
        if (!self || !ok)
            return;
        // The wizard is also the timer's context, so destroying it during the pause cancels the
        // page change.
        QTimer::singleShot(kDoneDelayMs, self, [self] {
            if (self)
                self->setStep(Step::Done);
        });
    });
}

// Setting the current step again emits nothing. The new value is stored before the signals, so
// slots read the new page.
void UninstallWizardModel::setStep(Step step)
{
    if (m_step == step)
        return;
    m_step = step;
    Q_EMIT stepChanged();
    Q_EMIT changed();
}
