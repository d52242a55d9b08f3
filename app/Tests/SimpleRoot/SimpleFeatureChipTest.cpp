// The feature chips on their own, hosted by the test: clicks and their timing on a hand-moved
// clock, the badge's own action, hover and press scales, the clouds' positions, the info
// anchors, and a row of chips with a pinned information bubble on screen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QScreen>
#include <QMouseEvent>
#include <QTest>

#include "SimpleHome/CardGeometry.h"
#include "SimpleHome/Views/CardInfoBubble.h"
#include "SimpleHome/Views/FrameTicker.h"
#include "SimpleHome/Views/SimpleFeatureChip.h"
#include "Support/ManualCareClock.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

// Exercises SimpleFeatureChip alone, with two things that move separately: the chip's action waits
// in the event queue and runs when a test lets events through, while the press, the spinner and
// the breathing badge follow m_clock and change as a test advances it. Input is made of synthetic
// mouse, enter and leave events, so the real pointer is not needed. Most tests take their chip
// from the fixture, which keeps one at a time; the two with a row of chips build them under an
// overlay widget that owns them. The constant caps the waits at 20 s.
constexpr int kChipWaitMs = 20000;

// A press and release at `at`, delivered at once: nothing queued runs in between.
void clickAt(QWidget &widget, const QPointF &at)
{
    const QPointF global = widget.mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    // Qt reports in buttons() what is still held after the event, so a release of the left button
    // names it as the button but passes NoButton for the state.
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

void hover(QWidget &widget, bool inside)
{
    if (inside) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), widget.mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(&widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&widget, &leave);
    }
}

class SimpleFeatureChipTest : public ::testing::Test
{
protected:
    // Shows a chip at its size hint. The returned reference lasts until the next call, which
    // replaces m_chip and deletes the earlier chip, so read whatever is needed from the first one
    // before asking for a second.
    SimpleFeatureChip &chip(SimpleFeatureChip::Inputs inputs)
    {
        if (!inputs.action)
            inputs.action = [this] { ++m_actions; };
        m_chip = std::make_unique<SimpleFeatureChip>(std::move(inputs), &m_clock);
        m_chip->resize(m_chip->sizeHint());
        m_chip->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_chip.get()));
        return *m_chip;
    }

    // Sets an infoID but no info text, so chips made from it have no info button.
    static SimpleFeatureChip::Inputs plain()
    {
        SimpleFeatureChip::Inputs in;
        in.symbol = u"externaldrive.fill"_s;
        in.tint = QColor(0, 122, 255);
        in.title = u"Drives"_s;
        in.subtitle = u"See what is on your drive"_s;
        in.infoID = u"drives"_s;
        return in;
    }

    ManualCareClock m_clock { QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC) };
    int m_actions = 0;
    std::unique_ptr<SimpleFeatureChip> m_chip;
};

TEST_F(SimpleFeatureChipTest, OneClickRunsTheActionOnceFromTheQueueThenTheFeedbackEnds)
{
    SimpleFeatureChip &c = chip(plain());
    clickAt(c, c.cardRect().center());
    EXPECT_EQ(m_actions, 0) << "never from inside the click";
    EXPECT_TRUE(c.isPressed());
    EXPECT_TRUE(c.isBusy());
    // The wait runs the event loop, which starts the action, but m_clock does not move, so the
    // press still shows afterwards.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_actions == 1; }, kChipWaitMs));
    EXPECT_TRUE(c.isPressed()) << "the press shows until 0.13 s";
    // Both ends are pinned to the millisecond: 129 + 1 = 130 ms for the press, and 130 + 1169 + 1
    // = 1300 ms for the spinner.
    m_clock.advance(129ms);
    EXPECT_TRUE(c.isPressed());
    m_clock.advance(1ms);
    EXPECT_FALSE(c.isPressed());
    EXPECT_TRUE(c.isBusy());
    m_clock.advance(1169ms);
    EXPECT_TRUE(c.isBusy());
    m_clock.advance(1ms);
    EXPECT_FALSE(c.isBusy());
    QApplication::processEvents();
    EXPECT_EQ(m_actions, 1);
    // A press that ends outside the card, or in the room around it, is no click.
    const QPointF inside = c.cardRect().center();
    // The release goes to (1, 1), inside the widget but in the margin around cardRect(). The
    // complete click at (2, 2) falls in the same margin, so neither adds to the count or starts
    // the spinner.
    QMouseEvent press(QEvent::MouseButtonPress, inside, c.mapToGlobal(inside), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&c, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), c.mapToGlobal(QPointF(1, 1)), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&c, &release);
    clickAt(c, QPointF(2, 2));
    QApplication::processEvents();
    EXPECT_EQ(m_actions, 1);
    EXPECT_FALSE(c.isBusy());
}

