/*
 * Drives the image editor through its buttons, sliders, keys and crop box, and checks the working
 * picture, the store, the files and the clipboard after each kind of edit. The fixture opens an
 * editor on a scrap in a window of its own and records what the close callback is told, so a test
 * waits on that record to know a save has ended. Expected pictures are worked out with the image
 * operations themselves and compared pixel for pixel. Two tests need special surroundings: a drive
 * whose server is stopped, and a user who can be refused write access.
 */
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "EditorFixture.h"
#include "JunkCurtain/CropBoxGeometry.h"
#include "JunkCurtain/ImageOperations.h"
#include "JunkCurtain/Views/CropBox.h"
#include "JunkCurtain/Views/CurtainChip.h"
#include "JunkCurtain/Views/ImageEditorCanvas.h"
#include "JunkCurtain/Views/JunkImageEditorView.h"
#include "Platform/Pasteboard.h"
#include "Support/DriveFixture.h"
#include "Support/ProcessStates.h"
#include "Support/QtPrinters.h"
#include "Support/TestUser.h"
#include "Support/WidgetChecks.h"
#include "Support/XClipboard.h"

using namespace Qt::StringLiterals;

namespace
{

// A picture whose quarters differ, so turns, mirrors and crops show in its pixels.
Picture quarters(int width, int height)
{
    std::vector<quint32> argb;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // For an odd size the middle line belongs to the right or bottom part: with a width of
            // 5, columns 2 to 4 are right.
            const bool right = x >= width / 2;
            const bool bottom = y >= height / 2;
            argb.push_back(right ? (bottom ? 0xff2060c0u : 0xffe0a020u) : (bottom ? 0xff30b040u : 0xffd02030u));
        }
    }
    return Picture::fromPixels(width, height, argb);
}

// The window is the editor's parent and owns it, so `m_editor` is valid only as long as `m_window`
// keeps that window.
class ImageEditorTest : public EditorFixture
{
protected:
    // The editor in a plain window, shown, with what onClose was told; once its picture is read.
    void open(const JunkItem &item, bool waitForPicture = true)
    {
        // Opening again replaces the window and deletes the earlier editor with it, so widgets
        // fetched before must not be used afterwards. The closing record is not cleared here.
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_editor = new JunkImageEditorView(
            item, [this](bool saved) { m_closed.push_back(saved); }, *m_store, *m_watcher, m_window.get());
        layout->addWidget(m_editor);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        m_editor->setFocus();
        // A failed assertion in here only leaves this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE when they cannot go on without the picture.
        if (waitForPicture)
            ASSERT_TRUE(QTest::qWaitFor([&] { return !m_editor->isLoading(); }, kWaitMs));
    }
    QPushButton *button(const QString &name) const
    {
        return WidgetChecks::child<QPushButton>(*m_editor, name);
    }
    QSlider *slider(const QString &name) const
    {
        return WidgetChecks::child<QSlider>(*m_editor, name);
    }
    QRectF frame() const
    {
        return m_editor->canvas()->imageFrame();
    }
    // Drags across the crop box from `from` by `by`, in canvas points, with the mouse.
    void dragCrop(QPointF from, QPoint by)
    {
        CropBox *box = m_editor->canvas()->cropBox();
        const QPoint start = from.toPoint();
        QTest::mousePress(box, Qt::LeftButton, {}, start);
        // A halfway move comes before the final one, so the box sees a drag in progress and not a
        // single jump.
        QTest::mouseMove(box, start + QPoint(by.x() / 2, by.y() / 2));
        QTest::mouseMove(box, start + by);
        QTest::mouseRelease(box, Qt::LeftButton, {}, start + by);
    }
    // Waits for Save's end: closed, or the error line.
    bool saveFinished() const
    {
        // True as well when no save was ever begun, so it must be called after Save was clicked.
        return QTest::qWaitFor([&] { return !m_editor->isSaving(); }, kWaitMs);
    }
    std::optional<JunkItem> newestOtherThan(const QUuid &id)
    {
        // Gives the first scrap in the store's order with another id, which is the saved one when
        // it stands in front. Nothing is returned if `id` is the only scrap.
        for (const JunkItem &item : settled()) {
            if (item.id != id)
                return item;
        }
        return std::nullopt;
    }

