/*
 * Holds the wizard's state and announces each change, while the views decide when to move. Setters
 * store a value and emit changed() even if it is the same as before; they do not touch one
 * another's fields. advance() and back() work out the neighbouring step and go through setStep(),
 * and neither asks canContinue(), so the caller must do that first.
 */
#include "Setup/WizardModel.h"

#include "Service/Installer.h"

using namespace Qt::StringLiterals;

// Searches the known steps rather than casting, so -1 or 4 gives nothing instead of an invalid
// Step.
std::optional<WizardModel::Step> WizardModel::stepFromRawValue(int rawValue)
{
    for (Step step : kAllSteps) {
        if (WizardModel::rawValue(step) == rawValue)
            return step;
    }
    return std::nullopt;
}

int WizardModel::rawValue(Step step)
{
    return static_cast<int>(step);
}

QString WizardModel::headerName(Step step)
{
    switch (step) {
    case Step::Welcome:
        return u"Welcome"_s;
    case Step::Drive:
        return u"External Drive"_s;
    case Step::Install:
        return u"Install"_s;
    case Step::Done:
        return u"All Set"_s;
    }
    return {};
}

WizardModel::WizardModel(QObject *parent)
    : QObject(parent)
    , m_installer(new Installer(this))
{
    // The installer is a child, so these connections end with the model.
    connect(m_installer, &Installer::phaseChanged, this, &WizardModel::changed);
    connect(m_installer, &Installer::logChanged, this, &WizardModel::changed);
    connect(m_installer, &Installer::fractionCompleteChanged, this, &WizardModel::changed);
}

WizardModel::Step WizardModel::step() const
{
    return m_step;
}

const std::optional<Drive> &WizardModel::selectedDrive() const
{
    return m_selectedDrive;
}

bool WizardModel::skipDrive() const
{
    return m_skipDrive;
}

const std::optional<WizardModel::PrepResult> &WizardModel::prepResult() const
{
    return m_prepResult;
}

bool WizardModel::preparing() const
{
    return m_preparing;
}

bool WizardModel::installing() const
{
    return m_installing;
}

// A const model still hands out an installer that can be changed. It is never null: the
// constructor makes it.
Installer &WizardModel::installer() const
{
    return *m_installer;
}

void WizardModel::setSelectedDrive(const std::optional<Drive> &drive)
{
    m_selectedDrive = drive;
    Q_EMIT changed();
}

void WizardModel::setSkipDrive(bool skip)
{
    m_skipDrive = skip;
    Q_EMIT changed();
}

void WizardModel::setPrepResult(const std::optional<PrepResult> &result)
{
    m_prepResult = result;
    Q_EMIT changed();
}

void WizardModel::setPreparing(bool preparing)
{
    m_preparing = preparing;
    Q_EMIT changed();
}

void WizardModel::setInstalling(bool installing)
{
    m_installing = installing;
    Q_EMIT changed();
}

void WizardModel::advance()
{
    // The check keeps the dereference valid: Install (2) leads to 3, but Done would ask for 4 and
    // get an empty optional. back() guards Welcome against -1 likewise.
    if (m_step != Step::Done)
        setStep(*stepFromRawValue(rawValue(m_step) + 1));
}

void WizardModel::back()
{
    if (m_step != Step::Welcome)
        setStep(*stepFromRawValue(rawValue(m_step) - 1));
}

bool WizardModel::canContinue(Step from) const
{
    switch (from) {
    case Step::Drive:
        // Skipping wins even with no drive chosen. Otherwise a drive and a successful result must
        // both be present; a missing result counts as not ready.
        return m_skipDrive || (m_selectedDrive && m_prepResult && m_prepResult->success);
    case Step::Install:
        // Asks the installer's own phase, not the installing flag.
        return m_installer->phase().kind() == Installer::Phase::Kind::Done;
    case Step::Welcome:
    case Step::Done:
        return true;
    }
    return false;
}

void WizardModel::setStep(Step step)
{
    // Stored before the signals, so directly connected slots read the new step. stepChanged() goes
    // first, letting a view swap its page before changed() refreshes it.
    m_step = step;
    Q_EMIT stepChanged();
    Q_EMIT changed();
}