TEST_F(SimpleFeatureChipTest, TwoClicksHalfASecondApartRunTwiceAndTheSpinnerEndsAfterTheFirst)
{
    SimpleFeatureChip &c = chip(plain());
    clickAt(c, c.cardRect().center());
    // The spinner counts from the first click: 500 + 799 = 1299 ms keeps it and 1300 ms ends it,
    // though the second click is then just 800 ms old. The further second passes 1800 ms, 1.3 s
    // after the second click, and nothing changes.
    m_clock.advance(500ms);
    clickAt(c, c.cardRect().center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_actions == 2; }, kChipWaitMs));
    EXPECT_TRUE(c.isBusy());
    m_clock.advance(799ms);
    EXPECT_TRUE(c.isBusy());
    m_clock.advance(1ms);
    EXPECT_FALSE(c.isBusy()) << "1.3 s after the first click, 0.8 s after the second";
    m_clock.advance(1000ms);
    EXPECT_FALSE(c.isBusy());
    EXPECT_EQ(m_actions, 2);
}

TEST_F(SimpleFeatureChipTest, TheBadgeRunsItsOwnActionOrTheChipsWithoutTheChipsFeedback)
{
    struct Case {
        const char *name;
        bool ownAction;
        int badgeRuns;
        int chipRuns;
    };
    for (const Case &k : { Case { "own action", true, 1, 0 }, Case { "no action of its own", false, 0, 1 } }) {
        SCOPED_TRACE(k.name);
        m_actions = 0;
        int badgeRuns = 0;
        SimpleFeatureChip::Inputs in = plain();
        in.badge = u"3"_s;
        if (k.ownAction)
            in.badgeAction = [&badgeRuns] { ++badgeRuns; };
        SimpleFeatureChip &c = chip(in);
        QAbstractButton *badge = c.badgeButton();
        ASSERT_NE(badge, nullptr);
        EXPECT_EQ(badge->toolTip(), u"Manage connected accounts"_s);
        // Over the card's top edge, at its trailing corner.
        EXPECT_LT(badge->geometry().top(), c.cardRect().top());
        EXPECT_GT(badge->geometry().bottom(), c.cardRect().top());
        // QRect::right() is the last column inside, one less than the edge, hence the + 1. The
        // badge ends 6 before the card's trailing edge.
        EXPECT_NEAR(badge->geometry().right() + 1, c.cardRect().right() - 6, 1);
        QTest::mouseClick(badge, Qt::LeftButton);
        // Read straight after the click: the badge calls its action directly, where a click on the
        // card puts it in the queue. The check after processEvents() would catch a second, queued
        // run.
        EXPECT_EQ(badgeRuns, k.badgeRuns);
        EXPECT_EQ(m_actions, k.chipRuns);
        EXPECT_FALSE(c.isPressed());
        EXPECT_FALSE(c.isBusy());
        QApplication::processEvents();
        EXPECT_EQ(m_actions, k.chipRuns) << "once only";
    }
    // No badge text, no badge, whatever the style.
    SimpleFeatureChip::Inputs in = plain();
    in.cloudStyle = true;
    EXPECT_EQ(chip(in).badgeButton(), nullptr);
}

TEST_F(SimpleFeatureChipTest, PressedWinsOverHoveredForTheScaleAndTheLiftStays)
{
    SimpleFeatureChip &c = chip(plain());
    EXPECT_DOUBLE_EQ(c.scale(), 1);
    EXPECT_DOUBLE_EQ(c.lift(), 0);
    hover(c, true);
    EXPECT_TRUE(c.isHovered());
    EXPECT_DOUBLE_EQ(c.scale(), 1.035);
    EXPECT_DOUBLE_EQ(c.lift(), 3);
    clickAt(c, c.cardRect().center());
    // Scale and lift are decided apart: the press takes the scale from 1.035 to 0.93 but leaves
    // the lift to the hover. Since the pointer is still over the chip when the press ends after
    // 130 ms, the scale returns to 1.035 and not to 1.
    EXPECT_DOUBLE_EQ(c.scale(), 0.93);
    EXPECT_DOUBLE_EQ(c.lift(), 3);
    m_clock.advance(130ms);
    EXPECT_DOUBLE_EQ(c.scale(), 1.035);
    hover(c, false);
    EXPECT_DOUBLE_EQ(c.scale(), 1);
    EXPECT_DOUBLE_EQ(c.lift(), 0);
    // Pressed without the pointer over it: 0.93, not lifted.
    clickAt(c, c.cardRect().center());
    EXPECT_DOUBLE_EQ(c.scale(), 0.93);
    EXPECT_DOUBLE_EQ(c.lift(), 0);
}

