/*
 * Builds MarkdownView windows from short Markdown texts and checks the widgets that come out:
 * their names, texts, fonts and sizes, and for palettes the pixels on the screen. Most tests go
 * through show(), which replaces the fixture's view, waits until its window is exposed and fits
 * the height to the width. named() and child() then find the parts by object name, so those names
 * are part of what is tested. Geometry is meaningful after show() has returned, and widget
 * pointers taken before a further show() are dead after it.
 */
#include "Engagement/Views/MarkdownView.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "Support/TestBundle.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;
using WidgetChecks::child;

namespace
{

class MarkdownViewTest : public ::testing::Test
{
protected:
    // The view alone in a window `width` wide, shown and laid out.
    MarkdownView &show(const QString &markdown, int width = 480)
    {
        // Replacing the view destroys the former one with its child widgets, so lists from an
        // earlier show() in the same test must not be used again.
        m_view = std::make_unique<MarkdownView>();
        m_view->setMarkdown(markdown);
        // Never zero high, so even an empty document gets a window on the screen.
        m_view->resize(width, std::max(20, m_view->sizeHint().height()));
        // The window has to be up before the second resize, which measures again once the view has
        // been laid out on a screen.
        m_view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
        // Wrapped text needs a height that depends on the width. QWidget answers -1 from
        // heightForWidth() when there is no such dependence, and then the size hint serves.
        m_view->resize(width, std::max(20, m_view->heightForWidth(width) > 0 ? m_view->heightForWidth(width)
                                                                             : m_view->sizeHint().height()));
        // Delivers the pending resize and layout events, so that the tests read settled positions.
        QApplication::processEvents();
        return *m_view;
    }

    // Searches the whole tree below the view, not just direct children, and gives an empty list
    // when nothing has the name. Tests index the result in document order.
    template <typename T> QList<T *> named(const QString &name) const
    {
        return m_view->findChildren<T *>(name);
    }

    // Declared before m_view and so destroyed after it: the bundle's resources, where one test
    // puts a picture, outlast the view that shows them.
    TestBundle m_bundle { u"1.0"_s, u"1"_s };
    std::unique_ptr<MarkdownView> m_view;
};

QColor screenPixel(QWidget *widget, QPoint at)
{
    // The X server's own picture of the screen, not a fresh painting of the widget.
    const QPoint global = widget->mapToGlobal(at);
    // Window 0 means the screen as a whole, which is why the point was first mapped to global
    // coordinates. A failed grab gives an invalid colour, which equals none of the palette
    // colours, so the comparison fails instead of passing by chance.
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage();
    return shot.isNull() ? QColor() : shot.pixelColor(0, 0);
}

} // namespace

TEST_F(MarkdownViewTest, HeadingsHaveTheirSizesAndAnchorsAndStayLiteral)
{
    show(u"# One **x**\n## Two\n### Three\n#### Four\n\nSome **x** text"_s);
    const QList<QLabel *> headings = named<QLabel>(u"heading"_s);
    ASSERT_EQ(headings.size(), 4);
    // The three arrays run in step with the headings: entry i belongs to level i + 1. For level 1
    // that is 24 pixels, 18 above and the anchor "one-x", made from "One **x**" in lower case with
    // the asterisks dropped and the space as a hyphen.
    const int sizes[] = { 24, 19, 15, 13 };
    const int above[] = { 18, 14, 8, 8 };
    const QString anchors[] = { u"one-x"_s, u"two"_s, u"three"_s, u"four"_s };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(headings[i]->font().pixelSize(), sizes[i]);
        EXPECT_EQ(headings[i]->font().weight(), QFont::DemiBold);
        EXPECT_EQ(headings[i]->contentsMargins().top(), above[i]);
        EXPECT_EQ(headings[i]->contentsMargins().bottom(), 4);
        EXPECT_EQ(m_view->headingWidget(anchors[i]), headings[i]);
    }
    // A level past the fourth gets the size of the fourth instead of shrinking further.
    EXPECT_EQ(MarkdownView::headingFont(7).pixelSize(), 13);
    // The same "**x**" stays as typed in a heading but becomes bold in the paragraph below. Plain
    // text format keeps the label from reading a heading as rich text.
    EXPECT_EQ(headings[0]->text(), u"One **x**"_s);
    EXPECT_EQ(headings[0]->textFormat(), Qt::PlainText);
    auto *paragraph = child<QLabel>(*m_view, u"paragraph"_s);
    EXPECT_TRUE(paragraph->text().contains(u"<b>x</b>"_s)) << paragraph->text().toStdString();
    EXPECT_EQ(m_view->headingWidget(u"none"_s), nullptr);
    // Ordered top to bottom on the page.
    EXPECT_LT(headings[0]->y(), headings[3]->y());

    // Two headings with one anchor: the first in the document is the scroll target.
    show(u"## Same\ntext\n## Same"_s);
    const QList<QLabel *> same = named<QLabel>(u"heading"_s);
    ASSERT_EQ(same.size(), 2);
    EXPECT_EQ(m_view->headingWidget(u"same"_s), same[0]);
}

