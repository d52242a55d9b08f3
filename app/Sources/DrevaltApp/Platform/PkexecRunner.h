#pragma once

#include <QString>

#include "Platform/PrivilegedRunner.h"

// `pkexec /bin/sh -c <line>`: polkit asks for the administrator's password. pkexec exits 126
// when its dialog was dismissed and 127 when authorisation failed or was refused.
class PkexecRunner final : public PrivilegedRunner
{
public:
    explicit PkexecRunner(const QString &pkexecPath);
    PrivilegedRun run(const QString &shellLine) override;

    // Whether the polkit service answers (or can be started) on the system bus.
    static bool polkitReachable();

private:
    QString m_pkexecPath;
};
