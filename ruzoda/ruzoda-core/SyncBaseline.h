#pragma once

#include <map>
#include <optional>
#include <string>

namespace ruzoda
{

// The content each pair's two sides last agreed on, per relative path (SHA-256, lowercase hex). Kept
// across restarts in sync-baselines.json so that edits made on both sides while a daemon was down are
// still seen as conflicts. Not locked itself: the node guards it with its mutex.
class SyncBaselines
{
public:
    static constexpr const char *kFileName = "sync-baselines.json";

    std::optional<std::string> get(const std::string &pairId, const std::string &rel) const;
    // An empty digest is never stored.
    void set(const std::string &pairId, const std::string &rel, const std::string &digest);
    void remove(const std::string &pairId, const std::string &rel);
    void removePair(const std::string &pairId);
    // Changed since the last takeDirty().
    bool dirty() const
    {
        return m_dirty;
    }
    void markDirty()
    {
        m_dirty = true;
    }
    bool takeDirty()
    {
        const bool was = m_dirty;
        m_dirty = false;
        return was;
    }

    // {"<pairId>":{"<rel>":"<digest>",…},…}
    std::string encode() const;
    // None when the text is not such a map; entries of the wrong form are skipped.
    static std::optional<SyncBaselines> decode(const std::string &text);

private:
    std::map<std::string, std::map<std::string, std::string>> m_pairs;
    bool m_dirty = false;
};

} // namespace ruzoda
