#pragma once

#include <optional>

#include <QString>

#include "AppCatalogue/AppMoveManifest.h"

// A drive copy is known by its identity, the device and inode of its top folder and the time
// that folder was made (an inode number freed by a removed copy is soon given to the next one),
// never by its path's spelling: two users of one computer, or two records, may name the same
// place, and only the record that made the folder there owns what stands there.
struct AppCopyIdentity {
    qint64 device = 0;
    qint64 inode = 0;
    // Nanoseconds since the epoch; 0 where the file system keeps no such time.
    qint64 birth = 0;

    friend bool operator==(const AppCopyIdentity &, const AppCopyIdentity &) = default;
};

// The folder at the path, read without following a final link; none for a link, no folder or
// an item that can't be read.
std::optional<AppCopyIdentity> appCopyIdentity(const QString &path);
// The same for `name` inside the open folder `folder`.
std::optional<AppCopyIdentity> appCopyIdentityAt(int folder, const QString &name);

// The identity the record took when its move made the copy; none for a record made before
// identities were recorded, or one that never made a copy.
std::optional<AppCopyIdentity> recordedCopyIdentity(const AppMoveManifest &record);
void recordCopyIdentity(AppMoveManifest &record, const AppCopyIdentity &identity);

// The folder at `path` (the record's nvmePath unless told) is the very copy the record made: its
// identity is the one taken and no mark of another record is on it. An identity that can't be
// read, or that the record never took, is no match.
bool isRecordsOwnCopy(const AppMoveManifest &record, const QString &path);
bool isRecordsOwnCopy(const AppMoveManifest &record);

// The mark a move leaves on its copy's top folder: the record's identifier as upper-case text.
inline constexpr const char *kAppCopyMarkAttribute = "com.velmora.relocated";

// Why the item at the record's nvmePath is not the record's to take (move back, archive,
// remove), or none. It is another's when it is not the folder the record's move made (where the
// record took an identity), when its mark names another record (another user's move, whose
// records this user can't read, leaves its mark too), or when another record of `records`
// (read from disk just now) names the same folder, one inside it or one holding it, by its path
// or its identity. Cancelled and failed records stand for no copy but the one they made.
std::optional<QString> copyOwnedElsewhere(const AppMoveManifest &record, const std::vector<AppMoveManifest> &records);
