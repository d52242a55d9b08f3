// The rich display's order of forms and its fall-backs: RTFD first when it decodes, then the
// HTML (never reading a file it names), then the plain text; read-only and unselectable.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include "Foundation/Base64.h"
#include "JunkWindow/Views/JunkRichDisplay.h"
#include "Platform/Views/RtfdCodec.h"

using namespace Qt::StringLiterals;

namespace
{

// Feeds JunkRichDisplay scraps with different mixes of archive, HTML and plain text, then reads
// back which form it chose and what its document holds. One helper encodes real text as an archive
// in base64, and the other wraps the forms into a scrap with a fresh id. The display picks its
// form when it is built or given another scrap, so most tests need no window; the one about
// pictures shows and draws the widget, because drawing can make a document ask for its images.
QString rtfdOf(const QString &text)
{
    QTextDocument document;
    document.setPlainText(text);
    // Writing can fail and return nothing. The failure is reported here, and value_or keeps the
    // next step from reading an empty optional.
    const std::optional<QByteArray> data = RtfdCodec::write(document);
    EXPECT_TRUE(data);
    return QString::fromLatin1(Base64::encode(data.value_or(QByteArray())));
}

// Each call makes a new id, so two notes with equal content still count as different scraps. An
// absent form is nullopt, which is distinct from a form that is present but does not decode.
JunkItem note(std::optional<QString> rtfd, std::optional<QString> html, const QString &plain)
{
    JunkItem item;
    item.id = QUuid::createUuid();
    item.kind = JunkKind::RichText;
    item.richRTFDBase64 = std::move(rtfd);
    item.richHTML = std::move(html);
    item.plainText = plain;
    return item;
}

TEST(JunkRichDisplayTest, RtfdThenHtmlThenPlainText)
{
    using Shown = JunkRichDisplay::Shown;
    QString wrapped = rtfdOf(u"from the archive"_s);
    // Position 8 lies between two groups of four base64 characters, so the groups themselves stay
    // whole. The line break alone makes the display refuse the archive and go on to the HTML.
    wrapped.insert(8, u'\n');
    // Each row states the form that should win and the resulting text. The forms carry different
    // words, so the text also shows which one was loaded: "from the archive" can only come from
    // the archive.
    const struct {
        const char *name;
        JunkItem item;
        Shown shown;
        QString text;
    } rows[] = {
        { "both forms", note(rtfdOf(u"from the archive"_s), u"<b>from html</b>"_s, u"plain"_s), Shown::Rtfd,
            u"from the archive"_s },
        { "a line break inside the base64", note(wrapped, u"<b>from html</b>"_s, u"plain"_s), Shown::Html,
            u"from html"_s },
        { "base64 of no archive", note(u"aGVsbG8gd29ybGQ="_s, u"<i>from html</i>"_s, u"plain"_s), Shown::Html,
            u"from html"_s },
        { "bad base64 and no html", note(u"not base64!"_s, std::nullopt, u"plain words"_s), Shown::Plain,
            u"plain words"_s },
        { "html only", note(std::nullopt, u"<p style='color:red'>styled</p>"_s, u"plain"_s), Shown::Html,
            u"styled"_s },
        { "no rich form", note(std::nullopt, std::nullopt, u"exactly\nthis"_s), Shown::Plain, u"exactly\nthis"_s },
        { "nothing at all", note(std::nullopt, std::nullopt, QString()), Shown::Plain, QString() },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        JunkRichDisplay display(row.item);
        EXPECT_EQ(display.shown(), row.shown);
        EXPECT_EQ(display.document()->toPlainText(), row.text);
        // The margin is checked in every row because it must be the same whichever form was
        // loaded.
        EXPECT_EQ(display.document()->documentMargin(), JunkRichDisplay::kInset);
    }
    JunkRichDisplay styled(note(std::nullopt, u"<p style='color:#ff0000'>styled</p>"_s, u"plain"_s));
    // Takes the first fragment of the first block, the styled word itself. The plain text
    // comparison above would pass even if the colours had been dropped.
    const QTextCharFormat format = styled.document()->begin().begin().fragment().charFormat();
    EXPECT_EQ(format.foreground().color(), QColor(255, 0, 0)) << "rendered with its styles";
}

TEST(JunkRichDisplayTest, ItCannotBeEditedOrSelectedAndDrawsNoBackground)
{
    // A link is used because it is content that would otherwise react to the mouse.
    JunkRichDisplay display(note(std::nullopt, u"<a href='https://example.org'>link</a>"_s, u"link"_s));
    EXPECT_TRUE(display.isReadOnly());
    EXPECT_EQ(display.textInteractionFlags(), Qt::NoTextInteraction);
    // A transparent base colour and a viewport that does not fill itself go together: with either
    // one missing, a background could be painted over what lies behind the text.
    EXPECT_EQ(display.palette().color(QPalette::Base).alpha(), 0);
    EXPECT_FALSE(display.viewport()->autoFillBackground());
    EXPECT_EQ(display.frameShape(), QFrame::NoFrame);
}

TEST(JunkRichDisplayTest, HtmlNeverReadsTheFilesItNames)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The 8 by 8 size is the marker for the rest of the test: an image of that size under a file's
    // name means that the file was read.
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    const QString path = folder.filePath(u"secret.png"_s);
    ASSERT_TRUE(picture.save(path));
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    // The same picture as a data URI, whose bytes travel inside the HTML, so showing it needs no
    // file or network access.
    const QString inline_ = u"data:image/png;base64,"_s + QString::fromLatin1(png.toBase64());
    // The two-argument arg fills both places of %1 and the one of %2 in a single pass, so a
    // percent sign in the path is not taken for a placeholder. The path is tried both as a file
    // URL and bare.
    JunkRichDisplay display(note(std::nullopt,
        u"<img src='file://%1'><img src='%1'><img src='https://example.invalid/x.png'><img src='%2'>"_s.arg(path, inline_),
        u"x"_s));
    ASSERT_EQ(display.shown(), JunkRichDisplay::Shown::Html);
    // Laid out and drawn, as the lightbox shows it.
    display.resize(300, 200);
    // Waiting for exposure and then grabbing the viewport forces a real layout and paint, the
    // point at which images get requested.
    display.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&display));
    display.viewport()->grab();
    QTextDocument *document = display.document();
    // Asks the document for an image by name, as its layout does. Anything that is not an image
    // becomes a null QImage of size 0 by 0.
    const auto resourceOf = [&](const QString &name) {
        return qvariant_cast<QImage>(document->resource(QTextDocument::ImageResource, QUrl(name)));
    };
    // The check is for a size other than 8 by 8 rather than for no image, so a placeholder in
    // place of the picture is accepted.
    for (const QString &name : { u"file://"_s + path, path, u"https://example.invalid/x.png"_s }) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_NE(resourceOf(name).size(), QSize(8, 8)) << "the file was read";
    }
    // The counterpart of the loop above: without it, a display that refused every image would pass
    // too.
    EXPECT_EQ(resourceOf(inline_).size(), QSize(8, 8)) << "inline pictures show";
}

TEST(JunkRichDisplayTest, ItReloadsOnlyForAnotherScrap)
{
    JunkItem first = note(std::nullopt, u"<b>first</b>"_s, u"first"_s);
    JunkItem second = note(std::nullopt, std::nullopt, u"second"_s);
    JunkRichDisplay display(first);
    QTextDocument *before = display.document();
    // Same id and same content with only the colour changed, as when a scrap is relabelled while
    // it is on show.
    JunkItem relabelled = first;
    relabelled.color = JunkColor::Blue;
    display.setItem(relabelled);
    EXPECT_EQ(display.document(), before) << "the same scrap is not decoded again";
    // A different id makes the display load again and choose the form anew: the first scrap was
    // shown as HTML, while this one has only plain text.
    display.setItem(second);
    EXPECT_EQ(display.shownID(), second.id);
    EXPECT_EQ(display.document()->toPlainText(), u"second"_s);
    EXPECT_EQ(display.shown(), JunkRichDisplay::Shown::Plain);
}

} // namespace
