#pragma once

#include <QStringList>

// junk reindex | search | penwick: the search index and the note service, headless.
int junkReindex(const QStringList &arguments);
int junkSearch(const QStringList &arguments);
int junkPenwick(const QStringList &arguments);
