#pragma once

#include <QString>

// Why an installation stopped.
enum class InstallerError {
    LaunchctlLoadFailed, // detail: the combined output of `launchctl load`
    Other, // detail: the message itself
    BundleMissingScripts,
    FileSystem, // detail: the system's description of the failure
};

struct InstallerFailure {
    InstallerError error = InstallerError::Other;
    QString detail;
};

// The user's sentence for a failure: the text of a failed(message:) phase.
QString message(const InstallerFailure &failure);