    std::unique_ptr<QWidget> m_window;
    JunkImageEditorView *m_editor = nullptr;
    std::vector<bool> m_closed;
};

TEST_F(ImageEditorTest, AMissingPictureOpensOnOnePixelInACentredSquare)
{
    // The scrap is never added to the store; the editor gets it directly, naming a file that does
    // not exist.
    JunkItem item = textScrap(u"gone"_s);
    item.kind = JunkKind::Image;
    item.mediaFile = u"no-such-picture.png"_s;
    ASSERT_NO_FATAL_FAILURE(open(item));
    EXPECT_EQ(m_editor->image().width(), 1);
    EXPECT_EQ(m_editor->image().height(), 1);
    const QSizeF canvas = m_editor->canvas()->size();
    // The single pixel is square, so it fills the shorter side and is centred along the longer: a
    // canvas of 600 by 400 gives a square of 400 starting at x = 100.
    const qreal side = std::min(canvas.width(), canvas.height());
    EXPECT_EQ(frame(), QRectF((canvas.width() - side) / 2, (canvas.height() - side) / 2, side, side));
    m_editor->setCropping(true);
    EXPECT_EQ(m_editor->canvas()->cropBox()->bounds(), frame());
    EXPECT_EQ(m_editor->size(), QSize(JunkImageEditorView::kWidth, JunkImageEditorView::kHeight));
}

// The process serving a FUSE mount of `image`: the one whose arguments name the image.
pid_t fuseServerOf(const QString &image)
{
    const QByteArray wanted = QFile::encodeName(image);
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile cmdline(u"/proc/"_s + entry + u"/cmdline"_s);
        // The arguments in cmdline are separated by zero bytes, so splitting there compares whole
        // arguments and a longer path that merely contains the image's does not match. A process
        // that has ended meanwhile fails to open and is passed over.
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().split('\0').contains(wanted))
            return pid;
    }
    // The caller must rule out 0 before sending a signal, because kill with 0 would reach the
    // test's own process group.
    return 0;
}

