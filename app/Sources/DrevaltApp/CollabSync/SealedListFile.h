#pragma once

#include <nlohmann/json.hpp>

#include <QList>
#include <QString>

// The sealed collaborative-sync lists (pairs, inbound requests): one JSON list sealed with the
// user-config key, read element by element so a damaged record costs only itself, and an
// unreadable file kept aside once before the first write replaces it.
namespace SealedListFile
{

// The list's elements, in file order; none when no file is there. `unreadable` is set when the
// file is there but is no regular file, does not open, or does not hold a JSON list.
QList<nlohmann::json> load(const QString &path, bool &unreadable);

// Seals `list` into `path` (0600, its folder 0700). With `keepUnreadable` set, the old file is
// first kept as "<name>.unreadable-<UTC stamp>" and the flag cleared; when that fails nothing
// is written over it. Failures are not reported.
void save(const QString &path, const nlohmann::ordered_json &list, bool &keepUnreadable);

} // namespace SealedListFile
