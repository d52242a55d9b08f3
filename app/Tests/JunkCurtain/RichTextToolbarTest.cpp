/*
 * Checks the editor's toolbar from outside: which closure a button runs, what the character label
 * shows and which buttons report themselves as active. The first test builds a bare toolbar whose
 * closures record their names. The other two use a whole host, edit or select through its document
 * and coordinator, and then read what the toolbar shows.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

#include "Support/QtPrinters.h"
#include "Support/RichTextHost.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

// Names come in toolbar order, so an expected list must have that order too. A button without the
// "active" property counts as unlit, since an invalid QVariant converts to false.
std::vector<QString> activeButtons(const RichTextToolbar &toolbar)
{
    std::vector<QString> active;
    for (QToolButton *button : toolbar.buttons()) {
        if (button->property("active").toBool())
            active.push_back(button->objectName());
    }
    return active;
}

TEST(RichTextToolbarTest, ButtonsComeInOrderWithTheirHelpAndRunTheirOwnClosure)
{
    RichTextDocument document;
    std::vector<QString> ran;
    // The closures hold a reference to `ran`, which is declared before the toolbar and so outlives
    // it.
    auto record = [&](const char *name) {
        return [&ran, name] {
            ran.push_back(QString::fromLatin1(name));
        };
    };
    // Closures are matched to buttons by position; the rows below must follow the same order.
    RichTextToolbar toolbar(&document,
        { record("bold"),
            record("italic"),
            record("underline"),
            record("monospace"),
            record("reset"),
            record("link"),
            record("bullets"),
            record("numbers") });
    struct Row {
        const char *symbol;
        const char *help;
        const char *runs;
    };
    const Row rows[] = {
        { "bold", "Bold", "bold" },
        { "italic", "Italic", "italic" },
        { "underline", "Underline", "underline" },
        { "chevron.left.forwardslash.chevron.right", "Monospace (code)", "monospace" },
        { "textformat.size", "Reset font", "reset" },
        { "link", "Insert link", "link" },
        { "list.bullet", "Bullet list", "bullets" },
        { "list.number", "Numbered list", "numbers" },
    };
    toolbar.show();
    // Clicks and the x positions compared below need a window that is shown and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&toolbar));
    // Stops here on a wrong count, because the loop indexes eight buttons and eight rows.
    ASSERT_EQ(toolbar.buttons().size(), 8);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(rows[i].symbol);
        QToolButton *button = toolbar.buttons().at(i);
        EXPECT_EQ(button->objectName(), QLatin1String(rows[i].symbol));
        EXPECT_EQ(button->toolTip(), QLatin1String(rows[i].help));
        EXPECT_EQ(button->size(), QSize(26, 22));
        QTest::mouseClick(button, Qt::LeftButton);
        // One click must add exactly one name: after the third button, i is 2 and three names are
        // recorded.
        ASSERT_EQ(ran.size(), std::size_t(i + 1));
        EXPECT_EQ(ran.back(), QLatin1String(rows[i].runs));
        if (i > 0) {
            EXPECT_LT(toolbar.buttons().at(i - 1)->x(), button->x());
        }
    }
    EXPECT_LT(toolbar.buttons().last()->geometry().right(), toolbar.characterCount()->x());
}

TEST(RichTextToolbarTest, CountsUserPerceivedCharactersOfTheSnapshot)
{
    struct Case {
        const char *name;
        QString text;
        int pictures;
        QString shown;
    };
    // In CombinedAndEmoji the accented e, a space, the thumb with its skin tone, a space and the
    // two-letter flag make 5, although the string has 12 UTF-16 units. A line break and a picture
    // count as one each, and the label says "characters" even for 1.
    const Case cases[] = {
        { "Empty", QString(), 0, u"0 characters"_s },
        { "OneImage", QString(), 1, u"1 characters"_s },
        { "Ascii", u"hello"_s, 0, u"5 characters"_s },
        { "CombinedAndEmoji", u"e\u0301 \U0001F44D\U0001F3FD \U0001F1E9\U0001F1EA"_s, 0, u"5 characters"_s },
        { "TwoLines", u"ab\ncd"_s, 0, u"5 characters"_s },
        { "TextAndImage", u"ab"_s, 1, u"3 characters"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RichTextHost host;
        ASSERT_TRUE(host.showAndWait());
        QTextCursor cursor(host.document()->textStorage());
        cursor.insertText(c.text);
        for (int i = 0; i < c.pictures; ++i)
            host.coordinator()->insertImage(RichTextHost::picture(10, 10, Qt::red));
        // The edits above go straight into the storage; this hands a copy of it over as the
        // attributed string, the snapshot whose count is checked.
        host.document()->setAttributedString(host.document()->copyOfStorage());
        EXPECT_EQ(host.toolbar()->characterCount()->text(), c.shown);
    }
}

TEST(RichTextToolbarTest, OnlyTheStyleButtonsLightUpAndTheyFollowTheCaret)
{
    RichTextHost host;
    ASSERT_TRUE(host.showAndWait());
    RichTextEditor::Coordinator *c = host.coordinator();
    // "plain" covers 0 to 5, "bold" 6 to 10 and "both" 11 to 15, the offsets used by the
    // selections below.
    QTextCursor(host.document()->textStorage()).insertText(u"plain bold both"_s);
    host.select(6, 10);
    c->toggleTrait(RichTextEditor::Coordinator::FontTrait::Bold);
    host.select(11, 15);
    c->toggleTrait(RichTextEditor::Coordinator::FontTrait::Bold);
    c->toggleTrait(RichTextEditor::Coordinator::FontTrait::Italic);
    c->toggleUnderline();
    host.linkAnswer = RichTextHost::LinkAnswer { u"https://e.example"_s, u"e"_s };
    struct Case {
        const char *name;
        int start, end;
        std::vector<QString> lit;
    };
    // A range is judged by its first character: 2 to 15 lights nothing although bold text follows,
    // and 15 to 11 gives the same as 11 to 15. A caret at the end takes the format of the
    // character before it.
    const Case cases[] = {
        { "CaretInPlain", 3, 3, {} },
        { "CaretMovedIntoBold", 8, 8, { u"bold"_s } },
        { "RangeStartingPlain", 2, 15, {} },
        { "RangeStartingBold", 6, 15, { u"bold"_s } },
        { "BackwardRangeStartingInAllThree", 15, 11, { u"bold"_s, u"italic"_s, u"underline"_s } },
        { "CaretAtEndOfAllThree", 15, 15, { u"bold"_s, u"italic"_s, u"underline"_s } },
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        host.select(k.start, k.end);
        EXPECT_EQ(activeButtons(*host.toolbar()), k.lit);
    }
    WidgetChecks::saveScreenshot(host, u"rich-text-toolbar-lit"_s);
    // The other buttons never light, whatever they did.
    for (QToolButton *button : host.toolbar()->buttons())
        QTest::mouseClick(button, Qt::LeftButton);
    // The clicks also changed the formatting, so no exact set is expected, only that nothing
    // outside the three styles is lit.
    for (const QString &lit : activeButtons(*host.toolbar()))
        EXPECT_TRUE(lit == u"bold"_s || lit == u"italic"_s || lit == u"underline"_s) << lit.toStdString();
}

} // namespace