// A picture on a drive that stops answering (its FUSE server stopped) holds only the thread
// that reads it: the interface keeps turning while the editor and a curtain chip wait for it,
// and both show it once the drive answers again.
TEST_F(ImageEditorTest, APictureOnAHungDriveNeverHoldsTheInterface)
{
    // Mounted over the media folder itself, so the names in the scrap lead the editor and the chip
    // to this drive.
    DriveFixture drive({ .mountPath = mediaDir(), .sizeMiB = 16, .fileSystem = DriveFixture::FileSystem::Vfat });
    VELMORA_REQUIRE_DRIVE(drive);
    const pid_t server = fuseServerOf(drive.imagePath());
    ASSERT_GT(server, 0) << "no FUSE server for " << drive.imagePath().toStdString();
    // The chip reads the thumbnail, the editor the picture: fusefat, asked for one file by two
    // readers at once as it goes on, can serve one of them zeros.
    const std::pair<QString, Picture> files[] = {
        { u"hung.png"_s, quarters(120, 80) },
        { u"hung-thumb.png"_s, quarters(12, 8) },
    };
    // The pictures have to be written while the server still answers; after the stop, a write
    // would wait too.
    for (const auto &[name, picture] : files) {
        QFile file(mediaDir() + u'/' + name);
        const QByteArray png = picture.pngData();
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(png) == png.size() && file.flush());
    }
    JunkItem item = textScrap(u"on a hung drive"_s);
    item.kind = JunkKind::Image;
    item.mediaFile = u"hung.png"_s;
    item.thumbFile = u"hung-thumb.png"_s;

    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    // Covers an early return from the assertion below. Declared after the drive, it runs before
    // the drive is taken down, which would otherwise meet a stopped server.
    auto resumed = qScopeGuard([server] { ::kill(server, SIGCONT); });
    // Until the stop has taken hold of every thread of the server, one of them may still answer
    // the reads, and nothing would wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ProcessStates::allThreadsStopped(server); }, kWaitMs))
        << "the FUSE server did not stop";
    // Written by the rescue thread and read by the timer on the interface's thread, hence atomic.
    std::atomic<bool> hung { true };
    std::mutex lock;
    std::condition_variable wake;
    bool resume = false;
    // The drive answers again in any case, so an interface it holds fails the test rather than
    // hanging it; late enough that a slow machine's run has long checked what waited.
    std::thread rescue([&] {
        std::unique_lock held(lock);
        // The predicate makes the wait end at once if `resume` was set before the thread got here,
        // and ignores wake-ups without cause. Otherwise the drive is let go after 90 seconds.
        wake.wait_for(held, std::chrono::seconds(90), [&] { return resume; });
        hung = false;
        ::kill(server, SIGCONT);
    });
    const auto answer = [&] {
        {
            // The flag is set under the lock so that the rescue thread cannot miss it between
            // checking the flag and going to sleep.
            std::lock_guard held(lock);
            resume = true;
        }
        wake.notify_all();
        // From the thread's start up to this join the test must not return, since destroying a
        // joinable std::thread ends the program. That is why the results below are gathered in
        // variables and asserted only after answer().
        if (rescue.joinable())
            rescue.join();
    };
    int ticksWhileHung = 0;
    QTimer ticker;
    ticker.setInterval(20);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // Ticks count only while the drive hangs, so those after the release cannot make up for an
        // interface that stood still.
        if (hung)
            ++ticksWhileHung;
    });
    ticker.start();

    // Called without ASSERT_NO_FATAL_FAILURE so that a failure in it still reaches answer(). It
    // does not wait for the picture, which cannot arrive yet.
    open(item, false);
    CurtainChip chip(*m_store, item, JunkCurtain::Edge::Top, {}, {}, false, false);
    // The editor's reader and the chip's both wait for the drive's answer: the hang is real.
    qsizetype waiting = 0;
    // Two threads, one for the picture and one for the thumbnail. The count is kept outside the
    // lambda for the failure message.
    const bool readersHeld =
        QTest::qWaitFor([&] { return (waiting = ProcessStates::threadsWaitingOnFuse(::getpid())) >= 2; }, kWaitMs);
    // Ten ticks at 20 milliseconds are about 200 milliseconds of an event loop that keeps turning.
    const bool turned = QTest::qWaitFor([&] { return ticksWhileHung >= 10; }, kWaitMs);
    // These states are read before the drive answers; afterwards both reads could have finished at
    // any moment.
    const bool editorWaited = m_editor->isLoading();
    const bool chipWaited = chip.isReadingThumbnail();
    const bool stillHung = hung;
    answer();
    // The rescue thread has sent SIGCONT by now, so the guard has nothing left to do.
    resumed.dismiss();
    EXPECT_TRUE(stillHung) << "the drive was let go before the checks";
    EXPECT_TRUE(readersHeld) << waiting << " threads waited on the drive";
    EXPECT_TRUE(turned) << "the interface stood still while the drive hung (" << ticksWhileHung << " ticks)";
    EXPECT_TRUE(editorWaited);
    EXPECT_TRUE(chipWaited);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_editor->isLoading() && !chip.isReadingThumbnail(); }, kWaitMs));
    EXPECT_EQ(m_editor->image().width(), 120);
    EXPECT_EQ(m_editor->image().height(), 80);
    EXPECT_EQ(chip.contentSymbol(), QString()) << "the chip shows no picture";
}

