/*
 * Builds a bare prompt, a version line above three buttons, and wires each button to one action
 * supplied by the caller. It reads only the minimum version from the manifest and does no update
 * or check itself. The press methods click the real buttons, so they take the same path as a user.
 */
#include "Updates/Views/UpdateRequiredPromptViewFake.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

UpdateRequiredPromptViewFake::UpdateRequiredPromptViewFake(
    const ManifestV2 &manifest, const QString &currentVersion, Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_currentVersion(currentVersion)
    , m_updated(new QPushButton(u"Update"_s, this))
    , m_recheck(new QPushButton(u"Check Again"_s, this))
    , m_quit(new QPushButton(u"Quit"_s, this))
{
    auto *layout = new QVBoxLayout(this);
    // A manifest without a minimum version shows as "(minimum )".
    layout->addWidget(new QLabel(u"Velmora %1 is no longer supported (minimum %2)."_s.arg(
                                     currentVersion, manifest.minSupportedAppVersion.value_or(QString())),
        this));
    layout->addStretch();
    layout->addWidget(m_updated);
    layout->addWidget(m_recheck);
    layout->addWidget(m_quit);
    // Calling an empty std::function throws, so the wrapper turns a button whose action was left
    // unset into one that does nothing.
    const auto call = [](std::function<void()> action) {
        return [action = std::move(action)] {
            if (action)
                action();
        };
    };
    connect(m_updated, &QPushButton::clicked, this, call(std::move(actions.updateSucceeded)));
    connect(m_recheck, &QPushButton::clicked, this, call(std::move(actions.recheckFoundCurrent)));
    connect(m_quit, &QPushButton::clicked, this, call(std::move(actions.quit)));
}

QString UpdateRequiredPromptViewFake::currentVersion() const
{
    return m_currentVersion;
}

void UpdateRequiredPromptViewFake::pressUpdateSucceeded()
{
    m_updated->click();
}

void UpdateRequiredPromptViewFake::pressRecheckFoundCurrent()
{
    m_recheck->click();
}

void UpdateRequiredPromptViewFake::pressQuit()
{
    m_quit->click();
}
