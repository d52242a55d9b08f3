/*
 * Reads a property list from a file or from memory into a PlistValue. readFile collects the bytes
 * of a regular file within the size limit and hands them to parse, which sends binary lists to
 * PlistBinary and XML through expat. Expat's callbacks keep a stack with one Frame per open
 * element: start checks that the element may stand there and pushes it, addText gathers
 * characters, and end pops it, builds the value and gives it to the parent. The first error is
 * kept and stops the parse.
 */
#include "plist/PlistReader.h"

#include "plist/PlistBinary.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <expat.h>

namespace
{

// Property lists are small; anything this large is not one.
constexpr off_t kMaxFileSize = 64 * 1024 * 1024;

// A new kind needs its name in kElements, and a case in addText and scalar if it holds text;
// without those its text is refused and it yields no value.
enum class Element { Plist, Dict, Array, Key, String, Integer, Real, True, False, Date, Data };

struct NamedElement {
    std::string_view name;
    Element element;
};

constexpr NamedElement kElements[] = {
    { "plist", Element::Plist },
    { "dict", Element::Dict },
    { "array", Element::Array },
    { "key", Element::Key },
    { "string", Element::String },
    { "integer", Element::Integer },
    { "real", Element::Real },
    { "true", Element::True },
    { "false", Element::False },
    { "date", Element::Date },
    { "data", Element::Data },
};

// The match is exact in case, as XML names are: <Dict> is unknown.
std::optional<Element> elementNamed(std::string_view name)
{
    for (const NamedElement &e : kElements) {
        if (e.name == name)
            return e.element;
    }
    return std::nullopt;
}

// The four characters XML counts as white space; std::isspace would take more and depend on the
// locale.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The result is a view into the same characters and must not outlive them. Text of blanks alone
// becomes empty.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// The range must lie within the text, which is not tested here.
bool isDigits(std::string_view text, std::size_t from, std::size_t count)
{
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    return true;
}

// The only form property lists write: 2024-05-01T12:00:00Z.
bool isPlistDate(std::string_view t)
{
    // The size test stands first because all the indexing after it relies on 20 characters. The
    // shape is checked, not the calendar.
    return t.size() == 20 && isDigits(t, 0, 4) && t[4] == '-' && isDigits(t, 5, 2) && t[7] == '-' && isDigits(t, 8, 2)
        && t[10] == 'T' && isDigits(t, 11, 2) && t[13] == ':' && isDigits(t, 14, 2) && t[16] == ':'
        && isDigits(t, 17, 2) && t[19] == 'Z';
}

// Gives 0 to 63, or -1 for anything else. That includes "=", which decodeBase64 handles before it
// asks.
int base64Digit(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Allows white space anywhere, since lists wrap long data over several lines. Each character adds
// six bits, and a byte is taken as soon as eight are there: for "TWE=" the count goes 6, 12 (takes
// "M", leaves 4), 10 (takes "a", leaves 2), and the last two bits are dropped.
std::optional<std::string> decodeBase64(std::string_view text)
{
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    bool padding = false;
    for (char c : text) {
        if (isSpace(c))
            continue;
        if (c == '=') {
            padding = true;
            continue;
        }
        const int digit = base64Digit(c);
        // After the first "=" only more fill or blanks may follow, so "TQ==TQ==" is refused.
        if (digit < 0 || padding)
            return std::nullopt;
        // Used bits are not cleared but shifted off the top in time, which is well defined because
        // the buffer is unsigned.
        buffer = (buffer << 6) | static_cast<unsigned>(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xff));
        }
    }
    return out;
}

// One open element. A dict or array uses `container`, a key or scalar `text`, and the plist
// element `rootValue`.
struct Frame {
    Element element;
    std::optional<PlistValue> container; // dict or array being filled
    std::string text; // character data of a scalar
    // Set when a key closes and cleared when its value is stored, so it also tells whether a dict
    // expects a key or a value next.
    std::optional<std::string> pendingKey;
    std::optional<PlistValue> rootValue;
};

