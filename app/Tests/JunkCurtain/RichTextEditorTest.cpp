/*
 * Tests the editor widget as a user meets it: painting, placeholder, toolbar, keyboard, clipboard,
 * undo and find field. Most tests show a RichTextHost, act by key events or by moving the
 * selection, and then compare the document's flags, the storage or grabbed pixels. Where a test
 * writes into the storage with its own cursor, it does so to set up text without going through the
 * commands. Two tests build the editor by hand instead, to control its parent and the lifetime of
 * its document.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QToolButton>

#include "JunkCurtain/Views/ImageHandleOverlay.h"
#include "Support/QtPrinters.h"
#include "Support/RichTextHost.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;
using Trait = RichTextEditor::Coordinator::FontTrait;

namespace
{

// Sets all three traits explicitly, the ones that are off as well, so a run inserted after a bold
// one does not depend on its neighbour's format.
QTextCharFormat styled(bool bold, bool italic, bool underline)
{
    QTextCharFormat format = RichTextEditor::Coordinator::baseFontFormat();
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(italic);
    format.setFontUnderline(underline);
    return format;
}

// The host is deliberately not shown, as waiting for the window would run the event loop and hide
// the moment before the coordinator arrives.
TEST(RichTextEditorTest, HostGetsTheCoordinatorOnTheNextTurnAndItsButtonsWaitForIt)
{
    RichTextHost host;
    QTextCursor(host.document()->textStorage()).insertText(u"word"_s);
    host.select(0, 4);
    EXPECT_EQ(host.coordinator(), nullptr);
    // With no coordinator yet, the click has to be ignored. It must not be stored up either, or
    // the second click below would toggle the bold off again.
    WidgetChecks::child<QToolButton>(*host.toolbar(), u"bold"_s)->click();
    EXPECT_FALSE(host.document()->textStorage()->begin().begin().fragment().charFormat().fontWeight() >= QFont::Bold);
    // One pass of the event loop is what hands the coordinator to the host.
    QCoreApplication::processEvents();
    ASSERT_EQ(host.coordinator(), host.editor()->coordinator());
    WidgetChecks::child<QToolButton>(*host.toolbar(), u"bold"_s)->click();
    EXPECT_TRUE(host.document()->textStorage()->begin().begin().fragment().charFormat().fontWeight() >= QFont::Bold);
}

TEST(RichTextEditorTest, BorderAndBackgroundFollowTransparent)
{
    for (const bool transparent : { false, true }) {
        SCOPED_TRACE(transparent ? "transparent" : "bordered");
        // A plain red backdrop turns "shows through" into a simple comparison of one pixel's
        // colour.
        QWidget backdrop;
        backdrop.setAutoFillBackground(true);
        QPalette red = backdrop.palette();
        red.setColor(QPalette::Window, QColor(250, 0, 0));
        backdrop.setPalette(red);
        // Declared after the backdrop and so destroyed before it. The editor is a child of the
        // backdrop, which means it briefly outlives its document at the end of each round.
        RichTextDocument document;
        auto *editor = new RichTextEditor(&document, u"Type here"_s, transparent, &backdrop);
        editor->setGeometry(10, 10, 200, 100);
        backdrop.resize(220, 120);
        backdrop.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
        EXPECT_EQ(editor->isTransparent(), transparent);
        EXPECT_EQ(editor->frameShape(), transparent ? QFrame::NoFrame : QFrame::Box);
        const QImage shot = backdrop.grab().toImage();
        // Inside the text area away from the placeholder: the backdrop shows through only
        // when transparent; the edge carries a line only when bordered.
        const QColor inside = shot.pixelColor(10 + 150, 10 + 80);
        EXPECT_EQ(inside == QColor(250, 0, 0), transparent) << inside.name().toStdString();
        // The editor starts at x = 10, so this is its leftmost column, halfway down its height of
        // 100.
        const QColor edge = shot.pixelColor(10, 10 + 50);
        EXPECT_EQ(edge == QColor(250, 0, 0), transparent) << edge.name().toStdString();
        WidgetChecks::saveScreenshot(
            backdrop, transparent ? u"rich-text-editor-transparent"_s : u"rich-text-editor-bordered"_s);
    }
}

// The placeholder's visibility is checked both through the coordinator and in the pixels, since
// either could be right without the other.
TEST(RichTextEditorTest, PlaceholderSitsAtTheInsetAndShowsOnlyWhileTheTextIsEmpty)
{
    RichTextHost host;
    ASSERT_TRUE(host.showAndWait());
    RichTextEditor::Coordinator *c = host.coordinator();
    const int viewportWidth = host.editor()->viewport()->width();
    EXPECT_EQ(c->placeholderRect(), QRectF(11, 6, viewportWidth - 16, 40));
    EXPECT_TRUE(c->isPlaceholderVisible());
    // Where the placeholder's words stand, right of the caret's place (the caret blinks).
    const QRect words(20, 6, 80, 18);
    // Kept as the reference for an empty editor; after typing and deleting a letter the same area
    // must look exactly like this again.
    const QImage empty = host.editor()->viewport()->grab(words).toImage();

    host.editor()->setFocus();
    QTest::keyClicks(host.editor(), u"x"_s);
    EXPECT_FALSE(c->isPlaceholderVisible());
    QTest::keyClick(host.editor(), Qt::Key_Backspace);
    EXPECT_TRUE(c->isPlaceholderVisible());
    EXPECT_EQ(host.editor()->viewport()->grab(words).toImage(), empty);
    host.editor()->setPlainText(u"x"_s);
    EXPECT_NE(host.editor()->viewport()->grab(words).toImage(), empty);
    host.editor()->clear();
    // An image without any letters is content too, so the placeholder must stay hidden.
    c->insertImage(RichTextHost::picture(20, 20, Qt::blue));
    EXPECT_FALSE(c->isPlaceholderVisible());
    host.editor()->selectAll();
    QTest::keyClick(host.editor(), Qt::Key_Delete);
    EXPECT_TRUE(c->isPlaceholderVisible());

    // A view narrower than 16 points gives the placeholder no width, never a negative one.
    host.editor()->setFixedWidth(12);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.editor()->viewport()->width() < 16; }));
    // The width is the viewport's less 16, so a viewport of 12 would give -4 if it were not held
    // at 0.
    EXPECT_EQ(c->placeholderRect().width(), 0);
}

// A caret reports the format that typing would use, taken from the character before it; a
// selection reports its first character, whatever else it contains.
TEST(RichTextEditorTest, FlagsComeFromTheTypingFormatOrTheFirstSelectedCharacter)
{
    RichTextHost host;
    ASSERT_TRUE(host.showAndWait());
    QTextCursor cursor(host.document()->textStorage());
    cursor.insertText(u"plain"_s, styled(false, false, false)); // 0..5
    cursor.insertText(u"BOLD"_s, styled(true, false, false)); // 5..9
    cursor.insertText(u"it"_s, styled(false, true, false)); // 9..11
    cursor.insertText(u"ul"_s, styled(false, false, true)); // 11..13
    struct Case {
        const char *name;
        int start;
        int end;
        bool bold, italic, underline;
    };
    // "SelectionStartingPlain" runs over all of BOLD and still reports no bold.
    // "BackwardSelection" is dragged from 13 to 11, and what counts is the character at 11, the
    // lower position, not the end where the drag began.
    const Case cases[] = {
        { "CaretInPlain", 3, 3, false, false, false },
        { "CaretAfterBold", 7, 7, true, false, false },
        { "CaretAfterItalic", 10, 10, false, true, false },
        { "CaretAfterUnderlined", 12, 12, false, false, true },
        { "SelectionStartingBold", 5, 13, true, false, false },
        { "SelectionStartingPlain", 2, 9, false, false, false },
        { "SelectionStartingItalic", 9, 13, false, true, false },
        { "BackwardSelection", 13, 11, false, false, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host.select(c.start, c.end);
        EXPECT_EQ(host.document()->isBold(), c.bold);
        EXPECT_EQ(host.document()->isItalic(), c.italic);
        EXPECT_EQ(host.document()->isUnderline(), c.underline);
    }
}

// The signal marks a change between image and no image in the selection, not each movement of the
// cursor, so selecting the same image again or backwards stays silent.
TEST(RichTextEditorTest, ImageSelectionIsAnnouncedOncePerChangeAndFramesTheWholeSelection)
{
    RichTextHost host;
    ASSERT_TRUE(host.showAndWait());
    RichTextEditor::Coordinator *c = host.coordinator();
    QTextCursor(host.document()->textStorage()).insertText(u"before "_s);
    // "before " is seven characters long, so the image takes the place from 7 to 8.
    host.select(7, 7);
    c->insertImage(RichTextHost::picture(80, 40, Qt::darkGreen)); // at 7
    QTextCursor end(host.document()->textStorage());
    end.movePosition(QTextCursor::End);
    end.insertText(u" after words"_s);
    QSignalSpy announced(host.document(), &RichTextDocument::imageSelectedChanged);

    struct Step {
        const char *name;
        int start;
        int end;
        bool selected;
        // A running total since the spy was made, not the number for this step, so the steps
        // depend on their order.
        int announcements;
    };
    const Step steps[] = {
        { "Image", 7, 8, true, 1 },
        { "SameImageAgain", 7, 8, true, 1 },
        { "ImageSelectedBackwards", 8, 7, true, 1 },
        { "TextOnly", 0, 6, false, 2 },
        { "Caret", 3, 3, false, 2 },
        { "ImageWithText", 2, 14, true, 3 },
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        host.select(s.start, s.end);
        EXPECT_EQ(host.document()->imageSelected(), s.selected);
        EXPECT_EQ(announced.count(), s.announcements);
        ImageHandleOverlay *overlay = c->imageOverlay();
        // The overlay may not exist yet, so the pointer is tested first; a missing overlay counts
        // as a hidden one.
        EXPECT_EQ(overlay && overlay->isVisible(), s.selected);
        if (!s.selected)
            continue;
        // Steps may select backwards, while the rectangle is asked for with the lower position
        // first.
        const QRectF image = *c->imageRect(std::min(s.start, s.end), std::max(s.start, s.end));
        // The overlay reaches 5 beyond the selection on each side and is then rounded outwards to
        // whole pixels.
        EXPECT_EQ(overlay->geometry(), image.adjusted(-5, -5, 5, 5).toAlignedRect());
    }
    const QRectF imageAlone = *c->imageRect(7, 8);
    EXPECT_NEAR(imageAlone.width(), 80, 0.5);
    EXPECT_NEAR(imageAlone.height(), 40, 0.5);
    const QRectF withText = *c->imageRect(2, 14);
    EXPECT_TRUE(withText.contains(imageAlone));
    // The text on both sides belongs to the framed area, so the frame must be clearly wider than
    // the 80 of the image alone.
    EXPECT_GT(withText.width(), imageAlone.width() + 40);
}

// The coordinator belongs to an editor that is still alive, so its commands can be called after
// the document has gone; they must notice this and do nothing, while plain typing goes on working.
TEST(RichTextEditorTest, EditorOutlivingItsDocumentStaysUsableAndItsCommandsDoNothing)
{
    QWidget window;
    auto *document = new RichTextDocument(&window);
    auto *editor = new RichTextEditor(document, u"Type here"_s, false, &window);
    editor->resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::keyClicks(editor, u"abc"_s);
    RichTextEditor::Coordinator *c = editor->coordinator();
    // Deleting a child takes it out of its parent, so the window will not delete the document a
    // second time.
    delete document;
    editor->selectAll();
    c->toggleTrait(Trait::Bold);
    c->insertLink(u"https://e.example"_s);
    c->resizeSelectedImage(100);
    QTest::keyClicks(editor, u"xyz"_s);
    EXPECT_EQ(editor->toPlainText(), u"xyz"_s);
    // Paints the editor once without its document; the test passes if this gets through.
    editor->grab();
}

// Whether a file is a picture is decided by its content and not by its ending. As soon as one file
// is a picture, the others are dropped; with no picture among them, the paste falls back to the
// address as text.
TEST(RichTextEditorTest, PastedPictureFilesBecomeAttachmentsAndOtherFilesStayText)
{
    RichTextHost host;
    ASSERT_TRUE(host.showAndWait());
    QTemporaryDir dir;
    const QString picture = dir.filePath(u"shot.png"_s);
    const QString notes = dir.filePath(u"notes.png"_s); // named like a picture, holding text
    ASSERT_TRUE(RichTextHost::picture(24, 12, Qt::darkYellow).save(picture));
    QFile fake(notes);
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("just words");
    // Closed before the paste, so that the words are on disk when the editor reads the file.
    fake.close();
    struct Case {
        const char *name;
        QStringList files;
        QString text;
    };
    const Case cases[] = {
        { "PictureAndImpostor", { picture, notes }, u"\uFFFC"_s },
        { "OnlyTheImpostor", { notes }, QUrl::fromLocalFile(notes).toString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host.editor()->clear();
        auto *offer = new QMimeData;
        QList<QUrl> urls;
        for (const QString &file : c.files)
            urls.append(QUrl::fromLocalFile(file));
        offer->setUrls(urls);
        // The clipboard takes ownership of the offer, so it is not deleted here.
        QGuiApplication::clipboard()->setMimeData(offer);
        host.editor()->setFocus();
        QTest::keyClick(host.editor(), Qt::Key_V, Qt::ControlModifier);
        // Trimmed, so white space around the pasted content does not matter to the comparison.
        EXPECT_EQ(host.document()->attributedString()->toPlainText().trimmed(), c.text);
    }
}

TEST(RichTextEditorTest, UndoTakesBackTheUsersEditsAndNeverTheInset)
{
    RichTextHost host;
    ASSERT_TRUE(host.showAndWait());
    host.editor()->setFocus();
    QTest::keyClicks(host.editor(), u"abc"_s);
    host.editor()->selectAll();
    host.coordinator()->toggleTrait(Trait::Bold);
    // More undos than there are edits. The surplus ones would reach the frame's margins if setting
    // these had been recorded as an undo step.
    for (int i = 0; i < 10; ++i)
        QTest::keyClick(host.editor(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(host.document()->textStorage()->isEmpty());
    EXPECT_TRUE(host.document()->isEmpty()); // the undo published its snapshot
    const QTextFrameFormat frame = host.document()->textStorage()->rootFrame()->frameFormat();
    EXPECT_EQ(frame.leftMargin(), 11);
    EXPECT_EQ(frame.topMargin(), 8);
    QTest::keyClicks(host.editor(), u"x"_s);
    // Checks the inset in the layout as well as in the format: the first character must still
    // stand about 11 from the left.
    const QRectF first = host.editor()->cursorRect(QTextCursor(host.document()->textStorage()));
    EXPECT_NEAR(first.left(), 11, 1.5);
}

// Each Return selects the next match after the current one. The second "alpha" starts at 11,
// behind "alpha beta ", and after it the search goes back to the start.
TEST(RichTextEditorTest, FindFieldOpensOnCtrlFAndFindsTheNextMatch)
{
    RichTextHost host;
    ASSERT_TRUE(host.showAndWait());
    QTextCursor(host.document()->textStorage()).insertText(u"alpha beta alpha gamma"_s);
    host.select(0, 0);
    host.editor()->setFocus();
    QTest::keyClick(host.editor(), Qt::Key_F, Qt::ControlModifier);
    QLineEdit *field = host.editor()->findField();
    ASSERT_TRUE(field->isVisible());
    QTest::keyClicks(field, u"alpha"_s);
    // The letters must have gone to the field, so opening it has to move the keyboard focus there.
    EXPECT_EQ(field->text(), u"alpha"_s);
    QTest::keyClick(field, Qt::Key_Return);
    // The Return key is sent to a field inside the editor; neither it nor the typed word may end
    // up in the note.
    EXPECT_EQ(host.document()->textStorage()->toPlainText(), u"alpha beta alpha gamma"_s);
    EXPECT_EQ(host.editor()->textCursor().selectedText(), u"alpha"_s);
    EXPECT_EQ(host.editor()->textCursor().selectionStart(), 0);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(host.editor()->textCursor().selectionStart(), 11);
    QTest::keyClick(field, Qt::Key_Return); // wraps round
    EXPECT_EQ(host.editor()->textCursor().selectionStart(), 0);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(field->isVisible());
}

} // namespace
