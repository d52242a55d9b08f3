#pragma once

// The assistant's knowledge: passages of the manual with their sentence vectors, built once.
class KnowledgeIndex
{
public:
    virtual ~KnowledgeIndex() = default;
    // Builds the vectors on the first call; later calls return at once. Any thread.
    virtual void build() = 0;

    // The process's one index.
    static KnowledgeIndex &shared();
};
