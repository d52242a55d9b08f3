/*
 * Feeds pictures drawn on the spot to the recognizer and looks for the drawn words in the text
 * that comes back. One recognizer serves the whole test, first through files of several sizes,
 * then through an image in memory, and last through inputs that cannot be decoded. Failure is
 * expected as an empty string, the same answer a blank picture gives.
 */
#include "Platform/TextRecognizer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "RenderedScreenshot.h"

using namespace Qt::StringLiterals;

TEST(TextRecognizerTest, ReadsScreenshotsOfAnySizeAndNothingFromWhatDoesNotDecode)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto recognizer = TextRecognizer::create();
    ASSERT_NE(recognizer, nullptr);

    struct Row {
        const char *name;
        QStringList lines;
        QSize size;
        int pixelSize;
        QStringList words;
    };
    const Row rows[] = {
        { "a laptop screenshot", { u"Invoice 2041"_s, u"Plumbing repair"_s }, QSize(1280, 800), 28,
            { u"Invoice"_s, u"2041"_s, u"Plumbing"_s, u"repair"_s } },
        // Decoded straight at 2400 px on the long side, where its 90 px text is still large.
        { "a huge picture", { u"Boarding pass"_s }, QSize(9600, 2400), 90, { u"Boarding"_s, u"pass"_s } },
        { "a blank picture", {}, QSize(800, 600), 28, {} },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(QString::fromLatin1(row.name) + u".png"_s);
        ASSERT_TRUE(renderScreenshot(path, row.lines, row.size, row.pixelSize));
        const QString text = recognizer->recognizeFile(path);
        for (const QString &word : row.words)
            EXPECT_TRUE(text.contains(word)) << text.toStdString();
        // The word loop checks nothing for a blank picture, so the empty result is asserted here.
        // QString's == treats null and empty as equal, so either passes.
        if (row.words.isEmpty()) {
            EXPECT_EQ(text, QString());
        }
        EXPECT_FALSE(text.contains(u'\n'));
    }

    // Dark text on a transparent background reads as on paper.
    QImage clear(900, 200, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    QPainter painter(&clear);
    QFont font(u"DejaVu Sans"_s);
    font.setPixelSize(40);
    painter.setFont(font);
    painter.drawText(40, 100, u"Transparent label"_s);
    painter.end();
    EXPECT_TRUE(recognizer->recognize(clear).contains(u"Transparent"_s));

    QFile broken(dir.filePath(u"broken.png"_s));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // A valid PNG signature followed by bytes that form no chunk: the file looks like a PNG at its
    // start and fails only when decoded.
    broken.write(QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(4096, '\xee'));
    // Closing writes out the buffered bytes before the recognizer opens the file.
    broken.close();
    for (const QString &path : { broken.fileName(), dir.filePath(u"missing.png"_s), dir.path() })
        EXPECT_EQ(recognizer->recognizeFile(path), QString()) << path.toStdString();
    EXPECT_EQ(recognizer->recognize(QImage()), QString());
}
