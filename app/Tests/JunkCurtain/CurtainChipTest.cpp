// The chips of the strip on a real store in a real window: the face of every kind on both
// edges, the transfer look, focus and hover, the copying click, and the right-click rules.
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>

#include "CurtainViewTestFixture.h"
#include "JunkCurtain/Views/CurtainChipButton.h"
#include "JunkCurtain/Views/CurtainScroll.h"
#include "JunkCurtain/Views/RightClickCatcher.h"
#include "Platform/UserDefaults.h"
#include "Ruzoda/Views/RuzodaXferDots.h"
#include "Support/RealPointer.h"
#include "Support/RootWindowPixels.h"

using namespace Qt::StringLiterals;

namespace
{

// Ten lines joined without a trailing newline, twice as many as a text face shows. The same string
// serves as the scrap's text and as the key to find its chip again.
QString tenLines()
{
    QStringList lines;
    for (int i = 1; i <= 10; ++i)
        lines.append(u"Line %1 of a long copied text"_s.arg(i));
    return lines.join(u'\n');
}

} // namespace

// Adds to the common view fixture a store filled with varied scraps, a lookup of chips by their
// plain text, and a wait for pictures that looks at the real screen. The plain texts of the scraps
// must differ, since the lookup goes by them.
class CurtainChipTest : public CurtainViewTest
{
protected:
    // One scrap of every kind and look, oldest first.
    void addEveryKind()
    {
        // This file really exists on disk, unlike the scraps below that have no path. The test
        // expects those to fall back to a document symbol and this one to show none.
        m_reportPath = m_home.file(u"Report.pdf"_s);
        QFile report(m_reportPath);
        // A failed ASSERT leaves just this helper, not the test that called it, so the store would
        // then stay empty and the lookups would report missing chips.
        ASSERT_TRUE(report.open(QIODevice::WriteOnly));
        report.write("%PDF-1.4\n");
        report.close();
        JunkItem sending = CurtainScraps::offered(u"Movie.mov"_s, u"P1"_s);
        sending.ruzodaState = u"sending"_s;
        // An eighth is exact in binary, so the percentage is exactly 12.5 and the caption tests
        // the rounding: 13, where cutting off would give 12.
        sending.ruzodaProgress = 0.125;
        JunkItem labelled = CurtainScraps::text(u"A labelled and pinned scrap"_s, JunkSource::Clipboard, true);
        labelled.color = JunkColor::Orange;
        // One unbroken run without spaces, so a face cannot wrap it at words and has to bound both
        // its width and its lines.
        JunkItem huge = CurtainScraps::text(QString(200000, u'w'));
        addAll({ huge, CurtainScraps::text(tenLines()), CurtainScraps::text(u"https://example.com/page"_s),
            CurtainScraps::rich(u"A rich note"_s), CurtainScraps::file(m_reportPath, u"Report.pdf"_s),
            CurtainScraps::file(std::nullopt, u"Lost.txt"_s), CurtainScraps::file(std::nullopt, std::nullopt, u"only text"_s),
            CurtainScraps::group({ u"alpha.txt"_s, u"beta.txt"_s, u"gamma.txt"_s }), CurtainScraps::group({ u"solo.txt"_s }),
            CurtainScraps::offered(u"Offered.zip"_s, u"P1"_s), sending, labelled });
        m_picture = addPicture(u"A picture"_s, 640, 400, kPictureArgb);
        JunkItem missing = CurtainScraps::image(u"gone"_s);
        // Names a thumbnail that is not there. The read has to finish all the same, and the chip
        // is expected to show the photo symbol.
        missing.thumbFile = u"nothing-here.png"_s;
        m_store->add(missing);
    }

    CurtainChip *chipShowing(const QString &plainText) const
    {
        // The first match wins. Without one the failure is recorded but not fatal, and the caller
        // gets nullptr, so a test that goes on to use the chip in several steps asserts on it
        // first.
        for (CurtainChip *chip : view().chips()) {
            if (chip->item().plainText == plainText)
                return chip;
        }
        ADD_FAILURE() << "no chip of " << plainText.toStdString();
        return nullptr;
    }