TEST_F(ImageEditorTest, ResetAdjustmentsFollowsTheSliders)
{
    const std::optional<JunkItem> item = addImageScrap(quarters(40, 30));
    ASSERT_TRUE(item);
    ASSERT_NO_FATAL_FAILURE(open(*item));
    QPushButton *reset = button(u"resetAdjustments"_s);
    EXPECT_FALSE(reset->isEnabled());
    // One step of any single slider must be enough to enable the button, and the reset must bring
    // back the neutral values 0, 1 and 1.
    for (const QString &name : { u"Brightness"_s, u"Contrast"_s, u"Color"_s }) {
        SCOPED_TRACE(name.toStdString());
        slider(name)->setValue(slider(name)->value() + 1);
        EXPECT_TRUE(reset->isEnabled());
        EXPECT_TRUE(m_editor->hasAdjustments());
        reset->click();
        EXPECT_FALSE(reset->isEnabled());
        EXPECT_EQ(m_editor->brightness(), 0);
        EXPECT_EQ(m_editor->contrast(), 1);
        EXPECT_EQ(m_editor->saturation(), 1);
    }
    // The sliders filter the preview, never the working picture.
    slider(u"Color"_s)->setValue(0);
    const QImage preview = m_editor->canvas()->preview();
    ASSERT_FALSE(preview.isNull());
    const QRgb pixel = preview.pixel(0, 0);
    EXPECT_EQ(qRed(pixel), qGreen(pixel));
    EXPECT_EQ(qGreen(pixel), qBlue(pixel));
    EXPECT_EQ(m_editor->image().pixels(), quarters(40, 30).pixels());
}

TEST_F(ImageEditorTest, ThePreviewFiltersACopyTheSizeOfTheCanvasAndSaveTheWholePicture)
{
    // Far larger than the canvas, so a preview made from the full picture would break the size
    // limit checked below.
    const Picture large = quarters(3000, 2000);
    const std::optional<JunkItem> item = addImageScrap(large);
    ASSERT_TRUE(item);
    ASSERT_NO_FATAL_FAILURE(open(*item));
    m_editor->setAdjustments(0, 1, 0);
    const QImage preview = m_editor->canvas()->preview();
    // The canvas size is in logical points; multiplied by the pixel ratio it gives the device
    // pixels the preview is made for.
    const QSize canvas = m_editor->canvas()->size() * m_editor->devicePixelRatioF();
    // The extra 1 allows for rounding when the picture is scaled down.
    EXPECT_LE(std::max(preview.width(), preview.height()), std::max(canvas.width(), canvas.height()) + 1);
    EXPECT_GT(preview.width(), 100);
    EXPECT_EQ(m_editor->image().width(), 3000);
    button(u"save"_s)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_closed.empty(); }, kWaitMs));
    const std::optional<JunkItem> saved = newestOtherThan(item->id);
    ASSERT_TRUE(saved);
    const std::optional<Picture> picture = Picture::load(mediaPath(saved->mediaFile));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 3000);
    EXPECT_EQ(picture->height(), 2000);
    // Equal to filtering the original at full size, which an enlarged preview could not be.
    EXPECT_EQ(picture->pixels(), applyColorControls(large, 0, 1, 0).pixels());
}

