/*
 * Drives a rich text editor window with key presses, toolbar clicks and pastes, then checks what
 * its document holds and what the saved form gives back. For the paste cases a ClipboardOffer runs
 * xclip, which owns the X clipboard while the object lives, so an offer must still be in scope
 * when paste() runs. fragmentsOf() and firstPicture() turn a document into values the checks can
 * compare. The last test needs no clipboard: it loads damaged copies of a saved note into an open
 * document and expects the open text to stay.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QToolButton>

#include "Support/QtPrinters.h"
#include "Support/RichTextHost.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

// A stretch of text under one character format, copied out so that it no longer depends on the
// document's iterators.
struct Found {
    QString text;
    QTextCharFormat format;
};

// Flattens the blocks into one list in reading order. Paragraph breaks leave no entry, so text
// can't be rebuilt from the result.
std::vector<Found> fragmentsOf(const QTextDocument &document)
{
    std::vector<Found> found;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it)
            found.push_back({ it.fragment().text(), it.fragment().charFormat() });
    }
    return found;
}

// Looks the picture up in the document's resources under the name its format carries. A null image
// means that there is no picture, or that its resource does not convert to a QImage.
QImage firstPicture(const QTextDocument &document)
{
    for (const Found &f : fragmentsOf(document)) {
        if (f.format.isImageFormat())
            return document.resource(QTextDocument::ImageResource, QUrl(f.format.toImageFormat().name()))
                .value<QImage>();
    }
    return {};
}

// Offers `bytes` on the X clipboard as `type` from another program, as a user's copy in
// another application does; the offer lasts while the object lives.
class ClipboardOffer
{
public:
    ClipboardOffer(const QByteArray &bytes, const QString &type)
    {
        // The file gets its real name when it is opened, so this comes before fileName() is passed
        // on below.
        m_file.open();
        m_file.write(bytes);
        // xclip opens the file by name from its own process and would miss bytes still held in
        // this object's buffer.
        m_file.flush();
        // With -quiet xclip stays in the foreground. By default it forks into the background, and
        // killing the process started here would then not end the offer.
        m_xclip.start(u"xclip"_s,
            QStringList { u"-quiet"_s, u"-selection"_s, u"clipboard"_s, u"-t"_s, type, u"-i"_s, m_file.fileName() });
        // This shows that the process began, not that it owns the selection yet; the tests
        // therefore poll the clipboard before they paste.
        m_xclip.waitForStarted();
    }
    ~ClipboardOffer()
    {
        m_xclip.kill();
        // Waiting makes sure that the old owner is gone before another offer starts and before the
        // QProcess is destroyed.
        m_xclip.waitForFinished();
    }
    bool running() const
    {
        return m_xclip.state() == QProcess::Running;
    }

private:
    // Declared before the process, so it is destroyed after it and the file outlives its reader.
    QTemporaryFile m_file;
    QProcess m_xclip;
};

// Returns true when the paste cases can run. A lacking tool is recorded as a failure, not a skip,
// and since ADD_FAILURE does not stop the test the caller has to return itself.
bool needsXclip()
{
    if (QGuiApplication::platformName() != u"xcb"_s || QStandardPaths::findExecutable(u"xclip"_s).isEmpty()) {
        ADD_FAILURE() << "the paste cases need the xcb display and xclip (dev/packages.txt)";
        return false;
    }
    return true;
}

void paste(RichTextEditor *editor)
{
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
}

TEST(RichTextEndToEndTest, TypedFormattedLinkedAndPastedNoteComesBackFromRtfd)
{
    if (!needsXclip())
        return;
    RichTextHost host;
    host.setWindowTitle(u"Rich text"_s);
    ASSERT_TRUE(host.showAndWait());
    RichTextEditor *editor = host.editor();
    editor->setFocus();
    // The trailing space stays in the note and parts "world" from the link text that is inserted
    // at the end later.
    QTest::keyClicks(editor, u"Hello brave new world "_s);
    // "brave" by keyboard: from the start, one word right, then five letters selected.
    QTest::keyClick(editor, Qt::Key_Home);
    // Moves the caret from 0 to 6, the start of "brave".
    QTest::keyClick(editor, Qt::Key_Right, Qt::ControlModifier);
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(editor, Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_EQ(editor->textCursor().selectedText(), u"brave"_s);
    QTest::mouseClick(WidgetChecks::child<QToolButton>(*host.toolbar(), u"bold"_s), Qt::LeftButton);
    EXPECT_TRUE(host.document()->isBold());
    // "new" italic through the keyboard.
    QTest::keyClick(editor, Qt::Key_Right);
    // The press before this one just drops the selection and leaves the caret at 11, behind
    // "brave"; this one steps over the space to 12, where "new" starts.
    QTest::keyClick(editor, Qt::Key_Right);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(editor, Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_EQ(editor->textCursor().selectedText(), u"new"_s);
    QTest::keyClick(editor, Qt::Key_I, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_End);
    host.linkAnswer = RichTextHost::LinkAnswer { u"https://example.com/docs?q=1"_s, u"the docs"_s };
    QTest::mouseClick(WidgetChecks::child<QToolButton>(*host.toolbar(), u"link"_s), Qt::LeftButton);
    QTest::keyClick(editor, Qt::Key_Return);

    const QImage picture = RichTextHost::picture(64, 48, QColor(20, 150, 210));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // PNG is lossless, which lets the reopened picture be compared pixel by pixel at the end.
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    {
        ClipboardOffer offer(png, u"image/png"_s);
        ASSERT_TRUE(offer.running());
        // The offer comes from another process, so its arrival is seen only while events are
        // processed, which qWaitFor does between its checks.
        ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::clipboard()->mimeData()->hasImage(); }, 5000));
        paste(editor);
    }
    QTest::keyClicks(editor, u" done"_s);
    WidgetChecks::saveScreenshot(host, u"rich-text-note-typed"_s);

    // U+FFFC stands for the picture. The first line has 30 characters, the paragraph break is at
    // 30 and the picture at 31, which is the range selected at the end.
    const QString expectedText = u"Hello brave new world the docs\n\uFFFC done"_s;
    ASSERT_EQ(host.document()->attributedString()->toPlainText(), expectedText);
    const std::optional<QByteArray> data = host.document()->rtfdData();
    ASSERT_TRUE(data);

    RichTextHost reopened;
    reopened.setWindowTitle(u"Reopened"_s);
    ASSERT_TRUE(reopened.showAndWait());
    reopened.document()->loadRTFD(*data);
    EXPECT_EQ(reopened.document()->textStorage()->toPlainText(), expectedText);
    // The flags start false, so a run that is lost or merged with its neighbour fails as well: the
    // exact comparisons below find no "brave" if it came back as "brave new".
    bool boldBrave = false, italicNew = false, link = false, plainHello = false;
    for (const Found &f : fragmentsOf(*reopened.document()->textStorage())) {
        const bool bold = f.format.fontWeight() >= QFont::Bold;
        if (f.text.contains(u"Hello"_s))
            plainHello = !bold && !f.format.fontItalic();
        if (f.text == u"brave"_s)
            boldBrave = bold;
        if (f.text == u"new"_s)
            italicNew = f.format.fontItalic() && !bold;
        if (f.text == u"the docs"_s)
            link = f.format.isAnchor() && f.format.anchorHref() == u"https://example.com/docs?q=1"_s
                && f.format.fontUnderline();
    }
    EXPECT_TRUE(plainHello);
    EXPECT_TRUE(boldBrave);
    EXPECT_TRUE(italicNew);
    EXPECT_TRUE(link);
    const QImage back = firstPicture(*reopened.document()->textStorage());
    // Both sides get one pixel format first, because images that differ in format can compare
    // unequal with the same pixels.
    EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32), picture.convertToFormat(QImage::Format_ARGB32));
    // The reopened editor shows it: selecting the picture frames it.
    reopened.select(31, 32);
    EXPECT_TRUE(reopened.document()->imageSelected());
    WidgetChecks::saveScreenshot(reopened, u"rich-text-note-reopened"_s);
}

// Three pastes go into one note, and their order matters: the first check needs an empty document,
// and the last adds its length to the text the second one left.
TEST(RichTextEndToEndTest, PastesThatAreHugeOrNotPicturesOrNameResourcesAreHandledSafely)
{
    if (!needsXclip())
        return;
    RichTextHost host;
    ASSERT_TRUE(host.showAndWait());
    RichTextEditor *editor = host.editor();

    // A picture offer whose bytes are no picture inserts nothing.
    {
        ClipboardOffer offer("this is not a PNG at all", u"image/png"_s);
        ASSERT_TRUE(QTest::qWaitFor(
            [] { return QGuiApplication::clipboard()->mimeData()->formats().contains(u"image/png"_s); }, 5000));
        paste(editor);
    }
    EXPECT_TRUE(host.document()->textStorage()->isEmpty());
    EXPECT_TRUE(host.coordinator()->isPlaceholderVisible());

    // HTML from another program that names a local file and a loopback address: its text
    // arrives, neither resource is read or fetched.
    QTcpServer server;
    // No port is given, so the system picks a free one; the server must listen before the HTML
    // below asks for its number.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] { ++connections; });
    QTemporaryDir dir;
    const QString file = dir.filePath(u"private.png"_s);
    // The file really exists and is a valid picture, so a paste that did read it would have
    // something to show.
    ASSERT_TRUE(RichTextHost::picture(30, 30, Qt::red).save(file));
    const QByteArray html = u"<p>before <img src=\"%1\"> <img src=\"http://127.0.0.1:%2/x.png\" width=40> after</p>"_s
                                .arg(QUrl::fromLocalFile(file).toString())
                                .arg(server.serverPort())
                                .toUtf8();
    {
        ClipboardOffer offer(html, u"text/html"_s);
        ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::clipboard()->mimeData()->hasHtml(); }, 5000));
        paste(editor);
    }
    // A connection is reported through the event loop, so a fetch gets 100 ms of event handling to
    // show itself before the count is checked.
    QTest::qWait(100);
    EXPECT_EQ(connections, 0);
    const QString pasted = host.document()->textStorage()->toPlainText();
    EXPECT_TRUE(pasted.contains(u"before"_s) && pasted.contains(u"after"_s)) << pasted.toStdString();
    EXPECT_FALSE(pasted.contains(QChar(0xFFFC))) << "a pasted picture reference survived";
    EXPECT_TRUE(firstPicture(*host.document()->textStorage()).isNull());

    // A megabyte of text (some twenty thousand lines) arrives whole and the editor stays usable.
    QString huge;
    // A line has 43 characters plus the digits of i, which makes about 22,000 lines before the
    // size reaches 1,048,576.
    for (int i = 0; huge.size() < 1024 * 1024; ++i)
        huge += u"line %1 of pasted text with some words in it\n"_s.arg(i);
    {
        ClipboardOffer offer(huge.toUtf8(), u"UTF8_STRING"_s);
        // Compares the full length instead of asking whether there is text, so the paste starts
        // once the whole offer can be read.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::clipboard()->text().size() == huge.size(); }, 10000));
        host.select(0, 0);
        paste(editor);
    }
    // The caret was at 0 and the huge text ends in a line break, so the earlier paste follows as
    // its own paragraph and the two lengths simply add up.
    EXPECT_EQ(host.document()->attributedString()->toPlainText().size(), huge.size() + pasted.size());
    // None of the pasted texts has a capital Z, so finding one proves that the key press arrived.
    QTest::keyClicks(editor, u"Z"_s);
    EXPECT_TRUE(host.document()->textStorage()->toPlainText().contains(u"Z"_s));
    // A note that large still goes to its saved form and back whole.
    const std::optional<QByteArray> saved = host.document()->rtfdData();
    ASSERT_TRUE(saved);
    RichTextDocument reopened;
    reopened.loadRTFD(*saved);
    EXPECT_EQ(reopened.textStorage()->toPlainText(), host.document()->textStorage()->toPlainText());
    WidgetChecks::saveScreenshot(host, u"rich-text-huge-paste"_s);
}

TEST(RichTextEndToEndTest, CorruptOrTruncatedNoteFilesLeaveTheOpenNoteAlone)
{
    RichTextHost source;
    QTextCursor(source.document()->textStorage()).insertText(u"kept in a file"_s);
    ASSERT_TRUE(source.showAndWait());
    // "kept in a file" has 14 characters, so the caret stands at its end and the picture follows
    // the text.
    source.select(14, 14);
    source.coordinator()->insertImage(RichTextHost::picture(50, 40, Qt::darkMagenta));
    QTemporaryDir dir;
    const QString path = dir.filePath(u"note.rtfd"_s);
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(*source.document()->rtfdData());
    out.close();

    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray whole = in.readAll();
    struct Case {
        const char *name;
        QByteArray data;
    };
    // XOR with a value other than zero is certain to change the byte. The change is made in a
    // copy, so the cases do not affect each other; the index must lie inside the data.
    auto flipped = [&](qsizetype at) {
        QByteArray bad = whole;
        bad[at] = char(bad[at] ^ 0x5A);
        return bad;
    };
    // With 3000 bytes, Truncated keeps the first 2000, while ZeroedMiddle keeps 1000, puts 1000
    // zeros and goes on from 2000, so its length and the offsets behind the gap stay as they were.
    const Case cases[] = {
        { "Truncated", whole.left(whole.size() * 2 / 3) },
        { "LastByteMissing", whole.chopped(1) },
        { "TextDataDamaged", flipped(60) },
        { "PictureDataDamaged", flipped(whole.size() / 2) },
        { "ZeroedMiddle",
            whole.left(whole.size() / 3) + QByteArray(whole.size() / 3, '\0') + whole.mid(whole.size() * 2 / 3) },
    };
    RichTextHost open;
    ASSERT_TRUE(open.showAndWait());
    QTextCursor(open.document()->textStorage()).insertText(u"the open note"_s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open.document()->loadRTFD(c.data);
        EXPECT_EQ(open.document()->textStorage()->toPlainText(), u"the open note"_s);
    }
    // The undamaged bytes do replace the note, which shows that the refusals above came from the
    // damage and left the document able to load.
    open.document()->loadRTFD(whole);
    EXPECT_EQ(open.document()->textStorage()->toPlainText(), u"kept in a file\uFFFC"_s);
}

} // namespace