// Serves one document: the expat parser, the stack and the error are not reset, so run is called
// once per object.
class Parser
{
public:
    Parser()
        : m_parser(XML_ParserCreate("UTF-8"))
    {
        XML_SetUserData(m_parser, this);
        XML_SetElementHandler(m_parser, &Parser::onStart, &Parser::onEnd);
        XML_SetCharacterDataHandler(m_parser, &Parser::onText);
        XML_SetEntityDeclHandler(m_parser, &Parser::onEntityDecl);
    }
    ~Parser()
    {
        XML_ParserFree(m_parser);
    }
    // Expat holds this object's address and the destructor frees the parser, so a copy would get
    // its callbacks on the wrong object and free the parser twice.
    Parser(const Parser &) = delete;
    Parser &operator=(const Parser &) = delete;

    PlistReadResult run(std::string_view xml)
    {
        PlistReadResult result;
        // XML_Parse takes the length as an int.
        if (xml.size() > static_cast<std::size_t>(INT_MAX)) {
            result.error = "the property list is too large";
            return result;
        }
        // The whole text goes in as the final piece, so expat also reports elements left open at
        // its end.
        const XML_Status status = XML_Parse(m_parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE);
        // Our own error goes first: stopping the parser makes XML_Parse fail too, and expat would
        // then say only that parsing was aborted.
        if (m_error.empty() && status != XML_STATUS_OK)
            fail(XML_ErrorString(XML_GetErrorCode(m_parser)));
        if (m_error.empty() && !m_result)
            fail("no plist element");
        if (!m_error.empty()) {
            result.error = m_error;
            return result;
        }
        result.status = PlistReadResult::Status::Ok;
        result.value = std::move(m_result);
        return result;
    }

private:
    // Expat calls plain functions, so these static ones get the Parser back from the user data
    // pointer and pass the call on.
    static void onStart(void *self, const XML_Char *name, const XML_Char **)
    {
        static_cast<Parser *>(self)->start(name);
    }
    static void onEnd(void *self, const XML_Char *)
    {
        static_cast<Parser *>(self)->end();
    }
    static void onText(void *self, const XML_Char *text, int length)
    {
        // Expat's text has no terminating zero, so the length must go with it.
        static_cast<Parser *>(self)->addText(std::string_view(text, static_cast<std::size_t>(length)));
    }
    // Refusing declarations keeps out nested entities that expand to enormous text. References
    // such as &amp; or &#10; need no declaration and still work.
    static void onEntityDecl(void *self,
        const XML_Char *,
        int,
        const XML_Char *,
        int,
        const XML_Char *,
        const XML_Char *,
        const XML_Char *,
        const XML_Char *)
    {
        static_cast<Parser *>(self)->fail("entity declarations are not allowed");
    }

    // Keeps the first reason, with the line where it arose. The stop is final, yet expat may still
    // deliver a callback, such as the end of an empty element, which is why start, addText and end
    // test m_error first.
    void fail(std::string reason)
    {
        if (!m_error.empty())
            return;
        m_error = "line " + std::to_string(XML_GetCurrentLineNumber(m_parser)) + ": " + reason;
        XML_StopParser(m_parser, XML_FALSE);
    }

