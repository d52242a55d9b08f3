/*
 * Checks the set of SVG drawings from both sides: as the raw files on disk, which must be
 * well-formed and carry colour placeholders, and as the text handed to callers, where the
 * placeholders have been replaced. The raw side goes through rawDrawing into badPaints, which
 * returns a list of complaints so that a failure shows what is wrong and not just that something
 * is. The lookup side compares results with the fallback drawing, since a name without a drawing
 * gives the fallback and not an empty result. CapturedWarnings takes over Qt's process-wide
 * message handler to count what such a lookup logs.
 */
#include "Platform/Symbols.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

// The names the windows, menus and notices draw most; each must have a drawing of its own.
constexpr const char *kInterfaceNames[] = {
    "bold",
    "italic",
    "arrow.up",
    "arrow.triangle.branch",
    "rectangle.stack.fill.badge.plus",
    "checkmark.circle.badge.xmark",
    "exclamationmark.icloud",
    "g.circle.fill",
    "house",
    "link.badge.plus",
    "link.circle",
    "underline",
    "chevron.left.forwardslash.chevron.right",
    "textformat.size",
    "list.number",
    "doc.on.clipboard",
    "square.and.pencil",
    "play.rectangle.on.rectangle",
    "paperclip",
    "text.alignleft",
    "textformat",
    "plus",
    "square.grid.2x2.fill",
    "line.3.horizontal.decrease.circle",
    "doc.on.doc.fill",
    "checkmark.circle.fill",
    "exclamationmark.triangle.fill",
    "exclamationmark.triangle",
    "xmark.circle.fill",
    "xmark.octagon.fill",
    "checkmark.seal.fill",
    "arrow.clockwise",
    "doc.on.doc",
    "chevron.down",
    "info.circle",
    "questionmark.circle",
    "externaldrive.fill",
    "externaldrive.badge.plus",
    "externaldrive.badge.xmark",
    "externaldrive.badge.questionmark",
    "externaldrive.connected.to.line.below",
    "internaldrive",
    "folder",
    "trash",
    "cloud.fill",
    "play.fill",
    "pause.circle.fill",
    "plus.circle.fill",
    "arrow.up.right.square",
    "arrow.uturn.left.circle.fill",
    "list.bullet.rectangle",
    "antenna.radiowaves.left.and.right",
    "tray.and.arrow.down",
    "lock.shield.fill",
    "wifi.exclamationmark",
    "bolt.fill",
    "link",
    "clock",
    "terminal",
    // The storage charts window.
    "calendar.badge.clock",
    "arrow.up.right.circle",
    "arrow.down.left.circle",
    // The care button's sparkle cluster.
    "sparkle",
};

// Every fill and stroke is a placeholder or "none": colours come from the caller, and a
// drawing with a colour of its own would vanish on a backdrop of that colour.
QStringList badPaints(const QByteArray &svg)
{
    QStringList bad;
    QXmlStreamReader reader(svg);
    bool sawRoot = false;
    // A parse error also ends this loop, so a broken file gets here with whatever complaints came
    // before the break; the error itself is added after the loop.
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        // Only the first element is held to the root's rules. The viewBox is compared as text, so
        // "0 0 24 24" passes and "0,0,24,24" does not.
        if (!sawRoot) {
            sawRoot = true;
            if (reader.name() != u"svg"_s || reader.attributes().value(u"viewBox"_s) != u"0 0 24 24"_s)
                bad << u"root is not a 24-point svg"_s;
        }
        for (const QString &attribute : { u"fill"_s, u"stroke"_s }) {
            // An element without the attribute is fine: SVG lets it inherit the value from its
            // parent.
            if (!reader.attributes().hasAttribute(attribute))
                continue;
            const QString value = reader.attributes().value(attribute).toString();
            // A path with fill="#000" adds "path fill=#000"; the match is exact, so "None" or
            // "@primary@" is reported too.
            if (value != u"none"_s && value != u"@PRIMARY@"_s && value != u"@SECONDARY@"_s)
                bad << reader.name().toString() + u' ' + attribute + u'=' + value;
        }
    }
    if (reader.hasError())
        bad << u"not well-formed: "_s + reader.errorString();
    // Covers a file that could not be read as well: rawDrawing gives no bytes for it, no element
    // starts, and the list is not empty.
    if (!sawRoot)
        bad << u"empty"_s;
    return bad;
}

