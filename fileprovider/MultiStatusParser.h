#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Entry.h"

// Turns the body of a WebDAV 207 reply to PROPFIND into entries, on expat with namespaces (local
// names compared in lower case, the namespace never looked at). One instance per body. A body
// that is not well-formed stops the parse at the first error; the entries finished before it
// are kept. Entity declarations are never expanded and no external entity is ever loaded.
class MultiStatusParser final
{
public:
    MultiStatusParser() = default;
    MultiStatusParser(const MultiStatusParser &) = delete;
    MultiStatusParser &operator=(const MultiStatusParser &) = delete;

    // Parses the whole body; true when it was well-formed. Either way entries() holds what was
    // finished.
    bool parse(std::string_view body);
    const std::vector<Entry> &entries() const
    {
        return m_entries;
    }
    std::vector<Entry> takeEntries()
    {
        return std::move(m_entries);
    }

    void elementStarted(std::string_view localName);
    void elementEnded(std::string_view localName);
    void characters(std::string_view text);
    void cdataSection(bool inside)
    {
        m_inCdata = inside;
    }

private:
    void finishResponse();

    std::vector<Entry> m_entries;
    std::string m_curHref;
    bool m_curIsDir = false;
    std::int64_t m_curLen = 0;
    std::string m_curEtag;
    std::optional<Timestamp> m_curModified;
    std::string m_text;
    bool m_inResponse = false;
    bool m_inCdata = false;
};