TEST_F(MarkdownViewTest, ListsNumberFromOneAndBulletsShowADot)
{
    // The numbers 3, 7 and 9 in the source are ignored and the items count 1, 2, 3. Both bullet
    // signs, "-" and "*", end up in one list.
    show(u"3. three\n7. seven\n9. nine\n\n- a\n* b"_s);
    QStringList numbers;
    for (QLabel *marker : child<QWidget>(*m_view, u"numberedList"_s)->findChildren<QLabel *>(u"marker"_s))
        numbers << marker->text();
    EXPECT_EQ(numbers, (QStringList { u"1."_s, u"2."_s, u"3."_s }));
    QStringList bullets;
    for (QLabel *marker : child<QWidget>(*m_view, u"bulletList"_s)->findChildren<QLabel *>(u"marker"_s)) {
        bullets << marker->text();
        EXPECT_EQ(marker->width(), 10);
    }
    EXPECT_EQ(bullets, (QStringList { u"•"_s, u"•"_s }));
}

TEST_F(MarkdownViewTest, LongCodeScrollsSidewaysAndIsTheOnlySelectableText)
{
    // The 400 letters in one line are far wider than the 400 pixel window, so the code has to
    // overflow sideways.
    show(u"Intro\n\n```python\nprint('"_s + QString(400, u'x') + u"')\nsecond\n```"_s, 400);
    auto *scroll = child<QScrollArea>(*m_view, u"codeScroll"_s);
    auto *code = child<QLabel>(*m_view, u"code"_s);
    ASSERT_TRUE(scroll && code);
    EXPECT_FALSE(code->wordWrap());
    EXPECT_LE(scroll->width(), 400);
    // Without wrapping the label keeps its full text width, and the excess over the viewport is
    // what gives the scroll bar a range. The bar stays hidden although that range is above zero.
    EXPECT_GT(code->width(), scroll->viewport()->width());
    EXPECT_GT(scroll->horizontalScrollBar()->maximum(), 0);
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    // Every line shows: the area is as tall as the text.
    EXPECT_GE(scroll->viewport()->height(), code->height());
    // The language word after the opening fence is not part of the text shown.
    EXPECT_FALSE(m_view->shownText().contains(u"python"_s));
    // Goes through the labels of the whole view, so the intro paragraph is checked as well as the
    // code.
    for (QLabel *label : m_view->findChildren<QLabel *>()) {
        const bool selectable = label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
        EXPECT_EQ(selectable, label == code) << label->text().toStdString();
    }
}

