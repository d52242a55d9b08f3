/*
 * Builds a small element tree from a request body with expat, and writes elements back as text.
 * The callbacks share one ParseState: a start tag pushes an element, text goes to the top one, and
 * an end tag moves the finished element into its parent or, for the outermost, into the root. A
 * callback that refuses the body sets a flag and stops the parser, and parseXml() turns that into
 * a 400.
 */
#include "ruzoda-core/Protocols/WebDav/DavXml.h"

#include <optional>

#include <expat.h>

namespace ruzoda::webdav
{

namespace
{

struct ParseState {
    XML_Parser parser = nullptr;
    std::vector<XmlElement> stack;
    std::optional<XmlElement> root;
    bool refused = false;
};

void splitName(const XML_Char *qualified, XmlElement &element)
{
    const std::string_view name(qualified);
    // Expat joins namespace and local name with the separator given to XML_ParserCreateNS():
    // "DAV:", 0x1f, "prop" splits into "DAV:" and "prop". A name in no namespace comes without it
    // and leaves ns empty.
    const auto sep = name.rfind('\x1f');
    if (sep == std::string_view::npos) {
        element.name = std::string(name);
        return;
    }
    element.ns = std::string(name.substr(0, sep));
    element.name = std::string(name.substr(sep + 1));
}

void XMLCALL onStart(void *data, const XML_Char *name, const XML_Char **)
{
    auto *state = static_cast<ParseState *>(data);
    // Tested before the push, so 65 open elements are accepted and the 66th is refused. This also
    // bounds the recursion of writeXml() over a parsed tree.
    if (state->stack.size() > 64) { // nesting far beyond any WebDAV body
        state->refused = true;
        XML_StopParser(state->parser, XML_FALSE);
        return;
    }
    XmlElement element;
    splitName(name, element);
    state->stack.push_back(std::move(element));
}

void XMLCALL onEnd(void *data, const XML_Char *)
{
    auto *state = static_cast<ParseState *>(data);
    // Expat may still report the end of an empty element after its start callback stopped the
    // parser, so an end need not have its own entry on the stack.
    if (state->stack.empty())
        return;
    XmlElement done = std::move(state->stack.back());
    state->stack.pop_back();
    if (state->stack.empty())
        state->root = std::move(done);
    else
        state->stack.back().children.push_back(std::move(done));
}

void XMLCALL onText(void *data, const XML_Char *text, int length)
{
    auto *state = static_cast<ParseState *>(data);
    // Expat may deliver one run of text in several pieces, so each is appended.
    if (!state->stack.empty())
        state->stack.back().text.append(text, static_cast<std::size_t>(length));
}

void XMLCALL onDoctype(void *data, const XML_Char *, const XML_Char *, const XML_Char *, int)
{
    auto *state = static_cast<ParseState *>(data);
    // Stopping at the start of the doctype comes before its entity declarations are read.
    state->refused = true;
    XML_StopParser(state->parser, XML_FALSE);
}

void XMLCALL onEntity(void *data, const XML_Char *, int, const XML_Char *, int, const XML_Char *, const XML_Char *,
    const XML_Char *, const XML_Char *)
{
    onDoctype(data, nullptr, nullptr, nullptr, 0);
}

} // namespace

const XmlElement *XmlElement::child(std::string_view davName) const
{
    // The pointer refers into children, so it is valid only while this element lives and that
    // vector is unchanged.
    for (const auto &c : children)
        if (c.ns == kDavNs && c.name == davName)
            return &c;
    return nullptr;
}

Result<XmlElement, int> parseXml(std::string_view body)
{
    // The limit also keeps the size within the int that XML_Parse() takes.
    if (body.size() > kMaxXmlBytes)
        return Result<XmlElement, int>::failure(413);
    ParseState state;
    state.parser = XML_ParserCreateNS(nullptr, '\x1f');
    if (!state.parser)
        return Result<XmlElement, int>::failure(500);
    XML_SetUserData(state.parser, &state);
    XML_SetElementHandler(state.parser, onStart, onEnd);
    XML_SetCharacterDataHandler(state.parser, onText);
    XML_SetStartDoctypeDeclHandler(state.parser, onDoctype);
    XML_SetEntityDeclHandler(state.parser, onEntity);
    // The body is passed as the final piece, so a truncated document is an error and not a wait
    // for more.
    const auto status = XML_Parse(state.parser, body.data(), static_cast<int>(body.size()), XML_TRUE);
    // Freed before the result is examined, so every return below is covered; the tree belongs to
    // state, not to the parser.
    XML_ParserFree(state.parser);
    if (status != XML_STATUS_OK || state.refused || !state.root)
        return Result<XmlElement, int>::failure(400);
    return std::move(*state.root);
}

std::string escapeXml(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Text that is already escaped is escaped again: "&lt;" becomes "&amp;lt;". Pass raw text
        // only.
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string writeXml(const XmlElement &element)
{
    std::string out = "<" + element.name;
    // A namespace is written as a default declaration on the element itself, so no prefix is
    // needed: "href" in "DAV:" becomes <href xmlns="DAV:">.
    if (!element.ns.empty())
        out += " xmlns=\"" + escapeXml(element.ns) + "\"";
    out += ">" + escapeXml(element.text);
    for (const auto &c : element.children)
        out += writeXml(c);
    return out + "</" + element.name + ">";
}

} // namespace ruzoda::webdav
