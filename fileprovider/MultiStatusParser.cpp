/*
 * Collects one entry per response element while expat walks the body. The static callbacks recover
 * the parser from the user data pointer and forward to its methods: elementStarted resets state,
 * characters gathers text, and elementEnded stores the finished text in the m_cur fields. The end
 * of a response hands those fields to finishResponse, which builds the Entry. The helpers above
 * parse trims white space and reads lengths without depending on the locale.
 */
#include "MultiStatusParser.h"

#include <array>
#include <charconv>
#include <limits>

#include "HttpDate.h"
#include "ServerPath.h"

#include <expat.h>

namespace
{

// expat joins namespace and local name with this; no local name can hold a blank.
constexpr char kNamespaceSeparator = ' ';

std::string lowerLocalName(const XML_Char *name)
{
    // expat reports "DAV: getetag" for a name in a namespace; cutting after the last blank leaves
    // "getetag". A name without a namespace has no blank and is kept whole.
    std::string_view full(name);
    if (const auto at = full.rfind(kNamespaceSeparator); at != std::string_view::npos)
        full.remove_prefix(at + 1);
    std::string lower(full);
    for (char &c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return lower;
}

// The length of the white space or line break (Unicode's) that starts at text[at], or 0.
std::size_t spaceAt(std::string_view text, std::size_t at)
{
    // The caller must pass an at inside the text; trimmed makes sure of it by testing for empty
    // first.
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D))
        return 1;
    // Every wider space starts with one of these bytes.
    if (c != 0xC2 && c != 0xE1 && c != 0xE2 && c != 0xE3)
        return 0;
    const std::string_view rest = text.substr(at);
    static constexpr std::array<std::string_view, 18> kWide = { "\u0085",
        "\u00A0",
        "\u1680",
        "\u2000",
        "\u2001",
        "\u2002",
        "\u2003",
        "\u2004",
        "\u2005",
        "\u2006",
        "\u2007",
        "\u2008",
        "\u2009",
        "\u200A",
        "\u2028",
        "\u2029",
        "\u202F",
        "\u205F" };
    for (const auto space : kWide) {
        if (rest.starts_with(space))
            return space.size();
    }
    return rest.starts_with("\u3000") ? 3 : 0;
}

// The result is a view into the argument, so it lasts only as long as that text stays unchanged.
std::string_view trimmed(std::string_view text)
{
    for (std::size_t n; !text.empty() && (n = spaceAt(text, 0)) != 0;)
        text.remove_prefix(n);
    // Walk back to the start of the last character, then test it.
    while (!text.empty()) {
        // For the bytes 61 C2 A0, start moves from 2 back to 1, where spaceAt finds a two-byte
        // space; 1 + 2 equals the size, so it is removed.
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        const std::size_t n = spaceAt(text, start);
        // The sum also guards against stray bytes: in a blank followed by a lone 0x80, the walk
        // stops at the blank, but 0 + 1 is not 2, so nothing is cut.
        if (n == 0 || start + n != text.size())
            break;
        text.remove_suffix(n);
    }
    return text;
}

// A signed decimal 64-bit integer: one optional sign, then digits and nothing else; else 0.
std::int64_t contentLength(std::string_view value)
{
    bool negative = false;
    if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
        negative = value.front() == '-';
        value.remove_prefix(1);
    }
    if (value.empty() || value.front() < '0' || value.front() > '9')
        return 0;
    // Parsed as unsigned so the most negative value fits too.
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), magnitude);
    // Overflow sets error, and trailing text as in "12x" leaves end short of the last byte; both
    // give 0.
    if (error != std::errc() || end != value.data() + value.size())
        return 0;
    constexpr auto kMax = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    if (!negative)
        return magnitude <= kMax ? std::int64_t(magnitude) : 0;
    if (magnitude > kMax + 1)
        return 0;
    // The magnitude kMax + 1 does not fit a positive int64, so it cannot be converted and negated;
    // the minimum is returned directly.
    return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min() : -std::int64_t(magnitude);
}

MultiStatusParser *owner(void *data)
{
    return static_cast<MultiStatusParser *>(data);
}

void onStart(void *data, const XML_Char *name, const XML_Char **)
{
    owner(data)->elementStarted(lowerLocalName(name));
}

