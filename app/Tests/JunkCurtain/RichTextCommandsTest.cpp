/*
 * Drives the commands of RichTextEditor::Coordinator through a real, shown editor and checks what
 * reaches the text storage, the document's flags and the published snapshot. The fixture shows the
 * host, takes its coordinator and offers helpers that read formats and pictures straight from the
 * storage. Most tests set the text, make a selection, run a command inside publishes() and then
 * look at the storage. Running through them is one rule: a command that changes text or its
 * formatting publishes once, while one that only alters the typing format or is refused publishes
 * nothing. The last test instead builds a coordinator that has no view.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>

#include "Support/QtPrinters.h"
#include "Support/RichTextHost.h"

using namespace Qt::StringLiterals;
using Trait = RichTextEditor::Coordinator::FontTrait;

namespace
{

class RichTextCommandsTest : public ::testing::Test
{
protected:
    // The order matters: the coordinator reaches the host only after the event loop has run, so it
    // is fetched once the window is up. A failed ASSERT here makes googletest skip the test body,
    // which would otherwise use a null c.
    void SetUp() override
    {
        ASSERT_TRUE(host.showAndWait());
        c = host.coordinator();
        host.editor()->setFocus();
    }

    QTextDocument &storage()
    {
        return *host.document()->textStorage();
    }
    // QTextCursor::charFormat() describes the character before the cursor, hence the step of one.
    // For "aXYb", formatAt(1) puts the cursor at 2 and reads the X. The position must therefore be
    // that of an existing character, not the end of the text.
    QTextCharFormat formatAt(int position)
    {
        QTextCursor cursor(&storage());
        cursor.setPosition(position + 1);
        return cursor.charFormat();
    }
    // Compares with >= so that weights heavier than Bold count as bold too.
    bool boldAt(int position)
    {
        return formatAt(position).fontWeight() >= QFont::Bold;
    }
    QString text()
    {
        return storage().toPlainText();
    }
    // An image format carries just a name and perhaps a size; the pixels are a resource of the
    // document under that name. If the name is unknown the result is a null image, whose size
    // matches no case.
    QImage pictureOf(const QTextImageFormat &format)
    {
        return storage().resource(QTextDocument::ImageResource, QUrl(format.name())).value<QImage>();
    }
    // Walks the fragments of each block. Neighbouring images with identical formats would share
    // one fragment and be found once, so the count is reliable for the single image that these
    // tests insert.
    std::vector<QTextImageFormat> images()
    {
        std::vector<QTextImageFormat> found;
        for (QTextBlock block = storage().begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                if (it.fragment().charFormat().isImageFormat())
                    found.push_back(it.fragment().charFormat().toImageFormat());
            }
        }
        return found;
    }
    // Replaces the whole content and gives the format explicitly. Without it the new text would
    // take on the format at the cursor, and a loop's next case would start with the bold or red
    // left by the one before.
    void setText(const QString &plain)
    {
        QTextCursor cursor(&storage());
        cursor.select(QTextCursor::Document);
        cursor.insertText(plain, RichTextEditor::Coordinator::baseFontFormat());
    }
    // How often the document published a snapshot during `action`.
    template <typename F> int publishes(F action)
    {
        // The spy is made right before the action, so publishes caused by setting up the text are
        // left out. The count is read as soon as the action returns, so a publish put off to a
        // later event loop turn would not be seen.
        QSignalSpy spy(host.document(), &RichTextDocument::attributedStringChanged);
        action();
        return int(spy.count());
    }

    RichTextHost host;
    // Borrowed from the host and null until SetUp has run.
    RichTextEditor::Coordinator *c = nullptr;
};

// Toggling works run by run and does not level the selection: with BB already bold, toggling all
// six letters makes aa and cc bold and BB plain. Three runs change, yet they must arrive as a
// single publish.
TEST_F(RichTextCommandsTest, BoldOverMixedRunsSwapsEachRunAndPublishesOnce)
{
    setText(u"aaBBcc"_s);
    host.select(2, 4);
    c->toggleTrait(Trait::Bold);
    host.select(0, 6);
    EXPECT_EQ(publishes([&] { c->toggleTrait(Trait::Bold); }), 1);
    const bool expected[] = { true, true, false, false, true, true };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(boldAt(i), expected[i]) << i;
    EXPECT_EQ(host.document()->attributedString()->toPlainText(), u"aaBBcc"_s);
    EXPECT_TRUE(host.document()->isBold()); // from the first character
}

// With no selection a trait goes into the typing format alone, so the stored text stays as it is
// and nothing is published until a key is typed.
TEST_F(RichTextCommandsTest, TraitsAtACaretChangeOnlyWhatIsTypedNext)
{
    // Pairs each command with two ways to see its effect: has reads a stored character's format,
    // flag reads what the document reports to the toolbar side.
    struct Case {
        const char *name;
        std::function<void(RichTextEditor::Coordinator &)> command;
        std::function<bool(const QTextCharFormat &)> has;
        std::function<bool(const RichTextDocument &)> flag;
    };
    const Case cases[] = {
        { "Bold",
            [](auto &c) { c.toggleTrait(Trait::Bold); },
            [](const QTextCharFormat &f) { return f.fontWeight() >= QFont::Bold; },
            [](const RichTextDocument &d) {
                return d.isBold();
            } },
        { "Italic",
            [](auto &c) { c.toggleTrait(Trait::Italic); },
            [](const QTextCharFormat &f) { return f.fontItalic(); },
            [](const RichTextDocument &d) {
                return d.isItalic();
            } },
        { "Underline",
            [](auto &c) { c.toggleUnderline(); },
            [](const QTextCharFormat &f) { return f.fontUnderline(); },
            [](const RichTextDocument &d) {
                return d.isUnderline();
            } },
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Resets text and formats, so that one trait cannot leak into the next case.
        setText(u"ab"_s);
        host.select(1, 1);
        EXPECT_EQ(publishes([&] { k.command(*c); }), 0);
        EXPECT_TRUE(k.flag(*host.document())); // at once, before anything is typed
        EXPECT_FALSE(k.has(formatAt(0)));
        QTest::keyClicks(host.editor(), u"XY"_s);
        EXPECT_EQ(text(), u"aXYb"_s);
        EXPECT_TRUE(k.has(formatAt(1)));
        EXPECT_TRUE(k.has(formatAt(2)));
        // Position 3 is the old b, pushed right by XY; it must not pick up the trait from the
        // letters typed before it.
        EXPECT_FALSE(k.has(formatAt(3)));
        EXPECT_EQ(host.document()->attributedString()->toPlainText(), u"aXYb"_s);
        // Toggled again at the caret, the next letters are plain once more.
        k.command(*c);
        EXPECT_FALSE(k.flag(*host.document()));
        QTest::keyClicks(host.editor(), u"z"_s);
        // The text is now "aXYzb", so position 3 is the new z and no longer the b checked above.
        EXPECT_FALSE(k.has(formatAt(3)));
    }
}

// The caret stands after the d and takes over its underline, so the first toggle there has to
// switch off. The typed n lands at position 3 and is plain, while the d at position 2 keeps its
// line.
TEST_F(RichTextCommandsTest, UnderlineAtACaretInsideUnderlinedTextTurnsItOff)
{
    setText(u"under"_s);
    host.select(0, 5);
    c->toggleUnderline();
    host.select(3, 3);
    EXPECT_TRUE(host.document()->isUnderline());
    c->toggleUnderline();
    EXPECT_FALSE(host.document()->isUnderline());
    QTest::keyClicks(host.editor(), u"n"_s);
    EXPECT_FALSE(formatAt(3).fontUnderline());
    EXPECT_TRUE(formatAt(2).fontUnderline());
}

// Monospace replaces the font as a whole, so the bold goes, but the underline is not part of the
// font and has to survive both commands.
TEST_F(RichTextCommandsTest, MonospaceAndResetChangeOnlyTheFont)
{
    setText(u"code"_s);
    host.select(0, 4);
    c->toggleUnderline();
    c->toggleTrait(Trait::Bold);
    EXPECT_EQ(publishes([&] { c->applyMonospace(); }), 1);
    QTextCharFormat f = formatAt(1);
    // value(0) yields an empty string when no family is set, so a missing family fails the
    // comparison instead of reading past the list.
    EXPECT_EQ(f.fontFamilies().toStringList().value(0), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    EXPECT_EQ(f.intProperty(QTextFormat::FontPixelSize), 13);
    EXPECT_LT(f.fontWeight(), QFont::Bold);
    EXPECT_TRUE(f.fontUnderline());
    c->resetFont();
    f = formatAt(1);
    EXPECT_EQ(f.fontFamilies().toStringList().value(0), QGuiApplication::font().family());
    EXPECT_TRUE(f.fontUnderline());
    // At a caret only the typing font changes.
    host.select(4, 4);
    // The caret is at the end of the four letters. Nothing stored changes, so nothing is
    // published; the x typed next lands at position 4 and shows the font.
    EXPECT_EQ(publishes([&] { c->applyMonospace(); }), 0);
    QTest::keyClicks(host.editor(), u"x"_s);
    EXPECT_EQ(formatAt(4).fontFamilies().toStringList().value(0),
        QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
}

// A refused address must leave the text and the caret's surroundings alone and publish nothing; an
// accepted one replaces the selection with the label, or with the address itself if the label is
// absent or empty.
TEST_F(RichTextCommandsTest, LinksReplaceTheSelectionAndRejectUnparsableAddresses)
{
    struct Case {
        const char *name;
        QString before;
        int start, end;
        QString url;
        std::optional<QString> label;
        QString after; // unchanged when the address is refused
        int caret;
    };
    // The caret has to end just after the inserted text. In "NoLabel" the address is 21 characters
    // long and goes in at 1, giving 22; in "SelectedWordReplaced" the five letters of "there"
    // start at 4, giving 9.
    const Case cases[] = {
        { "EmptyAddress", u"ab"_s, 1, 1, QString(), u"x"_s, u"ab"_s, 1 },
        { "SpaceInAddress", u"ab"_s, 1, 1, u"http://exa mple.com"_s, u"x"_s, u"ab"_s, 1 },
        { "BadPort", u"ab"_s, 1, 1, u"http://host:99999999/"_s, std::nullopt, u"ab"_s, 1 },
        { "NoLabel", u"ab"_s, 1, 1, u"https://example.com/p"_s, std::nullopt, u"ahttps://example.com/pb"_s, 22 },
        { "EmptyLabel", u"ab"_s, 2, 2, u"https://e.example"_s, QString(), u"abhttps://e.example"_s, 19 },
        { "SelectedWordReplaced",
            u"see here now"_s,
            4,
            8,
            u"https://e.example/h"_s,
            u"there"_s,
            u"see there now"_s,
            9 },
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        setText(k.before);
        host.select(k.start, k.end);
        // An unchanged text doubles as the mark of a refusal, so a new accepted case needs an
        // after that differs from its before.
        const bool refused = k.after == k.before;
        EXPECT_EQ(publishes([&] { c->insertLink(k.url, k.label); }), refused ? 0 : 1);
        EXPECT_EQ(text(), k.after);
        if (refused)
            continue;
        EXPECT_EQ(host.editor()->textCursor().position(), k.caret);
        EXPECT_FALSE(host.editor()->textCursor().hasSelection());
        const QTextCharFormat link = formatAt(k.start);
        EXPECT_TRUE(link.isAnchor());
        // Compared as QUrl, so that two spellings of the same parsed address count as equal.
        EXPECT_EQ(QUrl(link.anchorHref()), QUrl(k.url));
        EXPECT_TRUE(link.fontUnderline());
        EXPECT_EQ(link.foreground().color(), host.editor()->palette().color(QPalette::Link));
        // The character in front of the link must not have become part of it. The index is held at
        // 0 and the check has no effect for a link at the very start, where there is no such
        // character.
        EXPECT_FALSE(formatAt(k.start - 1 >= 0 ? k.start - 1 : 0).isAnchor() && k.start > 0);
    }
}

// The limit is applied to the format and not to the pixels. A picture 1000 by 500 gets the bounds
// 360 by 180, because 500 * 360 / 1000 is 180, and the stored resource stays 1000 by 500.
TEST_F(RichTextCommandsTest, InsertedImagesAreAtMost360Wide)
{
    struct Case {
        const char *name;
        QSize size;
        // Empty when the picture already fits. Then the format must carry no width at all, which
        // leaves the image at its own size; a width of exactly 360 still counts as fitting.
        std::optional<QSizeF> bounds;
    };
    const Case cases[] = {
        { "Wide", QSize(1000, 500), QSizeF(360, 180) },
        { "Small", QSize(200, 100), std::nullopt },
        { "Exactly360", QSize(360, 90), std::nullopt },
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        setText(u"ab"_s);
        host.select(0, 1); // replaces "a"
        EXPECT_EQ(
            publishes([&] { c->insertImage(RichTextHost::picture(k.size.width(), k.size.height(), Qt::red)); }), 1);
        // An image takes up one character in the text, U+FFFC, so the caret behind it is at 1.
        EXPECT_EQ(text(), u"\uFFFCb"_s);
        EXPECT_EQ(host.editor()->textCursor().position(), 1);
        const std::vector<QTextImageFormat> found = images();
        // Has to be an ASSERT, since the lines below index the first element.
        ASSERT_EQ(found.size(), 1U);
        EXPECT_EQ(pictureOf(found[0]).size(), k.size);
        EXPECT_EQ(found[0].hasProperty(QTextFormat::ImageWidth), k.bounds.has_value());
        if (k.bounds) {
            EXPECT_EQ(QSizeF(found[0].width(), found[0].height()), *k.bounds);
        }
    }
}

// Whole lines are rebuilt even if the selection covers only part of one. Empty lines get neither a
// prefix nor a number, so numbering runs on across them, and a second run adds to the first
// instead of undoing it.
TEST_F(RichTextCommandsTest, ListCommandsPrefixOrNumberTheTouchedNonEmptyLines)
{
    const QString bullet = u"\u2022 "_s;
    struct Case {
        const char *name;
        QString before;
        int start, end;
        bool numbered;
        int times;
        QString after;
        int selectionStart, selectionEnd;
    };
    // The new selection spans the rebuilt lines, including the newline of the last one if it has
    // one. In "SelectionInsideOneLine" the second line starts at 6 and holds two characters of
    // bullet, six letters and a newline, so it ends at 15. In "NumbersTwice" the three original
    // characters grow by four prefixes of three, giving 15.
    const Case cases[] = {
        { "BulletsSkipEmptyLine",
            u"one\n\nthree"_s,
            0,
            10,
            false,
            1,
            bullet + u"one\n\n"_s + bullet + u"three"_s,
            0,
            14 },
        { "BulletsTwice",
            u"one\n\nthree"_s,
            0,
            10,
            false,
            2,
            bullet + bullet + u"one\n\n"_s + bullet + bullet + u"three"_s,
            0,
            18 },
        { "SelectionInsideOneLine",
            u"first\nsecond\nthird"_s,
            8,
            9,
            false,
            1,
            u"first\n"_s + bullet + u"second\nthird"_s,
            6,
            15 },
        { "CaretTouchesItsLine", u"first\nsecond"_s, 2, 2, false, 1, bullet + u"first\nsecond"_s, 0, 8 },
        { "NumbersWithFinalNewline", u"one\n\nthree\nafter"_s, 0, 11, true, 1, u"1. one\n\n2. three\nafter"_s, 0, 17 },
        { "NumbersWithoutFinalNewline", u"one\n\nthree"_s, 0, 10, true, 1, u"1. one\n\n2. three"_s, 0, 16 },
        { "NumbersTwice", u"a\nb"_s, 0, 3, true, 2, u"1. 1. a\n2. 2. b"_s, 0, 15 },
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        setText(k.before);
        // Paints everything red first, so the colour check further down can tell rebuilt lines
        // from lines that merely kept their old format.
        QTextCursor colour(&storage());
        colour.select(QTextCursor::Document);
        QTextCharFormat red;
        red.setForeground(QColor(255, 0, 0));
        colour.mergeCharFormat(red);
        host.select(k.start, k.end);
        for (int i = 0; i < k.times; ++i) {
            // Counted for each run, so a command repeated twice must publish once each time and
            // not once per line.
            EXPECT_EQ(publishes([&] { k.numbered ? c->numberSelectedLines() : c->prefixSelectedLines(bullet); }), 1);
        }
        EXPECT_EQ(text(), k.after);
        EXPECT_EQ(host.document()->attributedString()->toPlainText(), k.after);
        EXPECT_EQ(host.editor()->textCursor().selectionStart(), k.selectionStart);
        EXPECT_EQ(host.editor()->textCursor().selectionEnd(), k.selectionEnd);
        // The rebuilt lines take the base font and the text colour.
        const QTextCharFormat rebuilt = formatAt(k.selectionStart);
        EXPECT_EQ(rebuilt.foreground().color(), host.editor()->palette().color(QPalette::Text));
        EXPECT_EQ(rebuilt.intProperty(QTextFormat::FontPixelSize), 13);
    }
}

// A requested width is held between 40 and the available width, and the height is worked out anew
// from the picture's own proportions.
TEST_F(RichTextCommandsTest, ResizeClampsAndKeepsProportionsFromTheImagesOwnSize)
{
    // Taken from the live layout, because the upper limit depends on how wide the host's view
    // turned out. The check below keeps it well clear of the lower limit, so that the two clamping
    // cases test different things.
    const qreal available = storage().textWidth() - 22;
    ASSERT_GT(available, 100);
    struct Case {
        const char *name;
        QSize own;
        // Without a value the image is fitted to the available width, which also enlarges a small
        // one.
        std::optional<qreal> requested;
        bool caret;
        qreal width; // 0: untouched
    };
    const Case cases[] = {
        { "CaretDoesNothing", QSize(200, 100), 120, true, 0 },
        { "TenGivesForty", QSize(200, 100), 10, false, 40 },
        { "WithinBounds", QSize(200, 100), 150, false, 150 },
        { "LargerThanAvailable", QSize(200, 100), 5000, false, available },
        { "NoWidthFitsASmallImage", QSize(50, 20), std::nullopt, false, available },
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        setText(u"x"_s);
        host.select(1, 1);
        c->insertImage(RichTextHost::picture(k.own.width(), k.own.height(), Qt::magenta));
        // A first resize, so the proportions below must come from the own size, not this one.
        host.select(1, 2);
        // Leaves the image at 77 wide before the real call. In the caret case this 77 must still
        // be there afterwards, which proves that nothing was touched.
        c->resizeSelectedImage(77);
        // The image lies at 1 to 2. The selection from 0 also takes in the x, so the command has
        // to find the image inside a wider selection; the caret at 2 stands right behind the image
        // and must not count as selecting it.
        host.select(k.caret ? 2 : 0, 2);
        const int published = publishes([&] { c->resizeSelectedImage(k.requested); });
        const QTextImageFormat image = images().at(0);
        if (k.width == 0) {
            EXPECT_EQ(published, 0);
            EXPECT_DOUBLE_EQ(image.width(), 77);
            continue;
        }
        EXPECT_EQ(published, 1);
        EXPECT_DOUBLE_EQ(image.width(), k.width);
        // For "TenGivesForty" this is 100 * 40 / 200, a height of 20.
        EXPECT_DOUBLE_EQ(image.height(), k.own.height() * k.width / k.own.width());
    }
}

// When the available width drops below 40 the two limits contradict each other, and the lower one
// wins. A picture of 300 by 150 then becomes 40 by 20.
TEST_F(RichTextCommandsTest, ResizeInANarrowViewIsNeverBelowForty)
{
    setText(QString());
    c->insertImage(RichTextHost::picture(300, 150, Qt::cyan));
    host.editor()->setFixedWidth(50);
    // The limit is computed from the layout's text width, so the test waits until that has
    // followed the narrower widget; resizing earlier could still use the old width.
    ASSERT_TRUE(QTest::qWaitFor([&] { return storage().textWidth() - 22 < 40; }));
    host.select(0, 1);
    c->resizeSelectedImage(std::nullopt);
    EXPECT_DOUBLE_EQ(images().at(0).width(), 40);
    EXPECT_DOUBLE_EQ(images().at(0).height(), 20);
}

// Sends real key events to the editor, so this covers the path from shortcut to command. All three
// traits must add up on the same text, as no command may drop what an earlier one set.
TEST_F(RichTextCommandsTest, KeyboardShortcutsRunTheTraitCommands)
{
    setText(u"key"_s);
    host.select(0, 3);
    QTest::keyClick(host.editor(), Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(host.editor(), Qt::Key_I, Qt::ControlModifier);
    QTest::keyClick(host.editor(), Qt::Key_U, Qt::ControlModifier);
    const QTextCharFormat f = formatAt(1);
    EXPECT_GE(f.fontWeight(), QFont::Bold);
    EXPECT_TRUE(f.fontItalic());
    EXPECT_TRUE(f.fontUnderline());
    EXPECT_TRUE(host.document()->isBold() && host.document()->isItalic() && host.document()->isUnderline());
}

// The coordinator is given a document but never a view, so each command has to notice that and
// return before it touches the storage. The document is declared first and so outlives the
// coordinator that refers to it.
TEST_F(RichTextCommandsTest, CommandsDoNothingOnceTheTextViewIsGone)
{
    RichTextDocument document;
    RichTextEditor::Coordinator orphan(&document);
    orphan.toggleTrait(Trait::Bold);
    orphan.insertLink(u"https://e.example"_s);
    orphan.insertImage(RichTextHost::picture(5, 5, Qt::red));
    orphan.prefixSelectedLines(u"- "_s);
    orphan.numberSelectedLines();
    orphan.resizeSelectedImage(100);
    orphan.refreshImageSelection();
    EXPECT_TRUE(document.textStorage()->isEmpty());
    EXPECT_FALSE(document.imageSelected());
}

} // namespace
