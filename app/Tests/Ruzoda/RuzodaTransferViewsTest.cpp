// The transfer lamps, the turning border and the bridge command buttons, read from their
// pixels and their state.
#include <gtest/gtest.h>

#include <QCursor>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "Ruzoda/Views/ReceivingBorder.h"
#include "Ruzoda/Views/RuzodaActionButton.h"
#include "Ruzoda/Views/RuzodaXferDots.h"

using namespace Qt::StringLiterals;

namespace
{

// Sums the differences of the three colour channels, from 0 for equal colours to 765 between black
// and white. Alpha is not compared. A distance allows for small rendering differences that an
// exact comparison would reject.
int distance(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

TEST(RuzodaTransferViews, LampsAndTooltipsFollowTheStateExactly)
{
    // State names are matched exactly, including case: "Sending" is as unknown as "pending", and
    // an unknown state lights no lamp and takes the tooltip of a failed transfer. "failed" itself
    // still lights the first lamp.
    const struct {
        const char *state;
        bool lit[3];
        QString tooltip;
    } rows[] = {
        { "shadow", { true, false, false }, u"Large file — open to receive over Ruzoda"_s },
        { "failed", { true, false, false }, u"Ruzoda transfer failed"_s },
        { "sending", { false, true, false }, u"Transferring over Ruzoda…"_s },
        { "sent", { false, false, true }, u"Transferred over Ruzoda"_s },
        { "pending", { false, false, false }, u"Ruzoda transfer failed"_s },
        { "Sending", { false, false, false }, u"Ruzoda transfer failed"_s },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.state);
        // Each lamp is 6 wide and 7 high, so three make 21; the margin on both sides gives 6 + 6 =
        // 12 by 21 + 6 = 27.
        RuzodaXferDots dots(QString::fromLatin1(row.state), 6, 7);
        // The capsule is 6 by 21 within a margin of 3.
        EXPECT_EQ(dots.size(), QSize(12, 27));
        EXPECT_EQ(dots.toolTip(), row.tooltip);
        const QImage image = dots.grab().toImage();
        for (int segment = 0; segment < 3; ++segment) {
            SCOPED_TRACE(segment);
            EXPECT_EQ(dots.opacity(segment), row.lit[segment] ? 1.0 : RuzodaXferDots::kDimOpacity);
            // This is the middle of the lamp: 3 of margin and half the width give x = 6, and for
            // the second lamp y = 3 + 7 + 3 = 13. The coordinates count image pixels, so they hold
            // at a device pixel ratio of 1.
            const QColor pixel = image.pixelColor(QPoint(6, 3 + 7 * segment + 3));
            // A lit lamp must be within 30 of its full colour and a dim one more than 120 away. A
            // half-lit lamp falls between the two and fails either way.
            const int off = distance(pixel, RuzodaXferDots::segmentColour(segment));
            if (row.lit[segment]) {
                EXPECT_LT(off, 30) << pixel.name().toStdString();
            } else {
                EXPECT_GT(off, 120) << pixel.name().toStdString();
            }
        }
        // The capsule's rounded ends leave its corners to the plate.
        EXPECT_GT(distance(image.pixelColor(QPoint(3, 3)), RuzodaXferDots::segmentColour(0)), 30);
    }
}

TEST(RuzodaTransferViews, TheBorderTurnsOnceEveryTurnWhileShown)
{
    ReceivingBorder border;
    border.resize(120, 60);
    // Creating and resizing the border does not start the animation; showing it does, and hiding
    // it stops it again.
    EXPECT_FALSE(border.spinning());
    EXPECT_EQ(border.turn(), 0.0);
    border.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&border));
    EXPECT_TRUE(border.spinning());
    EXPECT_EQ(border.animation().duration(), 1100);
    // In Qt a loop count of -1 means that the animation repeats until it is stopped.
    EXPECT_EQ(border.animation().loopCount(), -1);
    EXPECT_EQ(border.animation().easingCurve().type(), QEasingCurve::Linear);
    // The bright part travels along the outline; the inside is never drawn.
    const QImage before = border.grab().toImage();
    const qreal started = border.turn();
    // (60, 1) is the middle of the top edge, where the outline must leave some colour.
    EXPECT_GT(before.pixelColor(QPoint(60, 1)).alpha(), 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The turn starts again after a full round, so a difference close to 1 means that the
            // bright part is nearly back where it began. From 0.9 to 0.2 the difference is 0.7 for
            // a real advance of 0.3, and both lie inside the window. Outside it the two pictures
            // could look too much alike.
            const qreal moved = std::abs(border.turn() - started);
            return moved > 0.2 && moved < 0.8;
        },
        20000));
    const QImage after = border.grab().toImage();
    EXPECT_NE(after, before);
    // The centre of the 120 by 60 widget must not change while the outline does.
    EXPECT_EQ(after.pixelColor(QPoint(60, 30)), before.pixelColor(QPoint(60, 30)));
    // It keeps going past one turn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return border.animation().currentLoop() >= 1; }, 20000));
    EXPECT_EQ(border.animation().state(), QAbstractAnimation::Running);
    border.hide();
    EXPECT_EQ(border.animation().state(), QAbstractAnimation::Stopped);
}