TEST_F(ImageEditorTest, CropModeDrawsTheDefaultBoxAndTurnsResetIt)
{
    const std::optional<JunkItem> item = addImageScrap(quarters(400, 300));
    ASSERT_TRUE(item);
    ASSERT_NO_FATAL_FAILURE(open(*item));
    QPushButton *crop = button(u"crop"_s);
    QPushButton *apply = button(u"applyCrop"_s);
    EXPECT_FALSE(apply->isVisible());
    crop->click();
    ASSERT_TRUE(m_editor->isCropping());
    // Entering crop mode sets the default rectangle at once, which is why Apply is enabled without
    // a drag.
    EXPECT_EQ(m_editor->cropRect(), JunkImageEditorView::kDefaultCropRect);
    EXPECT_TRUE(apply->isVisible());
    EXPECT_TRUE(apply->isEnabled());
    CropBox *box = m_editor->canvas()->cropBox();
    EXPECT_EQ(box->boxRect(), CropBoxGeometry::viewRect(JunkImageEditorView::kDefaultCropRect, frame()));

    // A drag shorter than 10 points changes nothing; a longer one moves the box.
    const QRectF before = box->boxRect();
    // The drag is 5 points long (4 and 3 along the axes), below the threshold of 10.
    dragCrop(before.center(), QPoint(4, 3));
    EXPECT_EQ(m_editor->cropRect(), JunkImageEditorView::kDefaultCropRect);
    dragCrop(before.center(), QPoint(-30, 0));
    ASSERT_TRUE(m_editor->cropRect());
    EXPECT_NEAR(box->boxRect().left(), before.left() - 30, 0.5);
    // The start of a drag is forgotten on release, so the next drag measures from its own
    // beginning.
    EXPECT_EQ(box->dragStart(), std::nullopt);

    // Flipping keeps the box in unit terms; turning drops it for the default box.
    const std::optional<QRectF> moved = m_editor->cropRect();
    button(u"arrow.left.and.right"_s)->click();
    EXPECT_EQ(m_editor->cropRect(), moved);
    button(u"rotate.right"_s)->click();
    // No rectangle is set after a turn although crop mode goes on: the box drawn is only the
    // default shape, and Apply stays disabled until the user drags it.
    EXPECT_EQ(m_editor->cropRect(), std::nullopt);
    EXPECT_TRUE(m_editor->isCropping());
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_EQ(m_editor->image().width(), 300);
    EXPECT_EQ(box->boxRect(), CropBoxGeometry::viewRect(JunkImageEditorView::kDefaultCropRect, frame()));
    // A corner drag brings the box back and Apply with it.
    dragCrop(box->boxRect().bottomRight(), QPoint(-20, -20));
    EXPECT_TRUE(m_editor->cropRect());
    EXPECT_TRUE(apply->isEnabled());
    // Leaving crop mode keeps the box; coming back shows it again.
    const std::optional<QRectF> kept = m_editor->cropRect();
    // The same button leaves crop mode and enters it again. A rectangle that is still set is kept,
    // and only a missing one is replaced by the default.
    crop->click();
    EXPECT_FALSE(m_editor->isCropping());
    crop->click();
    EXPECT_EQ(m_editor->cropRect(), kept);
}

TEST_F(ImageEditorTest, TinyCropsAreIgnoredByApplyAndBySave)
{
    const Picture source = quarters(200, 100);
    const std::optional<JunkItem> item = addImageScrap(source);
    ASSERT_TRUE(item);
    // One is too narrow, one too flat and one both, so a single side of 0.02 is enough for a crop
    // to be ignored.
    const QRectF tiny[] = { QRectF(0.1, 0.1, 0.02, 0.5), QRectF(0.1, 0.1, 0.5, 0.02), QRectF(0.5, 0.5, 0.01, 0.01) };
    for (const QRectF &unit : tiny) {
        SCOPED_TRACE(unit.width());
        // The record of the previous pass would otherwise end the wait below before this save is
        // done.
        m_closed.clear();
        ASSERT_NO_FATAL_FAILURE(open(*item));
        m_editor->setCropping(true);
        // The rectangle is given in canvas points along with the picture's frame, so the unit
        // rectangle is converted first.
        m_editor->setCropRect(CropBoxGeometry::viewRect(unit, frame()), frame());
        const Picture before = m_editor->image();
        button(u"applyCrop"_s)->click();
        EXPECT_TRUE(m_editor->image().isSameImage(before));
        EXPECT_TRUE(m_editor->isCropping());
        // Each pass stores one more scrap, so the count is compared with the one before this save
        // and not with a fixed number.
        const int count = int(settled().size());
        m_editor->save();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_closed.empty(); }, kWaitMs));
        ASSERT_EQ(int(settled().size()), count + 1);
        const std::optional<Picture> saved = Picture::load(mediaPath(settled().first().mediaFile));
        ASSERT_TRUE(saved);
        // The saved picture is the whole source: a crop that is too small is left out and does not
        // make the save fail.
        EXPECT_EQ(saved->pixels(), source.pixels());
    }
}

