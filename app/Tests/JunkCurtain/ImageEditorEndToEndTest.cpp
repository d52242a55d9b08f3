/*
 * Takes a real screenshot through the whole path of clipboard, watcher, store, editor and back to
 * the clipboard, and checks the result with ImageMagick's programs instead of the application's
 * own decoder. The steps depend on one another: the captured scrap is what the editor opens, and
 * the crop read from the editor gives the size expected of the saved file. The saved file and the
 * pasted bytes are then compared pixel by pixel.
 */
#include <cmath>

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "EditorFixture.h"
#include "JunkCurtain/Views/CropBox.h"
#include "JunkCurtain/Views/ImageEditorCanvas.h"
#include "JunkCurtain/Views/JunkImageEditorView.h"
#include "Support/WidgetChecks.h"
#include "Support/XClipboard.h"

using namespace Qt::StringLiterals;

namespace
{

// The defaults describe a run that failed, so a program that never started cannot pass for a
// success.
struct ImageToolRun {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// One ImageMagick program run to its end.
ImageToolRun runImageTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    ImageToolRun run;
    // A crash or a timeout counts as not finished. The exit code is kept apart because compare
    // ends normally with 1 when the pictures differ.
    run.finished = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    // The file is closed on return, which hands buffered bytes to the system before another
    // program opens the path.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What the X server shows of `area`.
QImage screenOf(const QRect &area)
{
    // Window 0 stands for the whole screen, so `area` is in screen coordinates.
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

// Waits until the X server shows what `widget` paints now, so a screenshot kept for review
// shows the step just taken.
bool screenShows(QWidget &widget)
{
    return QTest::qWaitFor(
        [&] {
            const QRect area(widget.mapToGlobal(QPoint(0, 0)), widget.size());
            // Both sides are brought to one format without alpha, since the two grabs may differ
            // in format while showing the same colours.
            return screenOf(area).convertToFormat(QImage::Format_RGB32)
                == widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
        },
        30000);
}

class ImageEditorEndToEndTest : public EditorFixture
{
};

// A user copies a screenshot, the watcher captures it, the user turns it right, crops it and
// saves it: the new scrap's picture and the clipboard hold the same turned and cropped image.
TEST_F(ImageEditorEndToEndTest, ACapturedScreenshotIsTurnedCroppedAndSaved)
{
    // Checked before anything is shown, so a missing program is reported by its name.
    for (const char *program : { "import", "identify", "compare" })
        ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) << program;

    // Something to see on the screen, then the display's own screenshot of it.
    QLabel backdrop(u"A screenshot with words in it"_s);
    backdrop.setStyleSheet(u"background: #2a6fdb; color: white; font-size: 28px; padding: 40px;"_s);
    backdrop.move(40, 40);
    backdrop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
    const QString shotPath = m_home.file(u"screenshot.png"_s);
    const ImageToolRun shot = runImageTool(u"import"_s, { u"-window"_s, u"root"_s, shotPath });
    ASSERT_TRUE(shot.finished && shot.exitCode == 0) << shot.err.toStdString();
    QFile shotFile(shotPath);
    ASSERT_TRUE(shotFile.open(QIODevice::ReadOnly));
    // The file's exact bytes go on the clipboard later, while the decoded picture serves as the
    // reference for what the editor loads.
    const QByteArray png = shotFile.readAll();
    const std::optional<Picture> screenshot = Picture::decode(png);
    ASSERT_TRUE(screenshot);
    backdrop.hide();

    // Nothing is added to the store by hand: the scrap can only come from the watcher noticing
    // this copy.
    ASSERT_TRUE(XClipboard::copy(png, u"image/png"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_store->items().isEmpty(); }, kWaitMs));
    const JunkItem captured = settled().first();
    ASSERT_EQ(captured.kind, JunkKind::Image);
    ASSERT_EQ(captured.source, JunkSource::Clipboard);

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // Empty until the editor closes; then true for a save and false for a cancel.
    std::optional<bool> closed;
    auto *editor = new JunkImageEditorView(
        captured, [&](bool saved) { closed = saved; }, *m_store, *m_watcher, &window);
    layout->addWidget(editor);
    window.move(0, 0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->isLoading(); }, kWaitMs));
    EXPECT_EQ(editor->image().pixels(), screenshot->pixels());

    QTest::mouseClick(WidgetChecks::child<QPushButton>(*editor, u"rotate.right"_s), Qt::LeftButton);
    // A quarter turn swaps the sides, so the old height is the new width.
    ASSERT_EQ(editor->image().width(), screenshot->height());
    QTest::mouseClick(WidgetChecks::child<QPushButton>(*editor, u"crop"_s), Qt::LeftButton);
    ASSERT_TRUE(editor->isCropping());
    // Pull the bottom-right handle up and to the left.
    CropBox *box = editor->canvas()->cropBox();
    const QRect area = window.frameGeometry();
    const QPoint corner = box->boxRect().bottomRight().toPoint();
    QTest::mousePress(box, Qt::LeftButton, {}, corner);
    QTest::mouseMove(box, corner + QPoint(-30, -25));
    QTest::mouseMove(box, corner + QPoint(-60, -50));
    QTest::mouseRelease(box, Qt::LeftButton, {}, corner + QPoint(-60, -50));
    ASSERT_TRUE(editor->cropRect());
    const QRectF crop = *editor->cropRect();
    // The default box is 0.8 wide, so a smaller width shows that the drag took effect.
    EXPECT_LT(crop.width(), 0.8);
    EXPECT_TRUE(screenShows(*editor->canvas()));
    WidgetChecks::saveScreenImage(u"image-editor-cropping"_s, area);
    QTest::mouseClick(WidgetChecks::child<QPushButton>(*editor, u"applyCrop"_s), Qt::LeftButton);
    ASSERT_FALSE(editor->isCropping());
    const int turnedWidth = screenshot->height();
    const int turnedHeight = screenshot->width();
    // The two edges are rounded separately and then subtracted, which can differ from rounding the
    // width. With x = 0.25 and width 0.5 on 99 pixels, the edges 24.75 and 74.25 become 25 and 74,
    // giving 49, while 49.5 alone would round to 50.
    const int expectedWidth = int(std::lround((crop.x() + crop.width()) * turnedWidth)) - int(std::lround(crop.x() * turnedWidth));
    const int expectedHeight =
        int(std::lround((crop.y() + crop.height()) * turnedHeight)) - int(std::lround(crop.y() * turnedHeight));
    EXPECT_EQ(editor->image().width(), expectedWidth);
    EXPECT_EQ(editor->image().height(), expectedHeight);
    EXPECT_TRUE(screenShows(*editor->canvas()));
    WidgetChecks::saveScreenImage(u"image-editor-cropped"_s, area);

    QTest::mouseClick(WidgetChecks::child<QPushButton>(*editor, u"save"_s), Qt::LeftButton);
    // Saving goes on after the click returns, so the result has to be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed.has_value(); }, kWaitMs));
    EXPECT_TRUE(*closed);
    const QList<JunkItem> items = settled();
    ASSERT_EQ(items.size(), 2);
    // The new scrap stands first in the list, ahead of the captured one.
    const JunkItem saved = items.first();
    EXPECT_EQ(saved.kind, JunkKind::Image);
    EXPECT_EQ(saved.source, JunkSource::Manual);
    const QString savedPath = mediaPath(saved.mediaFile);

    const ImageToolRun size = runImageTool(u"identify"_s, { u"-format"_s, u"%w %h"_s, savedPath });
    ASSERT_TRUE(size.finished && size.exitCode == 0) << size.err.toStdString();
    EXPECT_EQ(size.out, QByteArray::number(expectedWidth) + ' ' + QByteArray::number(expectedHeight));

    const std::optional<QByteArray> pasted = XClipboard::paste(u"image/png"_s);
    ASSERT_TRUE(pasted);
    const QString pastedPath = m_home.file(u"pasted.png"_s);
    ASSERT_TRUE(writeBytes(pastedPath, *pasted));
    // The AE metric counts differing pixels and compare prints it to its error output, hence the
    // check of `err` below; `null:` throws the difference picture away.
    const ImageToolRun difference =
        runImageTool(u"compare"_s, { u"-metric"_s, u"AE"_s, savedPath, pastedPath, u"null:"_s });
    ASSERT_TRUE(difference.finished) << difference.err.toStdString();
    EXPECT_EQ(difference.exitCode, 0) << difference.err.toStdString();
    EXPECT_EQ(difference.err.trimmed(), "0");

    // The running watcher saw the editor's copy and kept it out of the store.
    ASSERT_TRUE(watcherCaughtUp());
    // Counting only makes sense once the watcher has polled the editor's copy; before that, 2
    // would prove nothing.
    EXPECT_EQ(settled().size(), 2);
    WidgetChecks::saveScreenImage(u"image-editor-saved"_s);
}

} // namespace
