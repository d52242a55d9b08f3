/*
 * Shows Markdown documents in a HelpWindowView and checks its contents list, its scrolling, its
 * link handling and its errors. A test first writes the document into the resources of a
 * TestBundle and then calls show, because the window reads the file each time it is shown. The
 * checks go by the anchors the window reports and by where a heading really lies in the viewport.
 * Addresses handed to the desktop end up in a file named by an environment variable, which
 * opened() reads back. The last test needs no window: it parses the manual that ships with the
 * app.
 */
#include "Engagement/Views/HelpWindowView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include "Assistant/ManualKnowledge.h"
#include "Engagement/Views/MarkdownView.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TestBundle.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

// The longest wait for scrolling and layout; a condition that already holds costs nothing.
constexpr int kHelpWindowViewWaitMs = 10000;

// Enough text below a heading that the document can scroll it to the top.
QString filler()
{
    QString text;
    // The blank line after each sentence makes it a paragraph of its own, so thirty of them are
    // taller than the 640-pixel window.
    for (int i = 0; i < 30; ++i)
        text += u"A line of text that fills the page.\n\n"_s;
    return text;
}

// Members go in reverse order of declaration, so the view is destroyed while the bundle and the
// environment it was made in still exist.
class HelpWindowViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_env.set("VELMORA_TEST_OPENED_ADDRESSES", m_opened.filePath(u"opened"_s));
    }

    void writeDocument(const QString &relative, const QByteArray &bytes)
    {
        // The relative path may name a folder, such as Legal/PRIVACY.md, hence the mkpath for its
        // parent.
        const QString path = m_bundle.resources() + u'/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Each call destroys the view of the call before, so a reference or widget pointer from an
    // earlier show must not be used afterwards. Without a subdirectory the document is looked for
    // directly in the resources.
    HelpWindowView &show(const QString &name = u"USER-MANUAL"_s, std::optional<QString> subdirectory = std::nullopt)
    {
        m_view = std::make_unique<HelpWindowView>(name, std::move(subdirectory));
        m_view->resize(900, 640);
        m_view->show();
        // Positions are measured later, which needs a window that has been laid out and is on
        // screen.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
        return *m_view;
    }

    QList<QAbstractButton *> rows() const
    {
        // The rows come in the order they were added to the window, which the tests compare with
        // the order of the headings.
        return m_view->findChildren<QAbstractButton *>(u"contentsRow"_s);
    }

    QAbstractButton *row(const QString &title) const
    {
        // Where two rows share a title, as with "Start here", the first one is returned.
        for (QAbstractButton *button : rows()) {
            if (button->text() == title)
                return button;
        }
        return nullptr;
    }

    // How far the heading sits below the top of the document's visible area.
    int headingOffset(const QString &anchor) const
    {
        QWidget *heading = m_view->document() ? m_view->document()->headingWidget(anchor) : nullptr;
        // 0 means that the heading touches the top edge, and a negative value that it has been
        // scrolled above it. -1 also stands for a missing document or heading, so the result is
        // useful only when compared with 0.
        return heading ? heading->mapTo(m_view->detailScrollArea()->viewport(), QPoint(0, 0)).y() : -1;
    }

    bool headingAtTop(const QString &anchor) const
    {
        // Waits, because the scroll may take place only after events have been processed.
        return QTest::qWaitFor([&] { return headingOffset(anchor) == 0; }, kHelpWindowViewWaitMs);
    }

    QStringList opened() const
    {
        QFile file(m_opened.filePath(u"opened"_s));
        // As long as nothing has been opened there is no file, which counts as an empty list.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir m_opened;
    ScopedEnvironment m_env;
    TestBundle m_bundle { u"1.0"_s, u"1"_s };
    std::unique_ptr<HelpWindowView> m_view;
};

// Holds the awkward cases together: a title used twice, a dash in a heading, and a level 3 heading
// that the contents leave out. The filler after the last heading leaves room to scroll that one to
// the top too.
const QByteArray kManual = (u"# Start here\n"_s + filler() + u"## Step 1 — drives\n"_s + filler()
    + u"### Details\n"_s + filler() + u"## Moving back\n"_s + filler() + u"# Start here\n"_s + filler())
                               .toUtf8();

} // namespace