void onEnd(void *data, const XML_Char *name)
{
    owner(data)->elementEnded(lowerLocalName(name));
}

void onCharacters(void *data, const XML_Char *text, int length)
{
    owner(data)->characters(std::string_view(text, std::size_t(length)));
}

void onCdataStart(void *data)
{
    owner(data)->cdataSection(true);
}

void onCdataEnd(void *data)
{
    owner(data)->cdataSection(false);
}

// Set only so that expat hands references to declared entities here instead of expanding them.
void onUnexpanded(void *, const XML_Char *, int) {}

} // namespace

bool MultiStatusParser::parse(std::string_view body)
{
    XML_Parser parser = XML_ParserCreateNS(nullptr, kNamespaceSeparator);
    if (!parser)
        return false;
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, onStart, onEnd);
    XML_SetCharacterDataHandler(parser, onCharacters);
    XML_SetCdataSectionHandler(parser, onCdataStart, onCdataEnd);
    XML_SetDefaultHandler(parser, onUnexpanded);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    bool ok = true;
    // expat takes an int length: feed large bodies in pieces.
    constexpr std::size_t kPiece = 1 << 24;
    // The body runs at least once, so an empty text still reaches expat as a final piece and is
    // reported as an error. A body of 20,000,000 bytes goes in as 16,777,216 and then 3,222,784,
    // with last true only for the second.
    do {
        const std::size_t length = std::min(body.size(), kPiece);
        const bool last = length == body.size();
        ok = XML_Parse(parser, body.data(), int(length), last) == XML_STATUS_OK;
        body.remove_prefix(length);
    } while (ok && !body.empty());
    XML_ParserFree(parser);
    return ok;
}

void MultiStatusParser::elementStarted(std::string_view localName)
{
    // Clearing at each start tag drops the white space between elements and leaves a leaf element
    // with just its own text when it ends.
    m_text.clear();
    if (localName == "response") {
        // Everything is reset here so that a property missing from this response does not keep the
        // value of the one before.
        m_inResponse = true;
        m_curHref.clear();
        m_curIsDir = false;
        m_curLen = 0;
        m_curEtag.clear();
        m_curModified.reset();
    } else if (localName == "collection") {
        m_curIsDir = true;
    }
}

void MultiStatusParser::characters(std::string_view text)
{
    // Text is appended because expat may deliver one run in several calls, for instance at a line
    // break or where two pieces meet. Text within a CDATA section is left out.
    if (!m_inCdata)
        m_text.append(text);
}

void MultiStatusParser::elementEnded(std::string_view localName)
{
    // Gives a view into m_text, valid until the next start tag clears it.
    const auto value = [this] {
        return trimmed(m_text);
    };
    if (localName == "href") {
        if (m_inResponse)
            m_curHref = value();
    } else if (localName == "getcontentlength") {
        m_curLen = contentLength(value());
    } else if (localName == "getetag") {
        m_curEtag.clear();
        // Quotes are dropped wherever they stand, so W/"abc" becomes W/abc.
        for (const char c : value()) {
            if (c != '"')
                m_curEtag.push_back(c);
        }
    } else if (localName == "getlastmodified") {
        m_curModified = parseHttpDate(value());
    } else if (localName == "response") {
        m_inResponse = false;
        finishResponse();
    }
}

void MultiStatusParser::finishResponse()
{
    // An entry is identified by its path, so a response without an href gives none.
    if (m_curHref.empty())
        return;
    Entry entry;
    // An href of "/docs/a%20b/" becomes the path "/docs/a b" with the name "a b". When decoding
    // fails, as for "/100%", the href is used as it came.
    entry.path = ServerPath::normalize(ServerPath::decode(m_curHref).value_or(m_curHref));
    entry.name = ServerPath::lastComponent(entry.path);
    if (entry.name.empty())
        entry.name = "/";
    entry.isDir = m_curIsDir;
    entry.size = m_curLen;
    // Without an etag the size stands in, so a length of 1234 gives "1234" and a change of size
    // still shows.
    entry.etag = m_curEtag.empty() ? std::to_string(m_curLen) : m_curEtag;
    entry.modified = m_curModified;
    m_entries.push_back(std::move(entry));
}
