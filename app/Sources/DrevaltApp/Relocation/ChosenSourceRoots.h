#pragma once

#include <QString>

// Folders outside the home folder that the user moved through the application. A move record
// found on disk may name such a source only when the application itself accepted a move of it
// (or of a folder around it) before: a planted record cannot add a root, since only enqueue
// writes this list. Small and read afresh; main thread or background alike.
namespace ChosenSourceRoots
{

inline constexpr int kMaximumRoots = 500;
inline constexpr qint64 kMaximumFileBytes = 1 << 20;

// <home>/.velmora/state/folder-move-roots.json, a JSON array of standardised paths.
QString fileLocation();
// Adds the standardised source (oldest roots go past the cap); false when it could not be saved.
bool record(const QString &source);
// The standardised path is a recorded root or lies below one.
bool covers(const QString &standardized);

} // namespace ChosenSourceRoots