    // The parent's kind decides whether the element may open here, so end can rely on the order of
    // what is on the stack.
    void start(std::string_view name)
    {
        if (!m_error.empty())
            return;
        const std::optional<Element> element = elementNamed(name);
        if (!element) {
            fail("unknown element <" + std::string(name) + ">");
            return;
        }
        // Only <plist> gets onto an empty stack, and the cases below refuse it anywhere else. So
        // each other frame has a parent under it, which end needs when it takes back() after the
        // pop.
        if (m_stack.empty()) {
            if (*element != Element::Plist)
                fail("the root element is <" + std::string(name) + ">, not <plist>");
            else
                m_stack.push_back(Frame { Element::Plist, {}, {}, {}, {} });
            return;
        }
        // This reference holds only until the push at the end, which may move the frames.
        Frame &parent = m_stack.back();
        switch (parent.element) {
        case Element::Plist:
            if (*element == Element::Key || *element == Element::Plist) {
                fail("<" + std::string(name) + "> outside a dict");
                return;
            }
            // Testing for a closed value is enough: while the first value is open, it is the
            // parent and not the plist.
            if (parent.rootValue) {
                fail("the plist holds more than one value");
                return;
            }
            break;
        case Element::Array:
            if (*element == Element::Key || *element == Element::Plist) {
                fail("<" + std::string(name) + "> inside an array");
                return;
            }
            break;
        case Element::Dict:
            if (*element == Element::Key) {
                // In <key>a</key><key>b</key> the second key fails here, as "a" still waits for
                // its value.
                if (parent.pendingKey) {
                    fail("key \"" + *parent.pendingKey + "\" has no value");
                    return;
                }
            } else if (!parent.pendingKey) {
                fail("<" + std::string(name) + "> without a key in a dict");
                return;
            } else if (*element == Element::Plist) {
                fail("<plist> inside a dict");
                return;
            }
            break;
        default:
            fail("<" + std::string(name) + "> inside a value that holds text");
            return;
        }
        Frame frame { *element, {}, {}, {}, {} };
        if (*element == Element::Dict)
            frame.container = PlistValue::dict();
        else if (*element == Element::Array)
            frame.container = PlistValue::array();
        m_stack.push_back(std::move(frame));
    }

    // Expat may deliver one text in several pieces, for instance around a line break or &amp;, so
    // they are joined here and read when the element closes.
    void addText(std::string_view text)
    {
        if (!m_error.empty() || m_stack.empty())
            return;
        Frame &frame = m_stack.back();
        switch (frame.element) {
        case Element::Key:
        case Element::String:
        case Element::Integer:
        case Element::Real:
        case Element::Date:
        case Element::Data:
            frame.text.append(text);
            return;
        default:
            // Indentation between elements arrives here too and is passed over. The quoted text is
            // cut at 40 bytes to keep the message short.
            if (!trimmed(text).empty())
                fail("unexpected text \"" + std::string(trimmed(text).substr(0, 40)) + "\"");
        }
    }

