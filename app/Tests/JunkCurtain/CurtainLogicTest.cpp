// The curtain's rules apart from its drawing: the edge's raw values, the shared focus, the
// scroll indicators, the chip's words and numbers, and the filter bar's states, counts,
// tooltips and the filtered strip.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "CurtainScraps.h"
#include "JunkCurtain/CurtainChipFace.h"
#include "JunkCurtain/CurtainFilters.h"
#include "JunkCurtain/CurtainScrollEnds.h"
#include "JunkCurtain/JunkCurtain.h"
#include "JunkCurtain/JunkCurtainSelection.h"

using namespace Qt::StringLiterals;
using CurtainFilterState = CurtainFilters::State;

// Parsing is exact: a capital letter, a leading space or an empty string gives no edge rather than
// a default one.
TEST(CurtainEdge, ReadsExactlyItsTwoRawValues)
{
    const struct {
        QString raw;
        std::optional<JunkCurtain::Edge> edge;
    } rows[] = {
        { u"top"_s, JunkCurtain::Edge::Top },
        { u"right"_s, JunkCurtain::Edge::Right },
        { u"Top"_s, std::nullopt },
        { u"left"_s, std::nullopt },
        { u""_s, std::nullopt },
        { u" right"_s, std::nullopt },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.raw.toStdString());
        EXPECT_EQ(JunkCurtain::edgeFromRawValue(row.raw), row.edge);
        // The way back can only be checked for rows that name an edge; there the raw value must
        // survive the round trip.
        if (row.edge) {
            EXPECT_EQ(JunkCurtain::rawValueOf(*row.edge), row.raw);
        }
    }
}

// The signal count follows the changes, not the calls: four calls to setFocusID give three
// signals, since the second call repeats the first id. Clearing the focus counts as a change like
// any other.
TEST(CurtainSelection, StartsEmptyAndTellsOfEachChange)
{
    JunkCurtainSelection selection;
    EXPECT_FALSE(selection.focusID().has_value());
    QSignalSpy changes(&selection, &JunkCurtainSelection::focusIDChanged);
    const QUuid first = QUuid::createUuid();
    selection.setFocusID(first);
    selection.setFocusID(first);
    EXPECT_EQ(changes.count(), 1) << "the same id again is no change";
    selection.setFocusID(QUuid::createUuid());
    selection.setFocusID(std::nullopt);
    EXPECT_EQ(changes.count(), 3);
    EXPECT_FALSE(selection.focusID().has_value());
    // The shared selection must be one object on every call, or views that use it would not see
    // each other's focus. The local selection above is a separate instance, so this test leaves
    // the shared focus alone.
    EXPECT_EQ(&JunkCurtainSelection::shared(), &JunkCurtainSelection::shared());
}

// Two conditions meet here. The content must exceed the viewport by more than 8, and more than 6
// must lie beyond the end in question. With 600 in 500 the furthest offset is 100: at 93.9 there
// are 6.1 left and the forward indicator stays, at 94 there are exactly 6 left and it goes. At the
// start, an offset of 6 is not enough for the back indicator but 7 is.
TEST(CurtainScrollEnds, ShowsAnIndicatorOnlyWhileMoreLiesBeyondItsEnd)
{
    const struct {
        double offset;
        double content;
        double viewport;
        bool back;
        bool forward;
    } rows[] = {
        // Content that fits, or overflows by 8 at most: never.
        { 0, 300, 500, false, false },
        { 4, 508, 500, false, false },
        { 8, 508, 500, false, false },
        // 100 more than the stretch.
        { 0, 600, 500, false, true },
        { 6, 600, 500, false, true },
        { 7, 600, 500, true, true },
        { 93.9, 600, 500, true, true },
        { 94, 600, 500, true, false },
        { 100, 600, 500, true, false },
        // Rubber-banding past the start.
        { -20, 600, 500, false, true },
        // Just over the threshold.
        { 0, 508.5, 500, false, true },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << "offset " << row.offset << " content " << row.content);
        // Both flags are compared at once, so a row fails if either indicator is wrong.
        EXPECT_EQ(CurtainScrollEnds::of(row.offset, row.content, row.viewport),
            (CurtainScrollEnds { row.back, row.forward }));
    }
}

