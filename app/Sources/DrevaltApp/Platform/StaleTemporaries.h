#pragma once

#include <QString>

// Removes from the folder the temporary files an AtomicFile write left when its process died
// before the rename (names of the form .<name>.tmp.<pid>.<random>, regular files only); one
// whose process still runs may be a write under way and stays. The count removed.
int removeStaleTemporaries(const QString &folder);