    // Waits until the picture chips have their thumbnails read (the missing one none) and the
    // screen shows the picture's blue over most of its chip's face, as a user sees it.
    bool picturesShown() const
    {
        // True once no chip is still reading. A failed read counts as finished too, otherwise the
        // missing picture would hold the wait until it times out.
        const auto read = [this] {
            for (const CurtainChip *chip : view().chips()) {
                if (chip->isReadingThumbnail())
                    return false;
            }
            return true;
        };
        // Reading comes before looking at pixels: a timeout here means the file was not read, a
        // timeout below that the picture was not drawn. Each wait has the full time limit to
        // itself.
        if (!QTest::qWaitFor(read, kPictureWaitMs)) {
            ADD_FAILURE() << "a thumbnail was never read";
            return false;
        }
        const CurtainChip *chip = chipShowing(u"A picture"_s);
        if (!chip)
            return false;
        QString why;
        const bool shown = QTest::qWaitFor(
            [&] {
                // Takes a new capture at each poll, as the window may be painted some time after
                // the thumbnail is read. The reason for a failed capture ends up in the failure
                // message.
                const QImage root = RootWindowPixels::capture(&why);
                const QRect face(chip->mapToGlobal(chip->faceRect().topLeft().toPoint()), chip->faceRect().size().toSize());
                // Cutting the face to the captured image keeps the pixel reads in range. A chip
                // wholly off the screen leaves an empty area, whose share is 0, so the wait goes
                // on. Half is enough, since the picture need not cover the padding around it.
                return !root.isNull() && blueShare(root, face.intersected(root.rect())) > 0.5;
            },
            kPictureWaitMs);
        if (!shown)
            ADD_FAILURE() << "the picture never showed on its chip " << why.toStdString();
        return shown;
    }

    // The share of `area`'s pixels that show the picture's colour.
    static double blueShare(const QImage &root, const QRect &area)
    {
        // Also keeps the division at the end from dividing by zero.
        if (area.isEmpty())
            return 0.0;
        const QColor blue = QColor::fromRgba(kPictureArgb);
        qint64 matching = 0;
        // QRect's bottom() and right() are the last row and column inside the rectangle, so <=
        // visits exactly width times height pixels, the number divided by below.
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor pixel = root.pixelColor(x, y);
                // The comparison adds 0 or 1. Each channel may be off by 8: red is 0x3a, or 58, so
                // 50 to 66 count as a match.
                matching += std::abs(pixel.red() - blue.red()) <= 8 && std::abs(pixel.green() - blue.green()) <= 8
                    && std::abs(pixel.blue() - blue.blue()) <= 8;
            }
        }
        // Widening the width first makes the multiplication 64-bit.
        return double(matching) / double(qint64(area.width()) * area.height());
    }

    static constexpr quint32 kPictureArgb = 0xff3a8fd8;
    // Thirty seconds, in milliseconds. The waits end as soon as their condition holds, so a
    // generous limit costs time only on failure.
    static constexpr int kPictureWaitMs = 30000;
    QString m_reportPath;
    JunkItem m_picture;
};

