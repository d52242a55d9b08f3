#pragma once

#include <optional>

#include <QString>

#include "Relocation/MoveManifest.h"

// A manifest read back from disk is trusted only when its paths are those a move made
// itself: an absolute source, a copy named as the source inside its destination folder,
// that folder inside this computer's folder on the drive and a source in the home folder or
// one a move through the application chose (or, for a move back, a source there, a copy in
// the home folder, a merge without links), neither of them the application's own folders,
// and both trees ones the removal guard allows.
// Why it is refused, or nothing when it is accepted. Reads the status file only.
std::optional<QString> manifestRefusal(const MoveManifest &manifest);
