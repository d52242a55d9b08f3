/*
 * Makes the shared knowledge index a process-wide fake whose build does no indexing and only
 * raises an atomic counter.
 */
#include "Assistant/KnowledgeIndexFake.h"

KnowledgeIndex &KnowledgeIndex::shared()
{
    return KnowledgeIndexFake::instance();
}

KnowledgeIndexFake &KnowledgeIndexFake::instance()
{
    static KnowledgeIndexFake index;
    return index;
}

void KnowledgeIndexFake::build()
{
    m_builds.fetch_add(1);
}

int KnowledgeIndexFake::builds() const
{
    return m_builds.load();
}