TEST_F(SimpleFeatureChipTest, OnlyACloudStyleBadgeAnswersThePointerAndBreathes)
{
    for (const bool cloud : { false, true }) {
        SCOPED_TRACE(cloud);
        SimpleFeatureChip::Inputs in = plain();
        in.badge = u"2"_s;
        in.cloudStyle = cloud;
        SimpleFeatureChip &c = chip(in);
        EXPECT_EQ(c.isPulsing(), cloud);
        EXPECT_EQ(c.badgeButton()->width(), cloud ? 56 : 30);
        hover(*c.badgeButton(), true);
        EXPECT_EQ(c.isBadgeHovered(), cloud);
        // While the pointer is over a cloud badge the fixed 1.12 takes the place of the breathing
        // scale. A badge on a plain chip ignores the pointer and stays at 1.
        EXPECT_DOUBLE_EQ(c.badgeScale(), cloud ? 1.12 : 1);
        hover(*c.badgeButton(), false);
        EXPECT_FALSE(c.isBadgeHovered());
        // Swells to 1.05 at full opacity over 1.2 s and back to 1 at 82 %.
        EXPECT_DOUBLE_EQ(c.badgeScale(), 1);
        EXPECT_DOUBLE_EQ(c.badgeOpacity(), cloud ? 0.82 : 1);
        m_clock.advance(1200ms);
        EXPECT_DOUBLE_EQ(c.badgeScale(), cloud ? 1.05 : 1);
        EXPECT_DOUBLE_EQ(c.badgeOpacity(), 1);
        // The way back takes another 1.2 s: 0.6 s into it the value is halfway, 1 + 0.05 / 2 =
        // 1.025, and after 2.4 s the cycle is complete.
        m_clock.advance(600ms);
        EXPECT_NEAR(c.badgeScale(), cloud ? 1.025 : 1, 1e-9);
        m_clock.advance(600ms);
        EXPECT_NEAR(c.badgeScale(), 1, 1e-9);
    }
}

TEST_F(SimpleFeatureChipTest, CloudsFollowTheClockAndOnlyCloudChipsRunFrames)
{
    SimpleFeatureChip::Inputs in = plain();
    in.cloudStyle = true;
    SimpleFeatureChip &c = chip(in);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.ticker().isTicking(); }, kChipWaitMs));
    const QSizeF card = c.cardRect().size();
    for (const QDateTime &at : { QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC), QDateTime(QDate(2001, 1, 1), QTime(0, 0, 25), Qt::UTC),
             QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC), QDateTime(QDate(1990, 5, 1), QTime(3, 0), Qt::UTC) }) {
        // The first two times are 0 s and 25 s from the reference, the third is long after it and
        // the one in 1990 before it. That last one gives a negative number of seconds, where a
        // remainder that kept its minus sign could place a cloud left of -size; the range checks
        // below catch that.
        SCOPED_TRACE(at.toString(Qt::ISODate).toStdString());
        const QList<QPointF> centres = c.cloudCentres(at);
        ASSERT_EQ(centres.size(), 4);
        for (int i = 0; i < 4; ++i) {
            const CardGeometry::Cloud &cloud = CardGeometry::kClouds[std::size_t(i)];
            EXPECT_EQ(centres[i], CardGeometry::cloudCentre(cloud, CardGeometry::referenceSeconds(at), card));
            EXPECT_GE(centres[i].x(), -cloud.size);
            EXPECT_LT(centres[i].x(), card.width() + cloud.size);
        }
    }
    // At the reference time cloud 1 waits just outside the leading edge; half its crossing later it is mid-card.
    EXPECT_DOUBLE_EQ(c.cloudCentres(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC)).first().x(), -34);
    // The path runs from -34 to width + 34, so its middle is width / 2 for any card width.
    // Reaching it after 25 s means that a crossing takes 50 s.
    EXPECT_DOUBLE_EQ(c.cloudCentres(QDateTime(QDate(2001, 1, 1), QTime(0, 0, 25), Qt::UTC)).first().x(), card.width() / 2);
    c.hide();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !c.ticker().isTicking(); }, kChipWaitMs)) << "hidden, no frames";

    // A plain chip runs frames only while its spinner shows.
    SimpleFeatureChip &p = chip(plain());
    QApplication::processEvents();
    EXPECT_FALSE(p.ticker().isTicking());
    clickAt(p, p.cardRect().center());
    EXPECT_TRUE(p.ticker().isTicking());
    m_clock.advance(1300ms);
    EXPECT_FALSE(p.ticker().isTicking());
}