TEST_F(MarkdownViewTest, TableRowsDivideTheirOwnWidth)
{
    show(u"| A | B |\n|---|---|\n| 1 | 2 |\n| only |"_s, 400);
    auto *header = child<QWidget>(*m_view, u"tableHeader"_s);
    const QList<QWidget *> rows = named<QWidget>(u"tableRow"_s);
    ASSERT_EQ(rows.size(), 2);
    const QList<QLabel *> headerCells = header->findChildren<QLabel *>(u"tableCell"_s);
    ASSERT_EQ(headerCells.size(), 2);
    // One pixel of slack covers the rounding when a width does not divide evenly by two.
    EXPECT_NEAR(headerCells[0]->width(), header->width() / 2, 1);
    EXPECT_NEAR(headerCells[1]->width(), header->width() / 2, 1);
    EXPECT_TRUE(headerCells[0]->font().bold());
    // The last row has a single cell. It fills the whole row instead of keeping to column A,
    // because a row shares out its width among its own cells.
    const QList<QLabel *> shortRow = rows[1]->findChildren<QLabel *>(u"tableCell"_s);
    ASSERT_EQ(shortRow.size(), 1);
    EXPECT_EQ(shortRow[0]->width(), rows[1]->width());
    EXPECT_FALSE(shortRow[0]->font().bold());
    // Checking the role and not a fixed colour keeps this true under whichever palette is in use.
    EXPECT_EQ(shortRow[0]->foregroundRole(), QPalette::PlaceholderText);

    // A header with no body rows still makes a table.
    show(u"| Only | Header |\n|---|---|"_s, 400);
    EXPECT_TRUE(named<QWidget>(u"tableRow"_s).isEmpty());
    EXPECT_EQ(named<QWidget>(u"tableHeader"_s).size(), 1);
}

TEST_F(MarkdownViewTest, PicturesShowOrFallBackToTheirPlaceholder)
{
    QTemporaryDir scratch;
    // Twice as wide as tall and much narrower than the 400 pixel column, so the picture has to be
    // enlarged five times to fill it.
    QImage picture(80, 40, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(scratch.filePath(u"wide.png"_s)));
    QDir(m_bundle.resources()).mkpath(u"img"_s);
    ASSERT_TRUE(picture.save(m_bundle.resources() + u"/img/flow.png"_s));
    // Begins like a PNG and has the right extension but cannot be decoded, so finding the file is
    // not enough for a picture to show.
    QFile notImage(scratch.filePath(u"fake.png"_s));
    ASSERT_TRUE(notImage.open(QIODevice::WriteOnly));
    notImage.write("\x89PNG but not really");
    notImage.close();

    // A relative path is looked up in the bundle's resources. The folder "img" exists but is no
    // picture file, and a web address gives no path, so both come back empty.
    EXPECT_EQ(resolveImagePath(u"img/flow.png"_s), m_bundle.resources() + u"/img/flow.png"_s);
    EXPECT_EQ(resolveImagePath(u"img"_s), std::nullopt);
    EXPECT_EQ(resolveImagePath(u"https://example.com/x.png"_s), std::nullopt);

    // A placeholder shows the alternative text in brackets when there is one, as in "(Web)", and
    // otherwise "image:" with the source as written.
    const struct
    {
        QString line;
        std::optional<QString> placeholder; // none: the picture shows
    } cases[] = {
        { u"![Flow](img/flow.png)"_s, std::nullopt },
        { u"![]("_s + scratch.filePath(u"wide.png"_s) + u')', std::nullopt },
        { u"![](missing/nothing.png)"_s, u"(image: missing/nothing.png)"_s },
        { u"![Web](https://example.com/x.png)"_s, u"(Web)"_s },
        { u"![]("_s + scratch.filePath(u"fake.png"_s) + u')', u"(image: "_s + scratch.filePath(u"fake.png"_s) + u')' },
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.line.toStdString());
        show(testCase.line, 400);
        const QList<QLabel *> texts = named<QLabel>(u"placeholderText"_s);
        if (testCase.placeholder) {
            ASSERT_EQ(texts.size(), 1);
            EXPECT_EQ(texts[0]->text(), *testCase.placeholder);
            EXPECT_TRUE(texts[0]->font().italic());
            EXPECT_TRUE(named<QWidget>(u"picture"_s).isEmpty());
        } else {
            EXPECT_TRUE(texts.isEmpty());
            auto *box = child<QWidget>(*m_view, u"picture"_s);
            ASSERT_TRUE(box);
            // Scaled to the column, aspect kept: 400 wide is 200 tall.
            const QWidget *shown = box->findChildren<QWidget *>().value(0);
            // value(0) gives null for an empty list, so a box without a child stops the test here
            // instead of crashing it.
            ASSERT_TRUE(shown);
            EXPECT_EQ(shown->width(), 400);
            EXPECT_EQ(shown->height(), 200);
        }
    }
}