// The row 0.125 tells the rounding rules apart: 12.5 becomes 13 here, while rounding halves to
// even would give 12. Fractions outside 0 to 1 are held at the ends, infinity counts as full and
// NaN as 0. Converting NaN or infinity straight to an int is undefined in C++, so they have to be
// dealt with before the conversion.
TEST(CurtainChipFace, PercentagesRoundHalvesAwayFromZeroAndHoldBadFractions)
{
    const struct {
        double progress;
        int percent;
    } rows[] = {
        { 0.125, 13 },
        { 0.135, 14 },
        { 0.995, 100 },
        { 0.004, 0 },
        { 0.005, 1 },
        { 0, 0 },
        { 1, 100 },
        { 1.7, 100 },
        { -0.3, 0 },
        { std::numeric_limits<double>::quiet_NaN(), 0 },
        { std::numeric_limits<double>::infinity(), 100 },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.progress);
        EXPECT_EQ(CurtainChipFace::percent(row.progress), row.percent);
    }
}

// The direction follows from the file id and the path together: an id without a local path is a
// file on its way in, an id with a path is one on its way out.
TEST(CurtainChipFace, NamesTheTransferByItsDirection)
{
    JunkItem incoming = CurtainScraps::offered(u"Movie.mov"_s, u"P1"_s);
    // No progress is set yet, and the caption must then read 0% instead of leaving the number out.
    incoming.ruzodaState = u"sending"_s;
    EXPECT_TRUE(CurtainChipFace::isOfferedFile(incoming));
    EXPECT_EQ(CurtainChipFace::transferCaption(incoming), u"Receiving 0%"_s);
    incoming.fileRefPath = u""_s;
    incoming.ruzodaProgress = 0.125;
    EXPECT_EQ(CurtainChipFace::transferCaption(incoming), u"Receiving 13%"_s) << "an empty path is no file";

    // This scrap has both a path and an id, so it reads as sending, and 0.4 becomes 40%.
    JunkItem outgoing = CurtainScraps::file(u"/tmp/Report.pdf"_s, u"Report.pdf"_s);
    outgoing.ruzodaFileID = u"F1"_s;
    outgoing.ruzodaProgress = 0.4;
    EXPECT_FALSE(CurtainChipFace::isOfferedFile(outgoing));
    EXPECT_EQ(CurtainChipFace::transferCaption(outgoing), u"Sending 40%"_s);
    // A scrap without a file id is never an offered file, path or not.
    EXPECT_FALSE(CurtainChipFace::isOfferedFile(CurtainScraps::file(std::nullopt, u"x"_s)));
}

// The count is put before a fixed word, so a group of one reads "1 files". Names beyond the second
// are dropped without any mark, and an empty group gives an empty name text.
TEST(CurtainChipFace, FileGroupsShowTheirCountAndTwoNames)
{
    const struct {
        QStringList names;
        QString count;
        QString shown;
    } rows[] = {
        { { u"a.txt"_s, u"b.txt"_s, u"c.txt"_s }, u"3 files"_s, u"a.txt, b.txt"_s },
        { { u"only.txt"_s }, u"1 files"_s, u"only.txt"_s },
        { {}, u"0 files"_s, u""_s },
    };
    for (const auto &row : rows) {
        const JunkItem item = CurtainScraps::group(row.names);
        EXPECT_EQ(CurtainChipFace::fileCountText(item), row.count);
        EXPECT_EQ(CurtainChipFace::firstFileNames(item), row.shown);
    }
    // Thousands of names: the count and still only two.
    QStringList many;
    // With 5000 names the count must still cover the whole list while the name text stops at
    // file-1.dat.
    for (int i = 0; i < 5000; ++i)
        many.append(u"file-%1.dat"_s.arg(i));
    const JunkItem crowd = CurtainScraps::group(many);
    EXPECT_EQ(CurtainChipFace::fileCountText(crowd), u"5000 files"_s);
    EXPECT_EQ(CurtainChipFace::firstFileNames(crowd), u"file-0.dat, file-1.dat"_s);
}

