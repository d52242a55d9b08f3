#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

// The Trash, as the freedesktop Trash specification keeps it: a trash folder holds files/ with
// the items and info/ with one "<name>.trashinfo" per item saying where it came from and when.
// The home's is $XDG_DATA_HOME/Trash; another volume's is "<top>/.Trash-<uid>" (or its shared
// "<top>/.Trash/<uid>"), which file managers and `gio trash` read alike.
namespace Trash
{

// $XDG_DATA_HOME/Trash (~/.local/share/Trash when unset).
QString homeTrashFolder();

// Moves the item (not following a link at it) into the Trash of its volume; the item's new
// path, or none when it could not be moved. A path whose names are not all UTF-8 is taken as
// decodeNativeName gives it (Platform/NativeNames.h): the item with exactly those bytes goes, listed
// under its name as shown, and its trash info keeps the exact path to put it back.
std::optional<QString> moveToTrash(const QString &path);

// A name under which an item called `fileName` can go into `trashFolder`: nothing of that name
// in files/ and no "<name>.trashinfo" in info/. The name itself when free, else "<stem> 2<ext>",
// "<stem> 3<ext>", ... (the extension kept for what a file manager shows). Makes files/ and
// info/ (0700) when missing, so a move run by someone else can land there. Empty when
// `fileName` is no single name or the folders cannot be made.
QString freeTrashName(const QString &trashFolder, const QString &fileName);

// Writes info/<trashName>.trashinfo for an item now at files/<trashName> that came from
// `originalPath`, as the calling user, 0600, never over an existing one. For items moved by an
// administrator command, which leaves the info to the user.
bool writeTrashInfo(
    const QString &trashFolder, const QString &trashName, const QString &originalPath, const QDateTime &deletedAt);

} // namespace Trash