TEST_F(HelpWindowViewTest, TheContentsListLevelsOneAndTwoAndTheFirstIsSelected)
{
    writeDocument(u"USER-MANUAL.md"_s, kManual);
    HelpWindowView &view = show();
    using Entry = HelpWindowView::TocEntry;
    // In "Step 1 — drives" the dash is dropped while the spaces on both sides each become a
    // hyphen, giving step-1--drives. "Details" is missing because it is level 3.
    EXPECT_EQ(view.toc(),
        (QList<Entry> { { u"Start here"_s, u"start-here"_s, 1 }, { u"Step 1 — drives"_s, u"step-1--drives"_s, 2 },
            { u"Moving back"_s, u"moving-back"_s, 2 }, { u"Start here"_s, u"start-here"_s, 1 } }));
    EXPECT_EQ(view.selectedAnchor(), u"start-here"_s);
    EXPECT_FALSE(view.loadError());
    ASSERT_EQ(rows().size(), 4);
    // Two headings of one text share an anchor, so both rows light up together.
    const QList<bool> selected = [&] {
        QList<bool> flags;
        for (QAbstractButton *button : rows())
            flags.append(button->property("selected").toBool());
        return flags;
    }();
    EXPECT_EQ(selected, (QList<bool> { true, false, false, true }));
    EXPECT_TRUE(headingAtTop(u"start-here"_s));
    // Level 2 rows are indented by ten more than level 1.
    const auto titleLeft = [&](const QString &title) {
        // The position is taken inside the row, so the difference is the indent itself and not the
        // place of the row in the sidebar.
        return row(title)->findChild<QLabel *>(u"contentsTitle"_s)->geometry().left();
    };
    EXPECT_EQ(titleLeft(u"Step 1 — drives"_s) - titleLeft(u"Start here"_s), 10);
    EXPECT_EQ(row(u"Start here"_s)->findChild<QLabel *>()->font().weight(), QFont::DemiBold);
    EXPECT_EQ(row(u"Moving back"_s)->findChild<QLabel *>()->font().pixelSize(), 12);
}

