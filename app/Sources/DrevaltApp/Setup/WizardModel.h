#pragma once

#include <array>
#include <optional>

#include <QObject>
#include <QString>

#include "Drives/Drive.h"

class Installer;

// The setup wizard's state: the page shown, the drive chosen, the skip flag, the last drive
// preparation's outcome, the two busy flags and the wizard's own installer. One per wizard
// window; nothing of it is saved. Main thread only. changed() fires after every change of the
// model, and of its installer's phase, log or progress, so a view observing the model alone
// re-reads the Continue rule whenever the installer moves.
class WizardModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WizardModel)

public:
    enum class Step {
        Welcome = 0,
        Drive = 1,
        Install = 2,
        Done = 3,
    };
    static constexpr std::array<Step, 4> kAllSteps { Step::Welcome, Step::Drive, Step::Install, Step::Done };
    // 0 to 3; nothing for any other value.
    static std::optional<Step> stepFromRawValue(int rawValue);
    static int rawValue(Step step);
    // "Welcome", "External Drive", "Install", "All Set".
    static QString headerName(Step step);

    struct PrepResult {
        bool success = false;
        QString message;
        friend bool operator==(const PrepResult &, const PrepResult &) = default;
    };

    explicit WizardModel(QObject *parent = nullptr);

    Step step() const;
    const std::optional<Drive> &selectedDrive() const;
    bool skipDrive() const;
    const std::optional<PrepResult> &prepResult() const;
    bool preparing() const;
    bool installing() const;
    Installer &installer() const;

    void setSelectedDrive(const std::optional<Drive> &drive);
    void setSkipDrive(bool skip);
    void setPrepResult(const std::optional<PrepResult> &result);
    void setPreparing(bool preparing);
    void setInstalling(bool installing);

    // One page on, from Welcome, the drive page or Install; nothing on All Set.
    void advance();
    // One page back, from the drive page, Install or All Set; nothing on Welcome.
    void back();
    // Whether Continue may be pressed on `from`: the drive page needs the skip box or a
    // successfully prepared drive, Install a finished installation; the others always may.
    bool canContinue(Step from) const;

    // Test builds only: shows `step` without the pages before it.
    void jumpToStepForTesting(Step step)
    {
        setStep(step);
    }

Q_SIGNALS:
    void changed();
    void stepChanged();

private:
    void setStep(Step step);

    Step m_step = Step::Welcome;
    std::optional<Drive> m_selectedDrive;
    bool m_skipDrive = false;
    std::optional<PrepResult> m_prepResult;
    bool m_preparing = false;
    bool m_installing = false;
    Installer *m_installer = nullptr;
};
