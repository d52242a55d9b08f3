#pragma once

#include <QString>

// Shared by the mover's tests that interrupt a copy.
namespace MoverTestTrees
{

// `count` files of 1 MiB each with content that does not compress; false on a write error.
bool writeLargeTree(const QString &root, int count);
// Folders, a file with an extended attribute and a second hard link to it, a relative link,
// a hidden and an empty file, and one of 3 MiB; false on a failed call.
bool writeVariedTree(const QString &root);
// rsync processes of this machine whose command line names `needle`.
int rsyncProcessesNaming(const QString &needle);
// The mover's shared state as a test starts from it: an empty log, no restore-point batch,
// no drive transfer, a cap of 5 and the manifest store made; false when rsync's probe does
// not answer.
bool resetMoverState();

} // namespace MoverTestTrees
