#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Platform/Result.h"

namespace ruzoda::webdav
{

// A parsed XML element with its namespace resolved; enough of a tree for the WebDAV request bodies.
struct XmlElement {
    std::string ns;
    std::string name;
    std::vector<XmlElement> children;
    std::string text;
    // The first child of that name in the DAV: namespace.
    const XmlElement *child(std::string_view davName) const;
};

inline constexpr std::string_view kDavNs = "DAV:";
// Request bodies above this are refused (413) before they are parsed.
inline constexpr std::size_t kMaxXmlBytes = 1024 * 1024;

// The body's root element; an HTTP status on failure: 400 for XML that is not well-formed, uses an
// undeclared namespace prefix or carries a document type declaration (no entities are ever expanded).
Result<XmlElement, int> parseXml(std::string_view body);
// The element written back as XML text (used to echo a lock's owner).
std::string writeXml(const XmlElement &element);
std::string escapeXml(std::string_view text);

} // namespace ruzoda::webdav