TEST_F(HelpWindowViewTest, ContentsEntriesAndInPageLinksScrollTheirHeadingToTheTop)
{
    // The added paragraph has one link of each form: a fragment to a contents entry, a bare
    // anchor, and a fragment to a level 3 heading.
    writeDocument(u"USER-MANUAL.md"_s,
        kManual + "\nSee [moving back](#moving-back), [drives](step-1--drives) or [details](#details).\n");
    HelpWindowView &view = show();
    ASSERT_TRUE(headingAtTop(u"start-here"_s));

    // Clicks near the row's corner, so the row as a whole has to respond and not just its middle.
    QTest::mouseClick(row(u"Moving back"_s), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(view.selectedAnchor(), u"moving-back"_s);
    EXPECT_TRUE(headingAtTop(u"moving-back"_s));

    // The selected entry again: the document had been scrolled away and comes back.
    view.detailScrollArea()->verticalScrollBar()->setValue(0);
    // Makes sure the document has really moved; otherwise the check after the second click would
    // pass without any scrolling.
    ASSERT_NE(headingOffset(u"moving-back"_s), 0);
    QTest::mouseClick(row(u"Moving back"_s), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_TRUE(headingAtTop(u"moving-back"_s));
    EXPECT_EQ(view.selectedAnchor(), u"moving-back"_s);

    // Links in the document's own text go through the view: a fragment reaches a level-3
    // heading too, a bare anchor only one of the contents.
    QLabel *links = nullptr;
    // The label's text carries the link targets, so the hyphenated anchor finds the paragraph; the
    // heading itself reads "Moving back" and does not match.
    for (QLabel *label : view.document()->findChildren<QLabel *>()) {
        if (label->text().contains(u"moving-back"_s))
            links = label;
    }
    ASSERT_NE(links, nullptr);
    // Emitting the signal stands for a click on the link, whose place inside the wrapped text
    // would be hard to find.
    emit links->linkActivated(u"step-1--drives"_s);
    EXPECT_TRUE(headingAtTop(u"step-1--drives"_s));
    emit links->linkActivated(u"#details"_s);
    EXPECT_TRUE(headingAtTop(u"details"_s));
    EXPECT_EQ(view.selectedAnchor(), u"details"_s);

    // An anchor no heading has: nothing is highlighted and the document stays where it is.
    const int before = view.detailScrollArea()->verticalScrollBar()->value();
    EXPECT_EQ(view.handleLink(QUrl(u"#nowhere"_s)), HelpWindowView::LinkOutcome::Handled);
    EXPECT_EQ(view.selectedAnchor(), u"nowhere"_s);
    // Gives a scroll that was put off until the next events its chance to happen before the
    // position is compared.
    QApplication::processEvents();
    EXPECT_EQ(view.detailScrollArea()->verticalScrollBar()->value(), before);
    EXPECT_TRUE(opened().isEmpty());
}

struct HelpLinkCase {
    const char *link;
    HelpWindowView::LinkOutcome outcome;
    // What the desktop was asked to open; empty: nothing.
    const char *opened;
};

TEST_F(HelpWindowViewTest, OnlyWebAndMailLinksLeaveTheWindow)
{
    using Outcome = HelpWindowView::LinkOutcome;
    const HelpLinkCase cases[] = {
        { "https://example.org/help", Outcome::Handled, "https://example.org/help" },
        { "HTTPS://example.org/A", Outcome::Handled, "https://example.org/A" },
        { "http://example.org/", Outcome::Handled, "http://example.org/" },
        { "mailto:help@example.org", Outcome::Handled, "mailto:help@example.org" },
        { "MailTo:help@example.org", Outcome::Handled, "mailto:help@example.org" },
        { "file:///etc/passwd", Outcome::Discarded, "" },
        { "ftp://example.org/x", Outcome::Discarded, "" },
        { "zoommtg://example.org/join", Outcome::Discarded, "" },
        { "javascript:alert(1)", Outcome::Discarded, "" },
        { "other-page.md", Outcome::Discarded, "" },
        { "/etc/passwd", Outcome::Discarded, "" },
        { "start-here", Outcome::Handled, "" },
    };
    writeDocument(u"USER-MANUAL.md"_s, kManual);
    HelpWindowView &view = show();
    QStringList expected;
    for (const HelpLinkCase &c : cases) {
        EXPECT_EQ(view.handleLink(QUrl(QString::fromLatin1(c.link))), c.outcome) << c.link;
        // The record of opened addresses grows through the loop, so the expected list grows with
        // it. After the five web and mail links it must stay at five.
        if (*c.opened)
            expected.append(QString::fromLatin1(c.opened));
        EXPECT_EQ(opened(), expected) << c.link;
    }
}

TEST_F(HelpWindowViewTest, AMissingOrBrokenDocumentShowsWhyInRed)
{
    // Without bytes the file is not written, and the error names the subdirectory if there is one.
    // The third case writes a file whose bytes 0xff 0xfe cannot occur in UTF-8.
    struct Case {
        const char *name;
        std::optional<QString> subdirectory;
        std::optional<QByteArray> bytes;
        QString error;
    };
    const Case cases[] = {
        { "USER-MANUAL", std::nullopt, std::nullopt,
            u"USER-MANUAL.md not bundled. Rebuild the app from app/build.sh."_s },
        { "TERMS", u"Legal"_s, std::nullopt,
            u"TERMS.md not bundled (subdir: Legal). Rebuild the app from app/build.sh."_s },
        { "PRIVACY", u"Legal"_s, QByteArray("# Privacy\n\xff\xfe not text\n"), u"PRIVACY.md is not UTF-8 text"_s },
    };
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        if (c.bytes)
            writeDocument((c.subdirectory ? *c.subdirectory + u'/' : QString()) + name + u".md"_s, *c.bytes);
        HelpWindowView &view = show(name, c.subdirectory);
        EXPECT_EQ(view.loadError(), c.error) << c.name;
        QLabel *error = view.findChild<QLabel *>(u"loadError"_s);
        ASSERT_NE(error, nullptr) << c.name;
        EXPECT_EQ(error->text(), u"Could not load manual: "_s + c.error);
        EXPECT_EQ(error->palette().color(QPalette::WindowText), QColor(0xff, 0x3b, 0x30));
        // For PRIVACY this means that even its readable first heading is not listed: a file that
        // fails to decode is refused as a whole.
        EXPECT_TRUE(view.toc().isEmpty());
        EXPECT_TRUE(rows().isEmpty());
        EXPECT_EQ(view.document(), nullptr);
    }
}

// The document is never written, so the window shows its error. The long name and folder make a
// message that has to wrap at a width of 560.
TEST_F(HelpWindowViewTest, TheReasonAManualIsMissingShowsEveryLineInANarrowWindow)
{
    HelpWindowView &view = show(u"A-MANUAL-WITH-A-RATHER-LONG-NAME-FOR-ITS-FOLDER"_s, u"Guides/Getting started"_s);
    view.resize(560, 420);
    QLabel *error = view.findChild<QLabel *>(u"loadError"_s);
    ASSERT_NE(error, nullptr);
    std::string lines;
    // The label gets its new size only once the resize has been processed, so the check is
    // repeated until every line fits.
    EXPECT_TRUE(QTest::qWaitFor([&] { return WidgetChecks::showsEveryLine(*error, &lines); }, kHelpWindowViewWaitMs))
        << lines;
    EXPECT_TRUE(WidgetChecks::shownOnScreen(view, *error, kHelpWindowViewWaitMs));
}

TEST_F(HelpWindowViewTest, EachShowingReadsTheDocumentAnewAndKeepsTheContentsOfTheLastGoodOne)
{
    writeDocument(u"USER-MANUAL.md"_s, kManual);
    HelpWindowView &view = show();
    // Moves the selection away from the first entry, so that the return to the start on the next
    // showing can be seen.
    QTest::mouseClick(row(u"Moving back"_s), Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_TRUE(headingAtTop(u"moving-back"_s));

    // Shown again: the new text, back at the first entry.
    writeDocument(u"USER-MANUAL.md"_s, (u"# Fresh start\n"_s + filler() + u"## Later\n"_s + filler()).toUtf8());
    // Hiding and showing the same window is enough to read the file again; no new view is made.
    view.hide();
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.toc().size(), 2);
    EXPECT_EQ(view.selectedAnchor(), u"fresh-start"_s);
    EXPECT_TRUE(headingAtTop(u"fresh-start"_s));

    // Gone on the next showing: the error, and the sidebar of the last good read stays.
    ASSERT_TRUE(QFile::remove(m_bundle.resources() + u"/USER-MANUAL.md"_s));
    view.hide();
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_TRUE(view.loadError().has_value());
    // Two rows are those of "Fresh start" and "Later". A window that never had a good read lists
    // none in the same situation.
    EXPECT_EQ(rows().size(), 2);
    EXPECT_EQ(view.selectedAnchor(), u"fresh-start"_s);
}

TEST_F(HelpWindowViewTest, ADocumentWithOnlyDeepHeadingsHasNoContentsButItsLinksStillScroll)
{
    writeDocument(u"USER-MANUAL.md"_s,
        (u"Intro with [a link](#deep-two).\n\n### Deep one\n"_s + filler() + u"#### Deep two\n"_s + filler()).toUtf8());
    HelpWindowView &view = show();
    EXPECT_TRUE(view.toc().isEmpty());
    // With no contents there is no first entry to select, so the anchor is unset and the page
    // stays at its top.
    EXPECT_FALSE(view.selectedAnchor());
    EXPECT_EQ(view.detailScrollArea()->verticalScrollBar()->value(), 0);
    EXPECT_EQ(view.handleLink(QUrl(u"#deep-two"_s)), HelpWindowView::LinkOutcome::Handled);
    EXPECT_TRUE(headingAtTop(u"deep-two"_s));
    // Without the "#" only a contents entry is reached.
    EXPECT_EQ(view.handleLink(QUrl(u"deep-one"_s)), HelpWindowView::LinkOutcome::Discarded);
}

// The manual the bundle carries: every heading a section of the assistant's knowledge, every
// in-page link reaching a heading, and the window listing its topics.
TEST(BundledManualTest, EveryHeadingIsASectionAndEveryInPageLinkLands)
{
    TestBundle bundle(u"1.0"_s, u"1"_s);
    bundle.copyResource(u"USER-MANUAL.md"_s, u"USER-MANUAL.md"_s);
    const QString path = bundle.resources() + u"/USER-MANUAL.md"_s;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QString text = QString::fromUtf8(file.readAll());
    const QList<MarkdownBlock> blocks = parseMarkdown(text);
    QStringList titles;
    QSet<QString> anchors;
    for (const MarkdownBlock &block : blocks) {
        if (const auto *heading = block.as<MarkdownHeading>()) {
            // Levels 1 and 2 are the ones the window lists, so a deeper heading would be missing
            // from its contents.
            EXPECT_LT(heading->level, 3) << heading->text.toStdString();
            titles.append(heading->text);
            anchors.insert(heading->anchor);
        }
    }
    // Keeps the comparisons below from passing on a manual that is empty or was not parsed.
    ASSERT_GE(titles.size(), 10);
    // The set drops repeats, so a smaller size means that two headings share an anchor and a link
    // could reach only one of them.
    EXPECT_EQ(anchors.size(), titles.size()) << "two topics share an anchor";

    QStringList sectionTitles;
    const ManualKnowledge manual = ManualKnowledge::fromFile(path);
    for (const ManualKnowledge::Section &section : manual.sections())
        sectionTitles.append(section.title);
    // Both the titles and their order have to agree.
    EXPECT_EQ(sectionTitles, titles);

    // Captures what stands between "(#" and ")": for [moving back](#moving-back) that is
    // moving-back, the form in which the headings' anchors are stored.
    static const QRegularExpression link(uR"(\]\(#([^)]*)\))"_s);
    int links = 0;
    for (auto match = link.globalMatch(text); match.hasNext(); ++links) {
        const QString anchor = match.next().captured(1);
        EXPECT_TRUE(anchors.contains(anchor)) << anchor.toStdString();
    }
    // Without any match the loop would check nothing and still pass, so at least one link is
    // required.
    EXPECT_GT(links, 0);
}
