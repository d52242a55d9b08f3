#pragma once

#include <QFuture>
#include <QString>

// When the Apps window offers to switch Spotlight off on the drive before an app move: the
// bundle holds many small files (the copy Spotlight slows down most, as each file written is
// scanned), the drive's indexing is on, and "Move anyway" has not been chosen for that drive
// in this run of the application.
namespace SpotlightOffer
{

inline constexpr int kFileThreshold = 2000;

// Whether the folder holds at least `threshold` entries that are not folders, counted down to
// that many without following links. Blocks.
bool holdsAtLeast(const QString &folder, int threshold);

// Whether the move of `bundle` to the drive mounted at `volume` gets the offer. The counting
// and the mdutil question run on a pool of one thread, so answers come in the order asked.
// Call on the main thread.
QFuture<bool> shouldOffer(const QString &bundle, const QString &volume);

// "Move anyway" for the drive: no more offers for it until the application quits. Main thread.
void rememberMoveAnyway(const QString &volume);

} // namespace SpotlightOffer