TEST_F(CurtainChipTest, EveryKindShowsItsFaceOnBothEdges)
{
    // The scraps are added once, and both edges are then checked against the same store.
    addEveryKind();
    for (const JunkCurtain::Edge edge : { JunkCurtain::Edge::Right, JunkCurtain::Edge::Top }) {
        const bool top = edge == JunkCurtain::Edge::Top;
        SCOPED_TRACE(top ? "top" : "right");
        host(edge, top ? 1240 : 760);
        // The thumbnails are read off the interface thread: the faces are looked at once shown.
        ASSERT_TRUE(picturesShown());
        // Plain text to find the chip by, symbol expected, and text expected on the face.
        // section() counts from 0 and includes both ends, so 0 to 4 is the first five of the ten
        // lines. A group adds its file names under the count, two of them for a group of three.
        const struct {
            QString plainText;
            QString symbol;
            QString shown;
        } rows[] = {
            { tenLines(), u""_s, tenLines().section(u'\n', 0, 4) },
            { u"https://example.com/page"_s, u""_s, u"https://example.com/page"_s },
            { u"A rich note"_s, u""_s, u"A rich note"_s },
            { u"Report.pdf"_s, u""_s, u"Report.pdf"_s },
            { u"Lost.txt"_s, u"doc.fill"_s, u"Lost.txt"_s },
            { u"only text"_s, u"doc.fill"_s, u"only text"_s },
            { u"3 files"_s, u"doc.on.doc.fill"_s, u"3 files\nalpha.txt, beta.txt"_s },
            { u"1 files"_s, u"doc.on.doc.fill"_s, u"1 files\nsolo.txt"_s },
            { u"A picture"_s, u""_s, u""_s },
            { u"gone"_s, u"photo"_s, u""_s },
        };
        for (const auto &row : rows) {
            // Shortened to keep the trace to one readable line; the ten-line text would otherwise
            // spread over several.
            SCOPED_TRACE(row.plainText.left(20).toStdString());
            CurtainChip *chip = chipShowing(row.plainText);
            ASSERT_NE(chip, nullptr);
            EXPECT_EQ(chip->contentSymbol(), row.symbol);
            EXPECT_EQ(chip->shownText(), row.shown);
            EXPECT_FALSE(chip->dots()) << "no transfer, no lights";
            EXPECT_FALSE(chip->progressCaption().has_value());
            EXPECT_FALSE(chip->showsPin());
        }
        // Widths on the top edge: texts at most 150 plus the padding, files 132, pictures 132.
        if (top) {
            EXPECT_LE(chipShowing(tenLines())->faceRect().width(), 150 + 16);
            EXPECT_LE(chipShowing(QString(200000, u'w'))->faceRect().width(), 150 + 16);
            EXPECT_LE(chipShowing(u"Report.pdf"_s)->faceRect().width(), 132 + 16);
            // An exact size, 148 by 102, where the texts and files above have just an upper limit:
            // a picture's face on this edge does not depend on its content.
            EXPECT_EQ(chipShowing(u"A picture"_s)->faceRect().size(), QSizeF(132 + 16, 86 + 16));
        } else {
            // The right edge's faces all take the column's width; a picture at most 120 high.
            const double width = chipShowing(u"A rich note"_s)->faceRect().width();
            EXPECT_EQ(chipShowing(u"3 files"_s)->faceRect().width(), width);
            EXPECT_LE(chipShowing(u"A picture"_s)->faceRect().height(), 120 + 16);
            EXPECT_GT(width, 150);
        }
        // The huge text shows five lines at most within the bounded width.
        const CurtainChip *huge = chipShowing(QString(200000, u'w'));
        // Padding of 16, five lines of the default font, and 2 to spare for rounding.
        EXPECT_LE(huge->faceRect().height(), 16 + 5 * QFontMetricsF(QFont()).lineSpacing() + 2);

        // Offered, not yet asked for: red light only.
        const CurtainChip *offered = chipShowing(u"Offered.zip"_s);
        // Fatal, because the next line goes through the pointer.
        ASSERT_TRUE(offered->dots());
        EXPECT_EQ(offered->dots()->state(), u"shadow"_s);
        EXPECT_FALSE(offered->receivingBorder());
        EXPECT_FALSE(offered->progressCaption().has_value());
        // Arriving: lights, the turning border and the rounded percentage.
        const CurtainChip *sending = chipShowing(u"Movie.mov"_s);
        ASSERT_TRUE(sending->dots());
        EXPECT_EQ(sending->dots()->state(), u"sending"_s);
        EXPECT_TRUE(sending->receivingBorder());
        EXPECT_EQ(sending->progressCaption(), u"Receiving 13%"_s);
        EXPECT_TRUE(chipShowing(u"A labelled and pinned scrap"_s)->showsPin());

        saveServerScreenshot(*m_host, top ? u"CurtainTopEdgeKinds"_s : u"CurtainRightEdgeKinds"_s);
        // And the far end of the strip.
        QScrollBar *bar = top ? view().scroll()->area()->horizontalScrollBar() : view().scroll()->area()->verticalScrollBar();
        bar->setValue(bar->maximum());
        saveServerScreenshot(*m_host, top ? u"CurtainTopEdgeKindsEnd"_s : u"CurtainRightEdgeKindsEnd"_s);
    }
}

