#pragma once

#include <QString>

#include "Service/ServiceStatus.h"

// The result of one background read of the status file: the record (already corrected
// by the application's own measurements), or why it could not be had.
struct StatusRefreshOutcome {
    enum class Kind {
        Loaded,
        Failed,
    };

    Kind kind = Kind::Failed;
    ServiceStatus status;
    // Failed: a one-line description of the read or decode error.
    QString message;
    // Failed: the file does not exist.
    bool isMissing = false;

    static StatusRefreshOutcome loaded(ServiceStatus status)
    {
        return { Kind::Loaded, std::move(status), {}, false };
    }
    static StatusRefreshOutcome failed(QString message, bool isMissing)
    {
        return { Kind::Failed, {}, std::move(message), isMissing };
    }
};
