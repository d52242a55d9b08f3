/*
 * Checks the document model without an editor: its emptiness, flags, snapshots, HTML and RTFD
 * data, and its refusal to load resources. Two texts are in play, the live storage that cursors
 * edit and the published snapshot, and here a test has to carry changes over itself with
 * setAttributedString(copyOfStorage()). Loading RTFD data replaces both at once, or neither if the
 * data cannot be read.
 */
#include "JunkCurtain/Views/RichTextDocument.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

#include "Support/QtPrinters.h"
#include "Support/RichTextHost.h"

using namespace Qt::StringLiterals;

namespace
{

// The pixels are registered under a name first, and the inserted format then refers to that name.
// The fresh cursor stands at 0, so the picture lands before any text already there, which is why
// later checks expect U+FFFC in front. The name is fixed, so a second picture in the same storage
// would replace the first one's pixels.
void insertPicture(QTextDocument &storage, const QImage &image)
{
    storage.addResource(QTextDocument::ImageResource, QUrl(u"attachment:p"_s), image);
    QTextImageFormat format;
    format.setName(u"attachment:p"_s);
    QTextCursor(&storage).insertImage(format);
}

TEST(RichTextDocumentTest, NewDocumentIsEmptyWithAllFlagsOff)
{
    RichTextDocument document;
    EXPECT_TRUE(document.isEmpty());
    EXPECT_FALSE(document.isBold());
    EXPECT_FALSE(document.isItalic());
    EXPECT_FALSE(document.isUnderline());
    EXPECT_FALSE(document.imageSelected());
    EXPECT_TRUE(document.textStorage()->isEmpty());
    EXPECT_TRUE(document.attributedString()->isEmpty());
}

// Emptiness means that the snapshot holds nothing but white space, with the no-break space
// included. An image counts as content even among blanks.
TEST(RichTextDocumentTest, EmptinessFollowsTheSnapshotText)
{
    struct Case {
        const char *name;
        QString text;
        bool picture;
        bool empty;
    };
    const Case cases[] = {
        { "Nothing", QString(), false, true },
        { "SpacesTabsNewlines", u"  \t\n \n\t "_s, false, true },
        { "NoBreakSpaceOnly", u"\u00A0"_s, false, true },
        { "OneLetter", u" a "_s, false, false },
        { "OnlyAnImage", QString(), true, false },
        { "ImageAmongBlanks", u" \n "_s, true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RichTextDocument document;
        QTextCursor(document.textStorage()).insertText(c.text);
        if (c.picture)
            insertPicture(*document.textStorage(), RichTextHost::picture(10, 10, Qt::red));
        // Until the host publishes, the snapshot (and so emptiness) is the old one.
        EXPECT_TRUE(document.isEmpty());
        QSignalSpy published(&document, &RichTextDocument::attributedStringChanged);
        // Publishing is a separate step: the storage is copied and the copy becomes the snapshot,
        // with one signal.
        document.setAttributedString(document.copyOfStorage());
        EXPECT_EQ(published.count(), 1);
        EXPECT_EQ(document.isEmpty(), c.empty);
    }
}

TEST(RichTextDocumentTest, SnapshotIsACopyThatLaterEditsDoNotReach)
{
    RichTextDocument document;
    QTextCursor cursor(document.textStorage());
    cursor.insertText(u"first"_s);
    insertPicture(*document.textStorage(), RichTextHost::picture(6, 4, Qt::blue));
    document.setAttributedString(document.copyOfStorage());
    const RichTextDocument::Snapshot before = document.attributedString();
    // The cursor moved along when the picture went in front, so this text goes to the end of the
    // storage. The snapshot taken before must not show it.
    cursor.insertText(u" more"_s);
    EXPECT_EQ(before->toPlainText(), u"\uFFFCfirst"_s);
    // The copy keeps the picture itself, not only its name.
    const QTextImageFormat image = before->begin().begin().fragment().charFormat().toImageFormat();
    EXPECT_EQ(before->resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>().size(), QSize(6, 4));
}

// The text mixes Latin letters with a character outside the 16-bit range; all of them must appear
// as themselves and not as numeric entities. The charset and the weight are accepted in two
// spellings, since Qt writes them differently depending on its version.
TEST(RichTextDocumentTest, HtmlIsTheStorageAsUtf8Html)
{
    RichTextDocument document;
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    QTextCursor(document.textStorage()).insertText(u"Gr\u00FC\u00DFe \U0001F600"_s, bold);
    const QString html = document.htmlString();
    EXPECT_TRUE(html.contains(u"charset=\"utf-8\""_s) || html.contains(u"charset=utf-8"_s)) << html.toStdString();
    EXPECT_TRUE(html.contains(u"Gr\u00FC\u00DFe \U0001F600"_s));
    EXPECT_TRUE(html.contains(u"font-weight:700"_s) || html.contains(u"font-weight:600"_s)) << html.toStdString();
}

TEST(RichTextDocumentTest, RtfdBringsBackTheImageAndUnreadableDataChangesNothing)
{
    RichTextDocument note;
    QTextCursor(note.textStorage()).insertText(u"a note"_s);
    insertPicture(*note.textStorage(), RichTextHost::picture(40, 30, Qt::darkCyan));
    const std::optional<QByteArray> data = note.rtfdData();
    // The data is dereferenced below, so an empty result must end the test here.
    ASSERT_TRUE(data);

    RichTextDocument reopened;
    QTextCursor(reopened.textStorage()).insertText(u"old text"_s);
    reopened.setAttributedString(reopened.copyOfStorage());
    // The same archive with its text entry renamed (in both of the zip's name fields): sound,
    // but without "TXT.rtf".
    QByteArray withoutText = *data;
    // The replacement has the same length, so the offsets inside the zip stay right, and its
    // checksums cover contents and not names. The loader therefore gets an archive it can open and
    // has to miss the entry itself.
    withoutText.replace("TXT.rtf", "TXT.rtg");
    ASSERT_NE(withoutText, *data);
    // Covers data that is no archive, an archive cut off ten bytes before its end, no data at all,
    // and a sound archive lacking its text. For each of them the old text stays and nothing is
    // published.
    for (const QByteArray &bad : { QByteArray("not rtfd"), data->left(data->size() - 10), QByteArray(), withoutText }) {
        QSignalSpy published(&reopened, &RichTextDocument::attributedStringChanged);
        reopened.loadRTFD(bad);
        EXPECT_EQ(reopened.textStorage()->toPlainText(), u"old text"_s);
        EXPECT_EQ(published.count(), 0);
    }
    QSignalSpy published(&reopened, &RichTextDocument::attributedStringChanged);
    reopened.loadRTFD(*data);
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(reopened.textStorage()->toPlainText(), u"\uFFFCa note"_s);
    EXPECT_EQ(reopened.attributedString()->toPlainText(), u"\uFFFCa note"_s);
    // Loading must not be undoable, or an undo would bring "old text" back into the opened note.
    // Undo recording has to be on again afterwards for the user's own edits.
    EXPECT_FALSE(reopened.textStorage()->isUndoAvailable());
    EXPECT_TRUE(reopened.textStorage()->isUndoRedoEnabled());
    const QTextImageFormat image = reopened.textStorage()->begin().begin().fragment().charFormat().toImageFormat();
    ASSERT_TRUE(image.isValid());
    const QImage back =
        reopened.textStorage()->resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>();
    EXPECT_EQ(back.size(), QSize(40, 30));
    // Samples the middle of the 40 by 30 picture, so the pixels are proven to have come back and
    // not just the size.
    EXPECT_EQ(back.pixelColor(20, 15), QColor(Qt::darkCyan));
}

// By default QTextDocument tries to load a resource it does not hold from its URL. The storage
// must answer with an invalid value instead, so that pasted or opened text cannot pull in files or
// remote pictures.
TEST(RichTextDocumentTest, StorageLoadsNoResourceItWasNotGiven)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"secret.png"_s);
    // The file really exists, so an invalid answer for its URL cannot be put down to a missing
    // file.
    ASSERT_TRUE(RichTextHost::picture(5, 5, Qt::red).save(file));
    RichTextDocument document;
    for (const QUrl &url : { QUrl::fromLocalFile(file),
             QUrl(u"http://127.0.0.1:9/x.png"_s),
             QUrl(u"data:image/png;base64,iVBORw0KGgo="_s) }) {
        SCOPED_TRACE(url.toString().toStdString());
        EXPECT_FALSE(document.textStorage()->resource(QTextDocument::ImageResource, url).isValid());
    }
}

} // namespace