TEST(RuzodaTransferViews, ButtonsForEachState)
{
    // A button takes clicks only when it is neither busy nor disabled. Busy wins over disabled for
    // the look: with both set the opacity stays 1.0, and only a button that is merely disabled
    // drops to 0.5.
    const struct {
        const char *name;
        bool busy;
        bool disabled;
        bool destructive;
        bool clickable;
        qreal opacity;
    } rows[] = {
        { "plain", false, false, false, true, 1.0 },
        { "busy", true, false, false, false, 1.0 },
        { "disabled", false, true, false, false, 0.5 },
        { "busy and disabled", true, true, false, false, 1.0 },
        { "destructive", false, false, true, true, 1.0 },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The counter starts afresh for each row and is declared before the button, whose callback
        // holds a reference to it.
        int clicks = 0;
        RuzodaActionButton button(u"Connect"_s, u"link"_s, row.busy, row.disabled, row.destructive, [&] { ++clicks; });
        button.resize(button.sizeHint());
        button.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
        QTest::mouseClick(&button, Qt::LeftButton);
        EXPECT_EQ(clicks, row.clickable ? 1 : 0);
        EXPECT_EQ(button.opacity(), row.opacity);
        EXPECT_EQ(button.isEnabled(), row.clickable);
    }

    // Busy: a spinner in the symbol's place, and it moves.
    RuzodaActionButton idle(u"Connect"_s, u"link"_s, false, false, false, {});
    RuzodaActionButton busy(u"Connect"_s, u"link"_s, true, false, false, {});
    // Both buttons get the same size, because images of different sizes would be unequal whatever
    // was drawn in them.
    idle.resize(100, 24);
    busy.resize(100, 24);
    const QImage symbol = idle.grab().toImage();
    const QImage first = busy.grab().toImage();
    EXPECT_NE(symbol, first);
    // A busy button keeps its text at full strength: its darkest pixel is as dark as an idle one's.
    const auto darkest = [](const QImage &image) {
        // Starts at the sum for white, 765, the highest a pixel can reach.
        int least = 255 * 3;
        // Only the right half is searched, from x = 50 in a button 100 wide, so that the symbol or
        // spinner at the left does not affect the result.
        for (int y = 0; y < image.height(); ++y)
            for (int x = image.width() / 2; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                least = std::min(least, c.red() + c.green() + c.blue());
            }
        return least;
    };
    EXPECT_LT(std::abs(darkest(first) - darkest(symbol)), 40) << darkest(first) << " " << darkest(symbol);
    busy.show();
    // Waits for a frame that differs from the first, for up to 5 seconds, rather than trusting a
    // fixed delay to match the spinner's pace.
    ASSERT_TRUE(QTest::qWaitFor([&] { return busy.grab().toImage() != first; }, 5000));
}

TEST(RuzodaTransferViews, HoveringTintsAndOneCursorChangePerEntryAndExit)
{
    // The display's own pointer stays out of the way of these windows.
    QCursor::setPos(0, 0);
    for (const bool destructive : { false, true }) {
        SCOPED_TRACE(destructive);
        RuzodaActionButton button(u"Forget"_s, std::nullopt, false, false, destructive, {});
        button.resize(button.sizeHint());
        // Placed well away from the pointer's corner, so that no real entry or exit disturbs the
        // counts below.
        button.move(300, 300);
        button.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
        // A reference to the button's own style, so the changes made by the events below can be
        // read through it.
        const RuzodaActionButtonStyle &style = button.buttonStyle();
        const QPalette palette = button.palette();
        const QColor resting = style.textColour(palette, false);
        EXPECT_EQ(resting, destructive ? RuzodaActionButtonStyle::red() : palette.color(QPalette::Active, QPalette::ButtonText));
        EXPECT_EQ(style.backgroundOpacity(false), 0.0);

        // The events are sent by hand, and sendEvent delivers them before it returns, so the state
        // can be checked at once.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&button, &enter);
        EXPECT_TRUE(style.hovering);
        // Qt keeps override cursors on a stack for the whole application, so each push needs
        // exactly one pop. A second push on a repeated entry would leave the hand showing after
        // the button was left.
        EXPECT_EQ(button.cursorPushes(), 1);
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
        // A second entry without an exit changes nothing.
        QCoreApplication::sendEvent(&button, &enter);
        EXPECT_EQ(button.cursorPushes(), 1);
        EXPECT_EQ(style.textColour(palette, false),
            destructive ? RuzodaActionButtonStyle::red() : palette.color(QPalette::Active, QPalette::Highlight));
        // Pressing takes the highlight away again: a plain button returns to its resting colour
        // even while hovered, and a destructive one is red throughout.
        EXPECT_EQ(style.textColour(palette, true), destructive ? RuzodaActionButtonStyle::red() : resting);
        EXPECT_EQ(style.backgroundOpacity(false), 0.1);
        EXPECT_EQ(style.backgroundOpacity(true), 0.2);
        EXPECT_EQ(style.borderOpacity(false), 0.22);
        EXPECT_EQ(style.scale(true), 0.96);

        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&button, &leave);
        // The second exit must not pop again, as that could remove a cursor set elsewhere.
        QCoreApplication::sendEvent(&button, &leave);
        EXPECT_FALSE(style.hovering);
        EXPECT_EQ(button.cursorPops(), 1);
        // The stack is empty again, so in the next round the pointing hand can only come from that
        // round's own entry.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(style.borderOpacity(false), 0.0);
    }
}

} // namespace