TEST_F(SimpleFeatureChipTest, TheCardIsAtLeast112TallAndGrowsWithItsSubtitle)
{
    SimpleFeatureChip &c = chip(plain());
    EXPECT_GE(c.cardRect().height(), 112);
    const int shortHeight = c.heightForWidth(300);
    SimpleFeatureChip::Inputs in = plain();
    in.subtitle = QString(u"A subtitle that goes on and on about what the feature does "_s).repeated(8) + QString(300, u'x');
    SimpleFeatureChip &tall = chip(in);
    EXPECT_GT(tall.heightForWidth(300), shortHeight + 60);
    tall.resize(300, tall.heightForWidth(300));
    EXPECT_GE(tall.cardRect().height(), 112);
}

TEST_F(SimpleFeatureChipTest, TheInfoButtonReportsItsBoundsHoverAndTaps)
{
    QWidget overlay;
    overlay.resize(900, 400);
    auto *row = new QHBoxLayout(&overlay);
    QStringList told;
    const auto make = [&](const QString &id, std::optional<QString> info) {
        SimpleFeatureChip::Inputs in = plain();
        in.info = std::move(info);
        in.infoID = id;
        in.action = [] {};
        in.onInfoHover = [&told, id](bool inside) { told << id + (inside ? u" in"_s : u" out"_s); };
        in.onInfoTap = [&told, id] { told << id + u" tap"_s; };
        auto *c = new SimpleFeatureChip(in, &m_clock, &overlay);
        row->addWidget(c);
        return c;
    };
    SimpleFeatureChip *first = make(u"same"_s, u"First explanation"_s);
    SimpleFeatureChip *none = make(u"none"_s, std::nullopt);
    SimpleFeatureChip *second = make(u"same"_s, u"Second explanation"_s);
    overlay.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&overlay));
    EXPECT_EQ(none->infoButton(), nullptr);
    EXPECT_TRUE(none->infoAnchor(overlay).empty());
    ASSERT_NE(first->infoButton(), nullptr);
    // The padded button at the card's bottom-trailing corner, mapped into the overlay.
    const InfoAnchorsKey::Value mine = second->infoAnchor(overlay);
    ASSERT_EQ(mine.size(), 1u);
    const QRectF bounds = mine.at(u"same"_s);
    EXPECT_EQ(bounds.size(), QSizeF(27, 27));
    EXPECT_EQ(bounds.topLeft(), QPointF(second->infoButton()->mapTo(&overlay, QPoint(0, 0))));
    // cardRect() is in the chip's coordinates and the anchor in the overlay's. The chip is a
    // direct child of the overlay, so adding the origin of its geometry converts between them.
    EXPECT_NEAR(bounds.right(), second->geometry().left() + second->cardRect().right(), 1);
    EXPECT_NEAR(bounds.bottom(), second->geometry().top() + second->cardRect().bottom(), 1);
    // The later sibling wins the shared key.
    const InfoAnchorsKey::Value merged = SimpleFeatureChip::infoAnchors(overlay, overlay);
    // Three chips give one entry: the middle one has no info and the other two share a key, where
    // the second chip's rectangle replaces the first's.
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged.at(u"same"_s), bounds);

    hover(*first->infoButton(), true);
    hover(*first->infoButton(), false);
    QTest::mouseClick(first->infoButton(), Qt::LeftButton);
    EXPECT_EQ(told, (QStringList { u"same in"_s, u"same out"_s, u"same tap"_s }));
    EXPECT_EQ(first->infoButton()->cursor().shape(), Qt::PointingHandCursor);
    first->setInfoOpen(true);
    EXPECT_TRUE(first->inputs().isInfoOpen);
}

