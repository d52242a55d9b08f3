#pragma once

#include <QString>

// The computer's names as the system reports them.
namespace HostNames
{

// The user-visible computer name: the pretty host name (PRETTY_HOSTNAME in
// /etc/machine-info), else the kernel's host name. Read afresh at every call.
// Test builds answer the computer-name hook first (TestHooks::computerName()).
QString computerName();

// The network host name, short form (gethostname up to the first dot); empty when the
// kernel gives none.
QString localHostName();

} // namespace HostNames