TEST_F(MarkdownViewTest, CodeBackgroundFollowsLightAndDarkPalettes)
{
    const struct
    {
        const char *name;
        QColor window;
        QColor base;
        QColor text;
    } palettes[] = {
        { "light", QColor(0xec, 0xec, 0xec), QColor(0xff, 0xff, 0xff), QColor(0x1d, 0x1d, 0x1f) },
        { "dark", QColor(0x1e, 0x1e, 0x1e), QColor(0x2d, 0x2d, 0x30), QColor(0xf5, 0xf5, 0xf7) },
    };
    for (const auto &scheme : palettes) {
        SCOPED_TRACE(scheme.name);
        QPalette palette;
        palette.setColor(QPalette::Window, scheme.window);
        palette.setColor(QPalette::Base, scheme.base);
        palette.setColor(QPalette::WindowText, scheme.text);
        palette.setColor(QPalette::Text, scheme.text);
        QColor secondary = scheme.text;
        secondary.setAlphaF(0.55f);
        palette.setColor(QPalette::PlaceholderText, secondary);
        // Built by hand because show() would put a view with the default palette in its place.
        m_view = std::make_unique<MarkdownView>();
        m_view->setPalette(palette);
        m_view->setAutoFillBackground(true);
        m_view->setMarkdown(u"# Title\n\n```\nls -l\n```\n\n- item\n\n| A |\n|---|\n| 1 |"_s);
        m_view->resize(360, 320);
        m_view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
        QWidget *code = child<QScrollArea>(*m_view, u"codeScroll"_s)->parentWidget();
        // Within the code text's own padding, and right of the text, both on the code background.
        QWidget *text = child<QLabel>(*m_view, u"code"_s);
        const QPoint inside = text->mapTo(m_view.get(), QPoint(3, 3));
        // Twenty pixels from the right edge at half height: "ls -l" is far too short to reach
        // there, so the point shows background and not a letter.
        const QPoint beside = code->mapTo(m_view.get(), QPoint(code->width() - 20, code->height() / 2));
        // Two pixels above the code block, where the view's own window colour must show.
        const QPoint outside = code->mapTo(m_view.get(), QPoint(code->width() / 2, -2));
        QColor seen;
        // An exposed window may not have its pixels on the screen yet, so this polls until the
        // colour arrives. The last colour read stays in seen for the failure message.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            seen = screenPixel(m_view.get(), inside);
            return seen == scheme.base;
        })) << seen.name().toStdString();
        EXPECT_EQ(screenPixel(m_view.get(), beside), scheme.base);
        EXPECT_EQ(screenPixel(m_view.get(), outside), scheme.window);
        WidgetChecks::saveScreenshot(*m_view, u"MarkdownView-"_s + QString::fromLatin1(scheme.name));
    }
}

TEST_F(MarkdownViewTest, EmptyAndHostileDocumentsDrawWithoutTrouble)
{
    show(QString());
    EXPECT_TRUE(m_view->findChildren<QLabel *>().isEmpty());
    QString tableOnly;
    for (int i = 0; i < 300; ++i)
        tableOnly += u"|a|b|\n|---|---|\n\n"_s;
    // The blank line after each pair keeps the 300 tables apart.
    show(tableOnly);
    EXPECT_EQ(named<QWidget>(u"tableHeader"_s).size(), 300);
    // Without blank lines between them, every later line with a bar is a row of the first table.
    show(u"|a|b|\n|---|---|\n"_s.repeated(50));
    EXPECT_EQ(named<QWidget>(u"tableHeader"_s).size(), 1);
    // 50 repeats are 100 lines. The first two make the header, and the other 98 become rows, even
    // those that look like separators.
    EXPECT_EQ(named<QWidget>(u"tableRow"_s).size(), 98);
    show(u"```\n"_s.repeated(301));
    // 300 of the 301 fences pair up into 150 empty blocks. The last one has no partner and opens a
    // block that runs to the end, which makes 151.
    EXPECT_EQ(named<QLabel>(u"code"_s).size(), 151);
}