TEST_F(SimpleFeatureChipTest, OnScreenARowOfChipsWithAPinnedInfoBubble)
{
    QWidget overlay;
    overlay.setObjectName(u"ChipRow"_s);
    overlay.resize(1000, 420);
    auto *row = new QHBoxLayout(&overlay);
    row->setContentsMargins(20, 200, 20, 20);
    row->setSpacing(4);
    bool closed = false;
    const auto make = [&](const QString &symbol, const QColor &tint, const QString &title, std::optional<QString> badge, bool cloud) {
        SimpleFeatureChip::Inputs in;
        in.symbol = symbol;
        in.tint = tint;
        in.title = title;
        in.subtitle = u"A short line about what this opens"_s;
        in.action = [] {};
        in.badge = std::move(badge);
        in.cloudStyle = cloud;
        in.info = u"More about "_s + title;
        in.infoID = title;
        auto *c = new SimpleFeatureChip(in, &m_clock, &overlay);
        row->addWidget(c);
        return c;
    };
    make(u"icloud"_s, QColor(0, 122, 255), u"Cloud transfers"_s, u"2"_s, true);
    SimpleFeatureChip *pinned = make(u"externaldrive.fill"_s, QColor(255, 149, 0), u"Drives"_s, u"5"_s, false);
    make(u"chart.xyaxis.line"_s, QColor(52, 199, 89), u"Usage history"_s, std::nullopt, false);
    auto *bubble = new CardInfoBubble(&overlay);
    // Showing a parent also shows those children that were not hidden explicitly, so without this
    // the bubble would be on screen before the pixel under it is sampled.
    bubble->hide();
    overlay.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&overlay));
    pinned->setInfoOpen(true);

    // Placed as the home screen places it: 250 wide above the button, its tail at the centre.
    const QRectF anchor = SimpleFeatureChip::infoAnchors(overlay, overlay).at(u"Drives"_s);
    const double w = CardGeometry::kInfoBubbleWidth;
    // Centres the bubble on the button, then keeps it 12 from either side: 262 is the width of 250
    // plus 12. In the 1000 wide overlay the left edge stays between 12 and 738, so a button
    // centred at 300 gives 175, and one at 950 would give 825, cut to 738.
    const double x = std::min(std::max(overlay.width() - 262.0, 12.0), std::max(anchor.center().x() - 125, 12.0));
    bubble->setContent(u"externaldrive.fill"_s, QColor(255, 149, 0), u"Drives"_s,
        u"See which drive holds your moved folders and apps, and how much room is left on it."_s);
    bubble->setPinned(true);
    bubble->setOnClose([&closed] { closed = true; });
    // The tail is placed in the bubble's coordinates, so it still points at the button when the
    // bubble was pushed sideways: centre 950 with x at 738 gives 212.
    bubble->setTailX(anchor.center().x() - x);
    // The height depends on the text and the width, so it is asked after setContent(); the
    // rectangle is then built upwards from its bottom edge.
    const int height = bubble->bubbleHeightForWidth(int(w));
    // The bubble ends 8 above the button, but no higher than 90 from the overlay's top.
    const double bottom = std::max(anchor.top() - 8, 90.0);
    bubble->setBubbleGeometry(QRect(int(x), int(bottom - height), int(w), height));
    // What the display shows where the bubble goes, before it does.
    const QPoint inBubble = overlay.mapToGlobal(bubble->bubbleGeometry().center());
    // Reads one pixel from the screen itself. A failed grab gives an invalid colour, and the later
    // wait requires a valid one, so a failure does not count as a change.
    const auto shownAt = [](const QPoint &at) {
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage();
        return shot.isNull() ? QColor() : shot.pixelColor(0, 0);
    };
    const QColor before = shownAt(inBubble);
    bubble->show();
    bubble->raise();
    EXPECT_EQ(bubble->bubbleGeometry().width(), 250);

    // The tail's tip at the button's centre, 8 points above it.
    const QPointF tip = CardGeometry::tailTip(QRectF(bubble->bubbleGeometry()), bubble->tailX());
    EXPECT_NEAR(tip.x(), anchor.center().x(), 1);
    EXPECT_NEAR(tip.y(), anchor.top() - 8, 1);
    auto *close = bubble->findChild<QAbstractButton *>(u"InfoCloseButton"_s);
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->isVisible());
    EXPECT_EQ(close->toolTip(), u"Close"_s);
    m_clock.advance(600ms);
    // Once the display server shows the bubble where it sits.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownAt(inBubble).isValid() && shownAt(inBubble) != before; }, kChipWaitMs));
    WidgetChecks::saveScreenImage(u"feature-chips-with-info"_s, overlay.frameGeometry());
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_TRUE(closed);
    // The close button goes with the pinned state, so unpinning hides it.
    bubble->setPinned(false);
    EXPECT_FALSE(close->isVisible());
}

} // namespace