// Two limits apply: five lines, and a cap on characters for text that has few or no line breaks.
// Text below both limits comes back unchanged.
TEST(CurtainChipFace, TextsShowTheirFirstFiveLines)
{
    QStringList ten;
    for (int i = 1; i <= 10; ++i)
        ten.append(u"line %1"_s.arg(i));
    EXPECT_EQ(CurtainChipFace::firstLines(ten.join(u'\n')), ten.mid(0, 5).join(u'\n'));
    EXPECT_EQ(CurtainChipFace::firstLines(u"one\ntwo"_s), u"one\ntwo"_s);
    // A huge single line is cut long before it is laid out.
    const QString huge(2'000'000, u'x');
    // Two million characters without a line break pass the line limit untouched, so only the
    // character cap can bring them down to 1200 or fewer.
    EXPECT_LE(CurtainChipFace::firstLines(huge).size(), 1200);
    // With neither a path nor a name, the file name falls back to the scrap's plain text.
    EXPECT_EQ(CurtainChipFace::fileName(CurtainScraps::file(std::nullopt, std::nullopt, u"plain"_s)), u"plain"_s);
}

// The order is part of the check, because the lists are compared element by element. A new filter
// needs an entry at the same position in both lists below.
TEST(CurtainFilters, OffersEveryFilterButAllWithItsSymbol)
{
    const QList<JunkFilter> expected = { JunkFilter::Pinned, JunkFilter::Clipboard, JunkFilter::Notes,
        JunkFilter::Media, JunkFilter::Files, JunkFilter::Links, JunkFilter::Text, JunkFilter::Rich };
    EXPECT_EQ(CurtainFilters::offered(), expected);
    const QStringList symbols = { u"pin.fill"_s, u"doc.on.clipboard"_s, u"square.and.pencil"_s,
        u"play.rectangle.on.rectangle"_s, u"paperclip"_s, u"link"_s, u"text.alignleft"_s, u"textformat"_s };
    // Symbols are matched by index, so the two lists must stay equally long.
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(CurtainFilters::symbolOf(expected[i]), symbols[i]);
}

// A filter's state is not stored as such but read from its membership in two sets: in neither it
// is off, in the first it is showing only, in the second it is hiding. Each click moves it one
// step.
TEST(CurtainFilters, AClickWalksOffShowingOnlyHidingAndBack)
{
    // Links and Files are placed in the sets beforehand to show that cycling Media touches no
    // other filter.
    JunkFilterSet only { JunkFilter::Links };
    JunkFilterSet hidden { JunkFilter::Files };
    const CurtainFilterState walk[] = { CurtainFilterState::ShowingOnly, CurtainFilterState::Hiding, CurtainFilterState::Off, CurtainFilterState::ShowingOnly };
    // Media starts in neither set, so the first click gives showing only; the fourth step repeats
    // that state and proves that the walk closes into a circle.
    for (CurtainFilterState next : walk) {
        CurtainFilters::cycle(JunkFilter::Media, only, hidden);
        EXPECT_EQ(CurtainFilters::stateOf(JunkFilter::Media, only, hidden), next);
    }
    // The other filters kept their states throughout.
    EXPECT_TRUE(only.contains(JunkFilter::Links));
    EXPECT_TRUE(hidden.contains(JunkFilter::Files));
    // In both sets counts as showing only, and a click leaves it hiding.
    JunkFilterSet both { JunkFilter::Text };
    JunkFilterSet alsoHidden { JunkFilter::Text };
    EXPECT_EQ(CurtainFilters::stateOf(JunkFilter::Text, both, alsoHidden), CurtainFilterState::ShowingOnly);
    CurtainFilters::cycle(JunkFilter::Text, both, alsoHidden);
    // Reading as hiding also proves that Text has left the first set, since being in both would
    // still count as showing only.
    EXPECT_EQ(CurtainFilters::stateOf(JunkFilter::Text, both, alsoHidden), CurtainFilterState::Hiding);
}

// A count of 0 outranks the state: all three states then give the same "none yet" words. Otherwise
// only the off state shows the number, and the two active states put the label in lower case
// inside their sentence.
TEST(CurtainFilters, TooltipsTellTheStateAndTheNextStep)
{
    const struct {
        JunkFilter filter;
        CurtainFilterState state;
        qsizetype count;
        QString tooltip;
    } rows[] = {
        { JunkFilter::Links, CurtainFilterState::Off, 3, u"Links · 3 — click to show only"_s },
        { JunkFilter::Links, CurtainFilterState::ShowingOnly, 3, u"Showing only links — click to hide it"_s },
        { JunkFilter::Links, CurtainFilterState::Hiding, 3, u"Hiding links — click to clear"_s },
        { JunkFilter::Media, CurtainFilterState::Off, 0, u"Media · none yet"_s },
        { JunkFilter::Media, CurtainFilterState::ShowingOnly, 0, u"Media · none yet"_s },
        { JunkFilter::Media, CurtainFilterState::Hiding, 0, u"Media · none yet"_s },
        { JunkFilter::Clipboard, CurtainFilterState::Off, 120, u"Clipboard · 120 — click to show only"_s },
    };
    for (const auto &row : rows)
        EXPECT_EQ(CurtainFilters::tooltip(row.filter, row.state, row.count), row.tooltip);
}