TEST_F(ImageEditorTest, ApplyCropBakesTheSlidersInAndSaveWritesThatPictureOnce)
{
    const Picture source = quarters(200, 100);
    const std::optional<JunkItem> item = addImageScrap(source);
    ASSERT_TRUE(item);
    ASSERT_NO_FATAL_FAILURE(open(*item));
    // A saturation of 0 leaves a mark that is easy to find: every pixel of the baked picture must
    // be grey.
    m_editor->setAdjustments(0.1, 1.2, 0);
    m_editor->setCropping(true);
    button(u"applyCrop"_s)->click();
    EXPECT_FALSE(m_editor->isCropping());
    EXPECT_EQ(m_editor->cropRect(), std::nullopt);
    // The sliders return to neutral because their effect is now in the pixels. Left as they were,
    // they would be applied a second time on saving.
    EXPECT_FALSE(m_editor->hasAdjustments());
    EXPECT_FALSE(button(u"resetAdjustments"_s)->isEnabled());
    const Picture baked = m_editor->image();
    // The default box covers 0.8 of each side: 200 becomes 160 and 100 becomes 80.
    EXPECT_EQ(baked.width(), 160);
    EXPECT_EQ(baked.height(), 80);
    for (const quint32 p : baked.pixels())
        ASSERT_TRUE(((p >> 16) & 0xff) == ((p >> 8) & 0xff) && ((p >> 8) & 0xff) == (p & 0xff));
    // The colours are applied to the whole picture first and the crop is taken from the result.
    EXPECT_EQ(baked.pixels(), croppedImage(applyColorControls(source, 0.1, 1.2, 0), JunkImageEditorView::kDefaultCropRect).pixels());

    button(u"save"_s)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_closed.empty(); }, kWaitMs));
    EXPECT_EQ(m_closed, std::vector<bool> { true });
    const std::optional<JunkItem> saved = newestOtherThan(item->id);
    ASSERT_TRUE(saved);
    const std::optional<Picture> picture = Picture::load(mediaPath(saved->mediaFile));
    ASSERT_TRUE(picture);
    // With neutral sliders and no crop rectangle, Save has nothing to add and writes the baked
    // pixels unchanged.
    EXPECT_EQ(picture->pixels(), baked.pixels());
}

