#pragma once

#include <QString>

#include "Platform/PrivilegedRunner.h"

// `sudo -A -- /bin/sh -c <line>` with our own password prompt as SUDO_ASKPASS, for sessions
// where no polkit agent can ask. The prompt leaves a mark (a file named by
// VELMORA_ASKPASS_CANCELLED) when the user cancels, which sudo itself does not tell apart.
class SudoAskpassRunner final : public PrivilegedRunner
{
public:
    static constexpr const char *kCancelledVariable = "VELMORA_ASKPASS_CANCELLED";

    SudoAskpassRunner(const QString &sudoPath, const QString &askpassPath);
    PrivilegedRun run(const QString &shellLine) override;

private:
    QString m_sudoPath;
    QString m_askpassPath;
};