    // Builds the value of a closed element from its text; none once fail has recorded a reason.
    // end deals with plist, key, dict and array itself, so the default is not reached from there.
    std::optional<PlistValue> scalar(const Frame &frame)
    {
        const std::string_view text = trimmed(frame.text);
        switch (frame.element) {
        case Element::String:
            // The untrimmed text, because blanks belong to a string; the other kinds that hold
            // text read it trimmed.
            return PlistValue::string(frame.text);
        case Element::Integer: {
            std::int64_t number = 0;
            // from_chars stops at the first character that does not fit, so the end must be
            // compared: "12px" stops before "px" and fails. A number beyond 64 signed bits fails
            // through `ec`, and a leading "+" is not accepted.
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
            if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
                fail("\"" + std::string(text.substr(0, 40)) + "\" is not an integer");
                return std::nullopt;
            }
            return PlistValue::integer(number);
        }
        case Element::Real: {
            double number = 0;
            // Reads a decimal point whatever the locale, so "1,5" fails. "1e3" gives 1000, and
            // "inf" and "nan" are numbers to from_chars too.
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
            if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
                fail("\"" + std::string(text.substr(0, 40)) + "\" is not a number");
                return std::nullopt;
            }
            return PlistValue::real(number);
        }
        case Element::True:
            return PlistValue::boolean(true);
        case Element::False:
            return PlistValue::boolean(false);
        case Element::Date:
            if (!isPlistDate(text)) {
                fail("\"" + std::string(text.substr(0, 40)) + "\" is not a date");
                return std::nullopt;
            }
            return PlistValue::date(std::string(text));
        case Element::Data: {
            std::optional<std::string> bytes = decodeBase64(text);
            if (!bytes) {
                fail("data is not base64");
                return std::nullopt;
            }
            return PlistValue::data(std::move(*bytes));
        }
        default:
            return std::nullopt;
        }
    }

    // Takes the closing frame off the stack first, so that back() is then the parent which
    // receives the value.
    void end()
    {
        if (!m_error.empty() || m_stack.empty())
            return;
        Frame frame = std::move(m_stack.back());
        m_stack.pop_back();
        if (frame.element == Element::Plist) {
            if (!frame.rootValue)
                fail("the plist holds no value");
            else
                m_result = std::move(frame.rootValue);
            return;
        }
        Frame &parent = m_stack.back();
        if (frame.element == Element::Key) {
            // Kept as written, blanks included, so "a" and " a" are different keys.
            parent.pendingKey = std::move(frame.text);
            return;
        }
        std::optional<PlistValue> value;
        if (frame.element == Element::Dict || frame.element == Element::Array) {
            // A dict that closes right after a key, as in <dict><key>a</key></dict>. An array has
            // no pending key and passes.
            if (frame.pendingKey) {
                fail("key \"" + *frame.pendingKey + "\" has no value");
                return;
            }
            value = std::move(frame.container);
        } else {
            value = scalar(frame);
        }
        // scalar has already recorded why.
        if (!value)
            return;
        switch (parent.element) {
        case Element::Plist:
            parent.rootValue = std::move(value);
            break;
        case Element::Array:
            parent.container->append(std::move(*value));
            break;
        case Element::Dict:
            // The key is passed as a copy, because the message below still needs it when the
            // insert is refused.
            if (!parent.container->insert(*parent.pendingKey, std::move(*value))) {
                fail("duplicate key \"" + *parent.pendingKey + "\"");
                return;
            }
            // Without this the next key would be reported as following one without a value.
            parent.pendingKey.reset();
            break;
        default:
            break;
        }
    }

    XML_Parser m_parser;
    // The open elements, outermost first, with plist at the bottom. A value moves into its parent
    // when its element closes.
    std::vector<Frame> m_stack;
    // Set when </plist> closes, but given out only if no error follows, such as a second root
    // element.
    std::optional<PlistValue> m_result;
    std::string m_error;
};

} // namespace

namespace PlistReader
{

PlistReadResult parse(std::string_view xml)
{
    if (PlistBinary::hasBinaryHeader(xml)) {
        PlistReadResult result;
        // The reason goes straight into the result, and the status follows from whether there is a
        // value.
        result.value = PlistBinary::parse(xml, result.error);
        result.status = result.value ? PlistReadResult::Status::Ok : PlistReadResult::Status::Malformed;
        return result;
    }
    Parser parser;
    return parser.run(xml);
}

// Unreadable means the bytes could not be had, Malformed that they were read but hold no list.
// Each error begins with the path.
PlistReadResult readFile(const std::string &path)
{
    PlistReadResult result;
    result.status = PlistReadResult::Status::Unreadable;
    // Non-blocking: a FIFO or device put where a list belongs must fail the regular-file test
    // below, not hang the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        result.error = path + ": " + std::strerror(errno);
        return result;
    }
    struct stat info {
    };
    std::string bytes;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxFileSize) {
        const int error = S_ISDIR(info.st_mode) ? EISDIR : (info.st_size > kMaxFileSize ? EFBIG : errno);
        ::close(fd);
        result.error = path + ": " + std::strerror(error);
        return result;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal came before anything was read; the read is simply tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first, since close may change errno.
            const int error = errno;
            ::close(fd);
            result.error = path + ": " + std::strerror(error);
            return result;
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // Tested again on what was really read: a file can grow meanwhile, and some, such as those
        // in /proc, report a size of 0.
        if (bytes.size() > static_cast<std::size_t>(kMaxFileSize)) {
            ::close(fd);
            result.error = path + ": " + std::strerror(EFBIG);
            return result;
        }
    }
    ::close(fd);
    // Replaces the whole result, so the Unreadable set at the top gives way to the parser's
    // verdict.
    result = parse(bytes);
    if (!result.ok())
        result.error = path + ": " + result.error;
    return result;
}

} // namespace PlistReader