TEST_F(ImageEditorTest, SaveStoresANewScrapAndLeavesTheSourceAsItWas)
{
    const Picture source = quarters(300, 200);
    const std::optional<JunkItem> item = addImageScrap(source, u"Receipt"_s, JunkTTL::h1, true, JunkColor::Blue);
    ASSERT_TRUE(item);
    // A lifetime between presets: the nearest one is taken.
    JunkItem opened = *item;
    // 5000 seconds lie 1400 above the one-hour preset, and the saved scrap is expected to get
    // 3600.
    opened.ttlSeconds = 5000;
    const QByteArray mediaSum = sha256Of(mediaPath(item->mediaFile));
    const QByteArray thumbSum = sha256Of(mediaPath(item->thumbFile));
    // A failed sum is empty, and two empty sums would compare equal at the end, so they are ruled
    // out here.
    ASSERT_FALSE(mediaSum.isEmpty());
    ASSERT_FALSE(thumbSum.isEmpty());
    // Added later than the source but not pinned. The source is still expected in second place,
    // right behind the new pinned scrap.
    m_store->add(textScrap(u"unpinned"_s));
    // Moves the clock past the source's creation, so the times checked below can only come from
    // the save.
    m_clock.advance(std::chrono::minutes(10));
    ASSERT_NO_FATAL_FAILURE(open(opened));
    button(u"rotate.right"_s)->click();
    m_editor->setCropping(true);
    // Saved with the box shown but never applied: the crop is in the picture.
    const Picture expected = croppedImage(rotatedImage(source, true), JunkImageEditorView::kDefaultCropRect);
    const qint64 changesBefore = Pasteboard::changeCount();
    button(u"save"_s)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_closed.empty(); }, kWaitMs));
    EXPECT_EQ(m_closed, std::vector<bool> { true });
    EXPECT_GT(Pasteboard::changeCount(), changesBefore);

    const QList<JunkItem> items = settled();
    ASSERT_EQ(items.size(), 3);
    const JunkItem saved = items.first();
    // Text, pin and colour are taken over from the source, but the id, the times, the file names
    // and the manual source are the new scrap's own.
    EXPECT_NE(saved.id, item->id);
    EXPECT_EQ(saved.kind, JunkKind::Image);
    EXPECT_EQ(saved.plainText, u"Receipt"_s);
    EXPECT_EQ(saved.source, JunkSource::Manual);
    EXPECT_TRUE(saved.pinned);
    EXPECT_EQ(saved.color, JunkColor::Blue);
    EXPECT_EQ(saved.origin, std::nullopt);
    EXPECT_EQ(saved.pinnedUntil, std::nullopt);
    EXPECT_EQ(saved.richHTML, std::nullopt);
    EXPECT_EQ(saved.ttlSeconds, JunkTTL(JunkTTL::h1).seconds());
    EXPECT_EQ(saved.createdAt, m_clock.now);
    EXPECT_EQ(saved.expiresAt, m_clock.now.addSecs(3600));
    EXPECT_EQ(saved.mediaFile, JunkItem::idText(saved.id) + u".png"_s);
    EXPECT_EQ(saved.thumbFile, JunkItem::idText(saved.id) + u"-thumb.png"_s);
    const std::optional<Picture> picture = Picture::load(mediaPath(saved.mediaFile));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 160);
    EXPECT_EQ(picture->height(), 240);
    EXPECT_EQ(picture->pixels(), expected.pixels());

    // The source scrap and its files are as they were.
    EXPECT_EQ(items.at(1), *item);
    EXPECT_EQ(sha256Of(mediaPath(item->mediaFile)), mediaSum);
    EXPECT_EQ(sha256Of(mediaPath(item->thumbFile)), thumbSum);

    // Another program pastes the same picture, and the running watcher kept it out.
    EXPECT_TRUE(XClipboard::targets().contains(u"image/png"_s));
    const std::optional<QByteArray> pasted = XClipboard::paste(u"image/png"_s);
    ASSERT_TRUE(pasted);
    const std::optional<Picture> pastedPicture = Picture::decode(*pasted);
    ASSERT_TRUE(pastedPicture);
    EXPECT_EQ(pastedPicture->pixels(), expected.pixels());
    ASSERT_TRUE(watcherCaughtUp());
    EXPECT_EQ(settled().size(), 3);
    // The mark that makes the watcher pass over the editor's own copy is used up by that poll.
    // Left in place it would still be waiting, so it is checked only after the watcher has caught
    // up.
    EXPECT_EQ(m_watcher->suppressedChangeCount(), std::nullopt);
}

TEST_F(ImageEditorTest, EscapeCancelsAndReturnSaves)
{
    const std::optional<JunkItem> item = addImageScrap(quarters(20, 20));
    ASSERT_TRUE(item);
    ASSERT_NO_FATAL_FAILURE(open(*item));
    QTest::keyClick(m_editor, Qt::Key_Escape);
    // Cancelling reports false at once, without any waiting, and stores nothing.
    EXPECT_EQ(m_closed, std::vector<bool> { false });
    EXPECT_EQ(settled().size(), 1);
    // The callback here only records and does not close the window, so the same editor can go on
    // to be saved and cancelled again.
    QTest::keyClick(m_editor, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_closed.size() == 2; }, kWaitMs));
    EXPECT_EQ(m_closed, (std::vector<bool> { false, true }));
    EXPECT_EQ(settled().size(), 2);
    button(u"xmark.circle.fill"_s)->click();
    EXPECT_EQ(m_closed, (std::vector<bool> { false, true, false }));
}