// The filters overlap, so the counts add up to 14 for six items. The pinned words alone count as
// text, as pinned and as clipboard.
TEST(CurtainFilters, CountsByEachFiltersOwnRule)
{
    // Sources matter as well as kinds. The hotkey scrap counts as clipboard, while the rich one,
    // made with the manual source, is the only note; that leaves five of the six for the
    // clipboard.
    const QList<JunkItem> items = { CurtainScraps::text(u"https://example.com"_s),
        CurtainScraps::text(u"pinned words"_s, JunkSource::Hotkey, true), CurtainScraps::rich(u"note"_s),
        CurtainScraps::file(u"/tmp/photo.png"_s, u"photo.png"_s), CurtainScraps::image(u"shot"_s),
        CurtainScraps::group({ u"a"_s, u"b"_s }) };
    const struct {
        JunkFilter filter;
        qsizetype count;
    } rows[] = {
        { JunkFilter::Links, 1 },
        { JunkFilter::Text, 1 }, // the link is no plain text
        { JunkFilter::Pinned, 1 },
        { JunkFilter::Media, 2 }, // the picture file and the image
        { JunkFilter::Files, 2 }, // the picture file and the group
        { JunkFilter::Rich, 1 },
        { JunkFilter::Notes, 1 },
        { JunkFilter::Clipboard, 5 },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(CurtainFilters::labelOf(row.filter).toStdString());
        EXPECT_EQ(CurtainFilters::count(row.filter, items), row.count);
    }
    // An empty store must give 0, the value that leads to the "none yet" tooltip.
    EXPECT_EQ(CurtainFilters::count(JunkFilter::Links, {}), 0);
}

// The first set works as a union and an empty one lets everything through; the second set then
// takes items away and wins over the first. With Pinned shown and Links hidden, the pinned link
// and the pinned text get in, and the link is taken out again, leaving one item.
TEST(CurtainFilters, TheStripKeepsStoreOrderThroughBothSets)
{
    const JunkItem pinnedLink = CurtainScraps::text(u"https://pinned.example"_s, JunkSource::Clipboard, true);
    const JunkItem pinnedText = CurtainScraps::text(u"pinned text"_s, JunkSource::Clipboard, true);
    const JunkItem picture = CurtainScraps::image(u"picture"_s);
    const JunkItem link = CurtainScraps::text(u"https://example.com"_s);
    const JunkItem report = CurtainScraps::file(u"/tmp/report.pdf"_s, u"report.pdf"_s);
    const JunkItem group = CurtainScraps::group({ u"a"_s, u"b"_s });
    const JunkItem words = CurtainScraps::text(u"words"_s);
    // Pictures, links and files are mixed here, so a result grouped by filter instead of kept in
    // list order would fail the row with two filters shown only.
    const QList<JunkItem> items = { pinnedLink, pinnedText, picture, link, report, group, words };
    const struct {
        const char *name;
        JunkFilterSet only;
        JunkFilterSet hidden;
        QList<JunkItem> shown;
    } rows[] = {
        { "no filters", {}, {}, items },
        { "pinned or media, each once", { JunkFilter::Pinned, JunkFilter::Media }, {}, { pinnedLink, pinnedText, picture } },
        { "pinned but no links", { JunkFilter::Pinned }, { JunkFilter::Links }, { pinnedText } },
        { "everything but files", {}, { JunkFilter::Files }, { pinnedLink, pinnedText, picture, link, words } },
        { "hiding what is shown only", { JunkFilter::Links }, { JunkFilter::Links }, {} },
        { "two shown only", { JunkFilter::Links, JunkFilter::Files }, {}, { pinnedLink, link, report, group } },
        { "rich with none there", { JunkFilter::Rich }, {}, {} },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Items are compared by their plain text, so each scrap above needs a text of its own for
        // a mix-up to show.
        EXPECT_EQ(CurtainScraps::textsOf(CurtainFilters::filtered(items, row.only, row.hidden)),
            CurtainScraps::textsOf(row.shown));
    }
}
