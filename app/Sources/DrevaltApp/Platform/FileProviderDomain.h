#pragma once

#include <functional>
#include <optional>

#include <QString>

// File-provider domains served as FUSE mounts: adding a domain starts the bundle's
// VelmoraFileProvider program, in a session of its own, on ~/Library/CloudStorage/<display name>;
// removing it unmounts that folder and ends the program. Each added domain is recorded by its
// identifier under the runtime folder, so a later process can remove what an earlier one added,
// and a domain is only ever removed by the identifier that added it.
//
// The calls return at once; the work runs on a thread of its own, which also runs the
// completion. Operations run one after the other in the order they were asked for.
namespace FileProviderDomain {

inline constexpr const char16_t *kErrorDomain = u"FileProviderDomain";
// Codes besides the program's exit status (or 128 + the signal that ended it).
inline constexpr int kNotRegistered = -1001;
inline constexpr int kTimedOut = -1002;
inline constexpr int kCannotStart = -1003;
inline constexpr int kMountPointBusy = -1004;

struct Error {
    QString domain;
    int code = 0;
    QString description;
};

using Completion = std::function<void(const std::optional<Error> &)>;

// How long an added domain may take to show its mount before the addition fails.
inline constexpr int kMountLimitSeconds = 30;

void add(const QString &identifier, const QString &displayName, Completion completion);
void remove(const QString &identifier, Completion completion);

// ~/Library/CloudStorage/<display name>.
QString mountPoint(const QString &displayName);
// The extension's program inside the bundle's plug-ins folder.
QString programPath();
// <runtime folder>/file-provider: the records, and each program's output.
QString recordsFolder();

} // namespace FileProviderDomain