// As an unprivileged user the media folder can be made unwritable: Save then stores nothing,
// keeps the edits and says so, and the same Save works once the folder is writable again.
TEST_F(ImageEditorTest, ASaveThatCannotWriteKeepsTheEditorOpen)
{
    // The test runs twice: the first process only starts itself again as the test user and takes
    // over the exit code, and the rest of the body runs in that child. This is needed because
    // permission bits do not hold back root.
    if (!TestUser::isChild()) {
        TestUser user;
        VELMORA_REQUIRE_TEST_USER(user);
        TestUser::Home home(user);
        const TestUser::Outcome outcome = user.runCurrentTest(home);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
        return;
    }
    const std::optional<JunkItem> item = addImageScrap(quarters(120, 80));
    ASSERT_TRUE(item);
    ASSERT_NO_FATAL_FAILURE(open(*item));
    button(u"rotate.left"_s)->click();
    m_editor->setAdjustments(0.2, 1, 1);
    const Picture edited = m_editor->image();
    // Without the write bit no new file can be created in the folder, while existing pictures can
    // still be read.
    ASSERT_TRUE(QFile::setPermissions(m_store->mediaDir(), QFile::ReadOwner | QFile::ExeOwner));
    // The clipboard's state is noted only after the watcher has caught up, so the later comparison
    // starts from a settled point.
    ASSERT_TRUE(watcherCaughtUp());
    const qint64 changes = Pasteboard::changeCount();
    const QString clipboardText = Pasteboard::string();

    button(u"save"_s)->click();
    // Checked straight after the click, before events are processed, while the save is still under
    // way: neither a second save nor a cancel can be started in that time.
    EXPECT_FALSE(button(u"save"_s)->isEnabled());
    EXPECT_FALSE(button(u"cancel"_s)->isEnabled());
    ASSERT_TRUE(saveFinished());
    EXPECT_TRUE(m_closed.empty());
    QLabel *error = WidgetChecks::child<QLabel>(*m_editor, u"saveError"_s);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), u"Couldn't save the picture."_s);
    EXPECT_EQ(error->palette().color(QPalette::WindowText).red(), 0xd7);
    EXPECT_EQ(settled().size(), 1);
    // The clipboard is left alone when storing fails, so it never holds a picture that has no
    // scrap.
    EXPECT_EQ(Pasteboard::changeCount(), changes);
    EXPECT_EQ(Pasteboard::string(), clipboardText);
    // The turn and the slider values survive the failure, so the user can try again without
    // redoing the edit.
    EXPECT_TRUE(m_editor->image().isSameImage(edited));
    EXPECT_EQ(m_editor->brightness(), 0.2);
    EXPECT_TRUE(button(u"save"_s)->isEnabled());
    EXPECT_TRUE(button(u"cancel"_s)->isEnabled());

    ASSERT_TRUE(QFile::setPermissions(m_store->mediaDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    button(u"save"_s)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_closed.empty(); }, kWaitMs));
    EXPECT_EQ(m_closed, std::vector<bool> { true });
    // The error line from the first attempt disappears once a save succeeds. The label can still
    // be read because the window outlives the callback.
    EXPECT_FALSE(error->isVisible());
    ASSERT_EQ(settled().size(), 2);
    const std::optional<Picture> saved = Picture::load(mediaPath(settled().first().mediaFile));
    ASSERT_TRUE(saved);
    // The turned picture is filtered once with the kept slider values, so the failed attempt left
    // no trace in the pixels.
    EXPECT_EQ(saved->pixels(), applyColorControls(edited, 0.2, 1, 1).pixels());
    EXPECT_TRUE(XClipboard::targets().contains(u"image/png"_s));
}

} // namespace
