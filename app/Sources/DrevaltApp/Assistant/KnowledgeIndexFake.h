#pragma once

#include <atomic>

#include "Assistant/KnowledgeIndex.h"

// Stands in for the knowledge index until it is built: counts the builds asked for.
class KnowledgeIndexFake final : public KnowledgeIndex
{
public:
    void build() override;
    int builds() const;

    static KnowledgeIndexFake &instance();

private:
    std::atomic<int> m_builds { 0 };
};