TEST_F(CurtainChipTest, ProgressAndStateFollowTheStore)
{
    JunkItem outgoing = CurtainScraps::file(m_home.file(u"out.bin"_s), u"out.bin"_s);
    // The identifier by which the store is told of the new state further down; without it that
    // call would have no scrap to find.
    outgoing.ruzodaFileID = u"OUT"_s;
    outgoing.ruzodaState = u"sending"_s;
    // Rounds up to 100 while the transfer is still under way, so the caption may read 100% before
    // the state changes.
    outgoing.ruzodaProgress = 0.995;
    JunkItem odd = CurtainScraps::text(u"odd state"_s);
    odd.ruzodaState = u"exploded"_s;
    // NaN has no whole-number value, so it must not reach a caption. Here it comes with an unknown
    // state, and no caption at all is expected.
    odd.ruzodaProgress = std::numeric_limits<double>::quiet_NaN();
    addAll({ outgoing, odd });
    host(JunkCurtain::Edge::Right);
    CurtainChip *chip = view().chip(outgoing.id);
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->progressCaption(), u"Sending 100%"_s);
    // An unknown state shows the lights only, none of them lit.
    CurtainChip *strange = view().chip(odd.id);
    ASSERT_TRUE(strange->dots());
    EXPECT_FALSE(strange->receivingBorder());
    EXPECT_FALSE(strange->progressCaption().has_value());
    // Lamps 0 to 2 all rest at the dim level, which tells an unknown state from one that lights a
    // lamp.
    for (int lamp = 0; lamp < 3; ++lamp)
        EXPECT_EQ(strange->dots()->opacity(lamp), RuzodaXferDots::kDimOpacity);
    // The store ends the transfer: the same chip drops the border and the caption.
    m_store->setRuzodaState(u"sent"_s, u"OUT"_s);
    // Same pointer: the chip is updated in place, not rebuilt. That also makes the checks below on
    // the old pointer meaningful.
    EXPECT_EQ(view().chip(outgoing.id), chip);
    ASSERT_TRUE(chip->dots());
    EXPECT_EQ(chip->dots()->state(), u"sent"_s);
    EXPECT_FALSE(chip->receivingBorder());
    EXPECT_FALSE(chip->progressCaption().has_value());
}