// Reads the file itself, bypassing Symbols::svg, so the placeholders are still in the text. A file
// that does not open gives an empty array, which fails the caller's placeholder check.
QByteArray rawDrawing(const QString &name)
{
    QFile file(Symbols::folder() + u'/' + name + u".svg"_s);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Collects this category's warnings while it lives.
class CapturedWarnings
{
public:
    CapturedWarnings()
    {
        // The list outlives each instance, so lines from an earlier capture have to go before the
        // handler starts adding new ones.
        s_lines.clear();
        // Qt takes a plain function pointer here, so the lambda can capture nothing and writes to
        // a static list. Messages of other types or categories are dropped and not passed on while
        // the capture lives.
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (type == QtWarningMsg && QByteArrayView(context.category) == "velmora.platform")
                s_lines << text;
        });
    }
    ~CapturedWarnings()
    {
        // Puts back the handler found at construction. Captures must therefore end in the reverse
        // order of their start.
        qInstallMessageHandler(m_previous);
    }
    QStringList lines() const
    {
        return s_lines;
    }

private:
    // One list for every instance: a second capture started while one lives would clear the first
    // one's lines.
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace

TEST(SymbolsTest, TheInterfaceNamesHaveDrawings)
{
    for (const char *name : kInterfaceNames) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Symbols::has(QString::fromLatin1(name)));
        const QByteArray svg = Symbols::svg(QString::fromLatin1(name), u"#123456"_s, u"#abcdef"_s);
        EXPECT_FALSE(svg.contains("@PRIMARY@") || svg.contains("@SECONDARY@"));
        EXPECT_TRUE(svg.contains("#123456") || svg.contains("#abcdef")) << "nothing drawn in the caller's colours";
        // Both texts use the same two colours, so they can differ only in the drawing; a listed
        // name that merely falls back comes out equal and fails.
        EXPECT_NE(svg, Symbols::svg(Symbols::fallbackName(), u"#123456"_s, u"#abcdef"_s));
    }
}

TEST(SymbolsTest, EveryDrawingIsAWellFormedSymbolTakingItsColoursFromTheCaller)
{
    const QStringList names = Symbols::names();
    ASSERT_GE(names.size(), qsizetype(std::size(kInterfaceNames)));
    EXPECT_TRUE(names.contains(Symbols::fallbackName()));
    // Lower-case letters and digits in parts joined by single dots: "arrow.up" and "list.number"
    // match, "a..b", ".a" and "a-b" do not.
    const QRegularExpression shape(u"^[a-z0-9]+(\\.[a-z0-9]+)*$"_s);
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(shape.match(name).hasMatch());
        const QByteArray raw = rawDrawing(name);
        EXPECT_TRUE(raw.contains("@PRIMARY@") || raw.contains("@SECONDARY@"));
        EXPECT_EQ(badPaints(raw), QStringList());
    }
}

TEST(SymbolsTest, ANameWithoutADrawingShowsTheFallbackAndIsLoggedOnce)
{
    const QByteArray fallback = Symbols::svg(Symbols::fallbackName(), u"red"_s, u"blue"_s);
    // Without this, an empty fallback would equal an empty answer for each row below and the
    // comparisons would prove nothing.
    ASSERT_FALSE(fallback.isEmpty());
    const struct {
        const char *name;
        QString symbol;
    } rows[] = {
        { "unknown", u"externaldrive.badge.timemachine.never.drawn"_s },
        { "empty", QString() },
        { "path out of the set", u"../AppIcon"_s },
        { "absolute path", u"/etc/passwd"_s },
        { "upper case", u"Checkmark.Circle.Fill"_s },
        { "line feed", u"checkmark\ncircle"_s },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A new capture for each row, so the count below belongs to that row's name alone.
        CapturedWarnings warnings;
        EXPECT_FALSE(Symbols::has(row.symbol));
        EXPECT_EQ(Symbols::svg(row.symbol, u"red"_s, u"blue"_s), fallback);
        EXPECT_EQ(Symbols::svg(row.symbol, u"red"_s, u"blue"_s), fallback);
        // One call to has and two to svg share a single warning: the repeated lookup must give the
        // fallback again but stay silent.
        ASSERT_EQ(warnings.lines().size(), 1) << warnings.lines().join(u" | "_s).toStdString();
        EXPECT_TRUE(warnings.lines().first().contains(row.symbol));
        EXPECT_TRUE(warnings.lines().first().contains(Symbols::fallbackName()));
    }
}
