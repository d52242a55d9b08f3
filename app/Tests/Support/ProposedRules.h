#pragma once

#include <QList>

class GeneratedRulesStore;

// Leaves the store holding only proposed rules of these sizes, one per size, as a discovery
// run would have merged them; observers are told.
void setProposedRules(GeneratedRulesStore &store, const QList<qint64> &bytes);