TEST_F(CurtainChipTest, FocusAndHoverGrowTheChipOnceAndShowItsButtons)
{
    if (const auto missing = RealPointer::missing())
        GTEST_SKIP() << *missing;
    // Fourteen scraps are more than a strip of 520 can show, so there is something to scroll. They
    // are added oldest first and shown newest first, which puts items.first() at the far end.
    QList<JunkItem> items;
    for (int i = 0; i < 14; ++i)
        items.append(CurtainScraps::text(u"Scrap number %1"_s.arg(i)));
    addAll(items);
    host(JunkCurtain::Edge::Right, 520);
    CurtainScroll *scroll = view().scroll();
    // The oldest scrap lies far down the strip.
    const JunkItem far = items.first();
    CurtainChip *farChip = view().chip(far.id);
    ASSERT_NE(farChip, nullptr);
    // The starting point for the wait below, which takes any offset above 0 as the work of the
    // focus.
    EXPECT_EQ(scroll->offset(), 0);
    m_selection.setFocusID(far.id);
    EXPECT_TRUE(farChip->isFocused());
    // The target scale changes at once with the focus; the current scale, checked later, gets
    // there over time and has to be waited for.
    EXPECT_EQ(farChip->targetScale(), CurtainChip::kGrownScale);
    // Both conditions are needed: "not running" is also true before a scroll has begun.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scroll->focusScrollRunning() && scroll->offset() > 0; }, 10000));
    // Centred, or as near as the end allows.
    const QWidget *viewport = scroll->area()->viewport();
    // The chip's centre in the viewport's coordinates, so the scrolling is already counted in and
    // it can be compared with half the viewport's height.
    const int middle = farChip->mapTo(viewport, farChip->rect().center()).y();
    // The largest offset is the content's length less the visible length. There the last chips
    // cannot reach the middle, and being at the end is accepted instead.
    const bool atEnd = scroll->offset() == scroll->contentLength() - scroll->viewportLength();
    EXPECT_TRUE(std::abs(middle - viewport->height() / 2) <= 2 || atEnd) << middle;
    const double settled = scroll->offset();
    // The same id again and then none: nothing moves.
    m_selection.setFocusID(far.id);
    m_selection.setFocusID(std::nullopt);
    // Asked straight away with no wait, so a scroll that had been started would still be seen
    // running.
    EXPECT_FALSE(scroll->focusScrollRunning());
    EXPECT_EQ(scroll->offset(), settled);
    EXPECT_FALSE(farChip->isFocused());

    // Focus and hover together grow the chip once.
    const JunkItem near = items.last();
    CurtainChip *nearChip = view().chip(near.id);
    m_selection.setFocusID(near.id);
    // The strip has to be at rest before the pointer goes to the chip, or the chip could slide
    // away from under it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scroll->focusScrollRunning(); }, 10000));
    ASSERT_TRUE(hover(*nearChip));
    // Equal to the one grown scale, so focus and hover do not multiply.
    ASSERT_TRUE(QTest::qWaitFor([&] { return nearChip->currentScale() == CurtainChip::kGrownScale; }, 10000));
    EXPECT_TRUE(nearChip->previewButton()->isVisible());
    EXPECT_TRUE(nearChip->deleteButton()->isVisible());
    // Grown away from the screen edge: the trailing side stays put.
    EXPECT_NEAR(nearChip->shownFaceRect().right(), nearChip->faceRect().right(), 0.5);
    // faceRect() is the face at its normal size and shownFaceRect() the grown one. The factor
    // shows that the growth reaches the drawn face and not just the scale value.
    EXPECT_GT(nearChip->shownFaceRect().width(), nearChip->faceRect().width() * 1.2);
    // Hover on a second chip grows it too.
    CurtainChip *second = view().chip(items[items.size() - 2].id);
    ASSERT_TRUE(RealPointer::moveTo(*second, second->faceRect().center().toPoint()));
    // Waits for both sides of the move: the first chip must have lost its hover before its scale
    // can be put down to focus alone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->isHovering() && !nearChip->isHovering(); }, 10000));
    EXPECT_EQ(nearChip->targetScale(), CurtainChip::kGrownScale) << "still focused";
    // Full size is reached before the eye button's place is read below, so the click goes to where
    // the button has come to rest.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->currentScale() == CurtainChip::kGrownScale; }, 10000));
    saveServerScreenshot(*m_host, u"CurtainFocusedAndHovered"_s);

    // The eye button previews, the trash deletes.
    const QPoint eye = second->previewButton()->geometry().center();
    ASSERT_TRUE(RealPointer::moveTo(*second, eye));
    ASSERT_TRUE(RealPointer::click());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_previewed.size() == 1; }, 10000));
    EXPECT_EQ(m_previewed.first().id, items[items.size() - 2].id);
    // The button lies on a chip that copies when clicked, so its click must not reach the chip as
    // well.
    EXPECT_TRUE(m_copied.isEmpty()) << "the eye does not copy";
}

