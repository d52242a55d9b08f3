#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "p2p/Core/Error.h"
#include "ruzoda-core/SyncCtl.h"

namespace ruzoda
{

// What folder sync decides on its own, apart from the wire: which names travel, what a folder holds,
// whether a file is pushed, whether a received file is a conflict, and the file work around it.

// One shell pattern against one path element: `*` any run, `?` one character, `[...]` a class (`^` or
// `!` first negates, `a-z` ranges), `\` escapes. A malformed pattern (an unclosed class, a trailing
// `\`, a bad range) matches nothing.
bool matchElement(std::string_view pattern, std::string_view name);

// Left out of a manifest: any element hidden (".name"), any conflict copy (`*.conflict-*`), any temporary
// of a received push, any element matching one of the patterns. Patterns are matched one element at a time, so "a/b" matches nothing.
bool isHiddenOrExcluded(const std::string &rel, const std::vector<std::string> &patterns);

struct LocalManifest {
    // Regular files in lexical order, each folder's names sorted.
    std::vector<SyncManifestEntry> entries;
    // The folder itself could not be opened and read ("" when it could).
    std::string rootError;
    // Some entry beneath it could not be read, so the list may lack files that exist.
    bool incomplete = false;
    // Temporaries of received pushes met on the way (never listed).
    std::vector<std::string> temporaries;
};
// Why the folder can't be opened and listed; "" when it can.
std::string readableFolderError(const std::string &root);
// Walks the folder without following links; hidden and excluded names (folders with all they hold)
// are left out, as are links, devices, pipes and sockets, and so are empty folders.
LocalManifest buildManifest(const std::string &root, const std::vector<std::string> &patterns);

// Whether a sweep pushes a local file, given the remote entry (none: missing there), whether the two
// clocks are trusted and the skew (remote clock minus local clock, seconds).
bool shouldPush(const SyncManifestEntry &local, const SyncManifestEntry *remote, bool clocksTrusted, std::int64_t skew);
// Where shouldPush reads a file as the same only because its size is equal and its times are within 2
// seconds: two edits of the same length made a moment apart look alike there, so the content decides.
bool sameOnlyBySizeAndTime(
    const SyncManifestEntry &local, const SyncManifestEntry *remote, bool clocksTrusted, std::int64_t skew);

// Whether a pushed file is a conflict with the (older) local copy of a two-way pair.
bool isConflict(const std::optional<std::string> &baseline,
    const std::string &localDigest,
    const std::string &incomingDigest,
    std::int64_t localMtime,
    std::int64_t incomingMtime);

// "<stem>.conflict-<host>-<YYYYMMDD-HHMMSS><ext>" beside the file, the time in local time; the host
// without any ".local", "thismac" when empty.
std::string conflictCopyName(const std::string &path, const std::string &host, std::time_t now);
// The system's host name as conflict copies carry it.
std::string conflictHost();

// SHA-256 of the whole file as 64 lowercase hexadecimal characters, read as a stream.
p2p::P2pResult<std::string> hashFd(int fd);
// The file `name` in the folder `dirFd`, not followed when it is a link.
p2p::P2pResult<std::string> hashFileAt(int dirFd, const std::string &name);

// Copies the regular file `from` to the new name `to` (both in `dirFd`, neither followed), with the
// source's modification time; a copy that fails is removed.
p2p::P2pResult<void> copyFilePreservingAt(int dirFd, const std::string &from, const std::string &to);

} // namespace ruzoda
