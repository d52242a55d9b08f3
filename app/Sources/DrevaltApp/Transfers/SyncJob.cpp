/*
 * Maps transfer modes to their raw texts and back through one table; matching is exact, so "Copy"
 * is not found, and a miss gives nullopt or a null string.
 */
#include "Transfers/SyncJob.h"

using namespace Qt::StringLiterals;

namespace
{

struct ModeName {
    JobMode mode;
    const char16_t *raw;
};

constexpr ModeName kModes[] = {
    { JobMode::Copy, u"copy" },
    { JobMode::Move, u"move" },
    { JobMode::SyncOneWay, u"sync_one_way" },
    { JobMode::Bisync, u"bisync" },
};

} // namespace

QString rawValue(JobMode mode)
{
    for (const ModeName &name : kModes) {
        if (name.mode == mode)
            return QString::fromUtf16(name.raw);
    }
    return {};
}

std::optional<JobMode> jobModeFromRaw(const QString &raw)
{
    for (const ModeName &name : kModes) {
        if (raw == QStringView(name.raw))
            return name.mode;
    }
    return std::nullopt;
}