TEST_F(CurtainChipTest, AClickCopiesAndFlashesEvenWhileTheCatcherIsOn)
{
    if (const auto missing = RealPointer::missing())
        GTEST_SKIP() << *missing;
    const JunkItem words = CurtainScraps::text(u"copy me"_s);
    addAll({ words });
    host(JunkCurtain::Edge::Top, 800);
    CurtainChip *chip = view().chip(words.id);
    // The catcher sits in the way of right clicks; the test is worth something only if it is
    // active while the left click goes through.
    ASSERT_TRUE(chip->catcher()->isCatching());
    EXPECT_EQ(chip->toolTip(), u"Click to copy"_s);
    ASSERT_TRUE(RealPointer::moveTo(*chip, chip->faceRect().center().toPoint()));
    ASSERT_TRUE(RealPointer::click());
    // The click travels through the X server and comes back as an event, so its effect has to be
    // waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_copied.size() == 1; }, 10000));
    EXPECT_EQ(m_copied.first().plainText, u"copy me"_s);
    EXPECT_TRUE(chip->isCopied());
    // The flash ends by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chip->isCopied(); }, 10000));
    // Copying a scrap adds no second one to the store.
    EXPECT_EQ(m_store->items().size(), 1);
}

TEST_F(CurtainChipTest, ARightClickDeletesOnlyUnpinnedScrapsWhileTheSettingIsOn)
{
    if (const auto missing = RealPointer::missing())
        GTEST_SKIP() << *missing;
    const struct {
        const char *name;
        QVariant setting; // invalid: unset
        bool pinned;
        bool deleted;
    } rows[] = {
        { "unset counts as on, unpinned", QVariant(), false, true },
        { "on, unpinned", QVariant(true), false, true },
        { "on, pinned", QVariant(true), true, false },
        { "off, unpinned", QVariant(false), false, false },
        { "a text where a switch belongs counts as on", QVariant(u"no"_s), false, true },
    };
    const QString key = QString::fromLatin1(JunkCurtainView::kTwoFingerDeleteKey);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Starts each row from an empty store; the counts of 1 and 2 below rely on it.
        m_store->removeAll();
        // The ASSERT needs no braces before the else: gtest's macros are written so that it still
        // belongs to this if.
        if (row.setting.isValid())
            ASSERT_TRUE(UserDefaults::shared().setValue(key, row.setting));
        else
            UserDefaults::shared().remove(key);
        const JunkItem target = CurtainScraps::text(u"target"_s, JunkSource::Clipboard, row.pinned);
        const JunkItem other = CurtainScraps::text(u"other"_s);
        addAll({ target, other });
        host(JunkCurtain::Edge::Right);
        CurtainChip *chip = view().chip(target.id);
        ASSERT_NE(chip, nullptr);
        // The click below carries no position and lands wherever the pointer is, so the pointer
        // must already be over the target.
        ASSERT_TRUE(hover(*chip));
        // Button 3 is the right button in X.
        ASSERT_TRUE(RealPointer::xdotool({ u"click"_s, u"3"_s }));
        if (row.deleted) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return m_store->items().size() == 1; }, 10000));
            // The count alone would also fit if the neighbour had been removed.
            EXPECT_EQ(m_store->items().first().id, other.id);
        } else {
            // A left click after it is the proof the right one was seen and passed over.
            ASSERT_TRUE(RealPointer::click());
            ASSERT_TRUE(QTest::qWaitFor([&] { return !m_copied.isEmpty(); }, 10000));
            EXPECT_EQ(m_store->items().size(), 2);
            EXPECT_EQ(m_copied.last().id, target.id);
            // Lets events still queued run, so that a menu about to open would be open when looked
            // for.
            QApplication::processEvents();
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "no menu";
        }
        // Takes the window down before the next row empties the store and changes the setting.
        m_host.reset();
        // A copy left over from this row would end the next row's wait for a left click at once.
        m_copied.clear();
    }
}
