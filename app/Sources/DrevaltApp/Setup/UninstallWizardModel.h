#pragma once

#include <array>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

#include "Setup/Uninstaller.h"

// The uninstall wizard's state: its page, the relocations listed when it was shown, what the
// summary says, and the uninstaller it owns (whose every change it announces as its own).
// An option that is not available is turned off, so a disabled box never acts. Main thread.
class UninstallWizardModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UninstallWizardModel)

public:
    enum class Step { Choose = 0, Uninstalling = 1, Done = 2 };
    static constexpr std::array<Step, 3> kAllSteps { Step::Choose, Step::Uninstalling, Step::Done };
    static int rawValue(Step step);
    static std::optional<Step> stepFromRaw(int raw);
    static QString title(Step step);

    // How long the last lines stay on screen before the Done page.
    static constexpr int kDoneDelayMs = 600;

    explicit UninstallWizardModel(QObject *parent = nullptr);

    Step step() const;
    const std::vector<Uninstaller::Relocation> &relocations() const;
    Uninstaller &uninstaller();
    const Uninstaller &uninstaller() const;

    // Lists the relocations and reads the summary afresh; unavailable options go off.
    void loadRelocations();
    // Whether loadRelocations() has run.
    bool hasLoaded() const;
    bool hasRelocationWithoutBackup() const;

    bool serviceLoaded() const;
    bool stateFolderPresent() const;
    // Whether /Applications/Velmora.app is there, for the summary.
    bool appInApplications() const;
    // The first bundle the Trash step would move, when there is one.
    std::optional<QString> trashCandidate() const;
    // This computer's folder on the configured drive, read when the wizard opened.
    const QString &driveFolder() const;

    bool revertAvailable() const;
    bool configAvailable() const;
    bool trashAvailable() const;
    // Sets an option; an unavailable one stays off.
    void setRevertRelocations(bool on);
    void setRemoveConfigAndLogs(bool on);
    void setMoveAppToTrash(bool on);

    // "Uninstall…": the Uninstalling page at once, the run, then the Done page after a short
    // pause unless the run failed (its page stays, with its message and Close).
    void startUninstall();

Q_SIGNALS:
    void changed();
    void stepChanged();

private:
    void setStep(Step step);

    Step m_step = Step::Choose;
    bool m_loaded = false;
    std::vector<Uninstaller::Relocation> m_relocations;
    Uninstaller *m_uninstaller = nullptr;
    bool m_serviceLoaded = false;
    bool m_stateFolderPresent = false;
    bool m_appInApplications = false;
    std::optional<QString> m_trashCandidate;
    QString m_driveFolder;
};
