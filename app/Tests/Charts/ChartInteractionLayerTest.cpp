/*
 * Feeds pointer, wheel and zoom events to the chart's interaction layer and compares the callbacks
 * it makes with an expected list. RecordingLayer turns the callbacks into lines of text, send()
 * builds a Qt event from a Step, and the table test runs a sequence of steps through both. The
 * last test uses the real pointer instead, to see how the layer shares the wheel with a scroll
 * area around it.
 */
#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "Charts/Views/ChartInteractionLayer.h"
#include "Support/RealPeer.h"
#include "Support/RealPointer.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kChartInteractionLayerWaitMs = 10000;

// Three fixed decimals make positions comparable as text: 101 of 200 reads as 0.505.
QString number(double value)
{
    return QString::number(value, 'f', 3);
}

// A layer whose callbacks write what they hear, one line each.
struct RecordingLayer {
    RecordingLayer(int width, QWidget *parent = nullptr)
        : layer(new ChartInteractionLayer(parent))
    {
        if (!parent)
            owned.reset(layer);
        layer->resize(width, 40);
        // The callbacks hold this object's address, so a RecordingLayer must stay where it was
        // built.
        layer->setCallbacks({
            [this](std::optional<double> x) { log << (x ? u"hover "_s + number(*x) : u"hover none"_s); },
            [this](double dx) { log << u"scrollX "_s + number(dx); },
            [this](double m) { log << u"magnify "_s + number(m); },
            [this] { log << u"reset"_s; },
            [this](double a, double b) { log << u"dragChanged "_s + number(a) + u' ' + number(b); },
            [this](double a, double b) { log << u"dragEnded "_s + number(a) + u' ' + number(b); },
        });
    }

    ChartInteractionLayer *layer;
    std::unique_ptr<ChartInteractionLayer> owned;
    QStringList log;
};

enum class Kind { Enter, Leave, Move, DragMove, Press, Release, DoubleClick, RightPress, Wheel, PixelWheel, CtrlWheel, Zoom };

// x is a position in the layer's pixels. dx and dy are wheel deltas, in pixels for PixelWheel and
// in angle units for Wheel and CtrlWheel, where 120 is one notch. Zoom uses dx for the gesture's
// value.
struct Step {
    Kind kind;
    double x = 0;
    double dx = 0;
    double dy = 0;
};

// Sends one event as Qt delivers it; a wheel that goes unaccepted logs "passed on".
void send(RecordingLayer &recording, const Step &step)
{
    QWidget *layer = recording.layer;
    const QPointF local(step.x, 10);
    const QPointF global = layer->mapToGlobal(local);
    // Qt tells the button that caused the event from the buttons held after it. A move therefore
    // has no causing button, and a release names the left button while none is held any more.
    auto mouse = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, local, local, global, button, held, Qt::NoModifier);
        QApplication::sendEvent(layer, &event);
    };
    switch (step.kind) {
    case Kind::Enter: {
        QEnterEvent event(local, local, global);
        QApplication::sendEvent(layer, &event);
        break;
    }
    case Kind::Leave: {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(layer, &event);
        break;
    }
    case Kind::Move:
        mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton);
        break;
    case Kind::DragMove:
        mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
        break;
    case Kind::Press:
        mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
        break;
    case Kind::Release:
        mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
        break;
    // Qt sends this in place of the second press, so a full double click is Press, Release,
    // DoubleClick, Release.
    case Kind::DoubleClick:
        mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton);
        break;
    case Kind::RightPress:
        mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton);
        break;
    case Kind::Wheel:
    case Kind::PixelWheel:
    case Kind::CtrlWheel: {
        // Goes into the event as either the pixel delta or the angle delta while the other stays
        // zero, which lets a case choose the kind of wheel the layer sees.
        const QPoint delta(int(step.dx), int(step.dy));
        QWheelEvent event(local,
            global,
            step.kind == Kind::PixelWheel ? delta : QPoint(),
            step.kind == Kind::PixelWheel ? QPoint() : delta,
            Qt::NoButton,
            step.kind == Kind::CtrlWheel ? Qt::ControlModifier : Qt::NoModifier,
            Qt::NoScrollPhase,
            false);
        QApplication::sendEvent(layer, &event);
        // Read after delivery, because a widget declines a wheel event by ignoring it, and Qt then
        // offers it to the parent.
        if (!event.isAccepted())
            recording.log << u"passed on"_s;
        break;
    }
    case Kind::Zoom: {
        QNativeGestureEvent event(
            Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, local, local, global, step.dx, QPointF());
        QApplication::sendEvent(layer, &event);
        break;
    }
    }
}

} // namespace

// Compares the entire log of a case, in order, so an extra callback fails it as surely as a
// missing one.
TEST(ChartInteractionLayerTest, EventsBecomeCallbacksWithFractionsOfTheWidth)
{
    // One angle notch of a wheel without pixel deltas, in pixels at the platform's step.
    const double notchPixels = QApplication::wheelScrollLines() * ChartInteractionLayer::kPixelsPerLine;
    struct Case {
        const char *name;
        int width;
        QList<Step> steps;
        QStringList expected;
    };
    // Positions are divided by the width and clamped to 0 to 1. On 200 pixels a press at 100 is
    // 0.500, a drag to -80 becomes 0.000 and one to 420 becomes 1.000. Swipes are divided too, so
    // 30 pixels read as 0.150. A left press reports "hover none" first, and the release after a
    // double click must report nothing, as the reset has ended the gesture.
    const QList<Case> cases {
        { "the left edge is 0 and the right edge 1",
            200,
            { { Kind::Enter, 0 }, { Kind::Move, 200 }, { Kind::Move, 50 } },
            { u"hover 0.000"_s, u"hover 1.000"_s, u"hover 0.250"_s } },
        { "drags beyond the edges are clamped",
            200,
            { { Kind::Press, 100 }, { Kind::DragMove, -80 }, { Kind::DragMove, 420 }, { Kind::Release, 900 } },
            { u"hover none"_s, u"dragChanged 0.500 0.000"_s, u"dragChanged 0.500 1.000"_s, u"dragEnded 0.500 1.000"_s } },
        { "a zero-width layer reports 0 for positions and swipes",
            0,
            { { Kind::Enter, 30 }, { Kind::Press, 30 }, { Kind::Release, 60 }, { Kind::PixelWheel, 0, 40, 0 } },
            { u"hover 0.000"_s, u"hover none"_s, u"dragEnded 0.000 0.000"_s, u"scrollX 0.000"_s } },
        { "a double click: drag end, then reset, then nothing",
            200,
            { { Kind::Press, 100 }, { Kind::Release, 101 }, { Kind::DoubleClick, 100 }, { Kind::Release, 100 } },
            { u"hover none"_s, u"dragEnded 0.500 0.505"_s, u"reset"_s } },
        { "a third click is a new drag",
            200,
            { { Kind::Press, 100 },
                { Kind::Release, 100 },
                { Kind::DoubleClick, 100 },
                { Kind::Release, 100 },
                { Kind::Press, 100 },
                { Kind::DragMove, 150 },
                { Kind::Release, 150 } },
            { u"hover none"_s,
                u"dragEnded 0.500 0.500"_s,
                u"reset"_s,
                u"hover none"_s,
                u"dragChanged 0.500 0.750"_s,
                u"dragEnded 0.500 0.750"_s } },
        { "moving with the button held only drags; no hover until the pointer moves again",
            200,
            { { Kind::Press, 50 }, { Kind::DragMove, 80 }, { Kind::DragMove, 120 }, { Kind::Release, 120 }, { Kind::Move, 130 } },
            { u"hover none"_s,
                u"dragChanged 0.250 0.400"_s,
                u"dragChanged 0.250 0.600"_s,
                u"dragEnded 0.250 0.600"_s,
                u"hover 0.650"_s } },
        { "moving with the button held after a double click reports nothing",
            200,
            { { Kind::Press, 40 }, { Kind::Release, 40 }, { Kind::DoubleClick, 40 }, { Kind::DragMove, 90 }, { Kind::Release, 90 } },
            { u"hover none"_s, u"dragEnded 0.200 0.200"_s, u"reset"_s } },
        { "leaving gives no hover", 200, { { Kind::Move, 20 }, { Kind::Leave } }, { u"hover 0.100"_s, u"hover none"_s } },
        { "other buttons neither drag nor clear the hover",
            200,
            { { Kind::RightPress, 20 }, { Kind::Release, 60 } },
            {} },
        { "equal deltas go to the horizontal swipe",
            200,
            { { Kind::PixelWheel, 0, 30, 30 }, { Kind::PixelWheel, 0, -30, 30 } },
            { u"scrollX 0.150"_s, u"scrollX -0.150"_s } },
        { "no deltas at all is a swipe of 0", 200, { { Kind::PixelWheel, 0, 0, 0 } }, { u"scrollX 0.000"_s } },
        { "a wheel without pixel deltas swipes at the platform's step",
            200,
            { { Kind::Wheel, 0, -120, 0 } },
            { u"scrollX "_s + number(-notchPixels / 200) } },
        { "a mostly vertical wheel is passed on",
            200,
            { { Kind::PixelWheel, 0, 10, 40 }, { Kind::Wheel, 0, 0, -120 } },
            { u"passed on"_s, u"passed on"_s } },
        { "Ctrl with a vertical wheel pinches, a notch a tenth",
            200,
            { { Kind::CtrlWheel, 0, 0, 120 }, { Kind::CtrlWheel, 0, 0, -240 } },
            { u"magnify 0.100"_s, u"magnify -0.200"_s } },
        { "Ctrl with a horizontal wheel still swipes",
            200,
            { { Kind::CtrlWheel, 0, 120, 0 } },
            { u"scrollX "_s + number(notchPixels / 200) } },
        { "a native zoom gesture is passed through", 200, { { Kind::Zoom, 0, 0.25 } }, { u"magnify 0.250"_s } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew so that a held button or drag from one case cannot reach the next.
        RecordingLayer recording(c.width);
        for (const Step &step : c.steps)
            send(recording, step);
        EXPECT_EQ(recording.log, c.expected);
    }
}

TEST(ChartInteractionLayerTest, TheLatestCallbacksAreTheOnesCalled)
{
    RecordingLayer recording(100);
    QStringList second;
    // Replaces the recording callbacks with a set in which just the swipe is filled in. The press
    // and release that follow meet empty callbacks, which the layer has to skip without failing.
    recording.layer->setCallbacks({ {}, [&](double dx) { second << number(dx); }, {}, {}, {}, {} });
    send(recording, { Kind::PixelWheel, 0, 50, 0 });
    send(recording, { Kind::Press, 10 });
    send(recording, { Kind::Release, 90 });
    EXPECT_TRUE(recording.log.isEmpty()) << recording.log.join(u", "_s).toStdString();
    EXPECT_EQ(second, QStringList { u"0.500"_s });
}

// Scrolls with the system's pointer over a layer inside a scroll area, in three steps: a vertical
// wheel must move the area, a horizontal one must reach the chart alone, and a pinch must leave
// the area where it is. Events from the system arrive later, so the checks wait with qWaitFor().
TEST(ChartInteractionLayerTest, RealWheelsScrollTheEnclosingScrollAreaOnlyWhenMostlyVertical)
{
    REQUIRE_REAL_PEER(RealPointer::missing());
    QScrollArea area;
    area.resize(300, 200);
    auto *content = new QWidget;
    content->setFixedSize(280, 1200);
    auto *layerHost = new QVBoxLayout(content);
    RecordingLayer recording(260, content);
    recording.layer->setFixedSize(260, 300);
    layerHost->addWidget(recording.layer);
    layerHost->addStretch(1);
    area.setWidget(content);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    // Halfway across the 260-pixel layer, which is why the log should show a hover at 0.500.
    // Seeing it also proves that the pointer has arrived before the wheel is turned.
    const QPoint inside(130, 60);
    ASSERT_TRUE(RealPointer::moveTo(*recording.layer, inside));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recording.log.contains(u"hover 0.500"_s); }, kChartInteractionLayerWaitMs))
        << recording.log.join(u", "_s).toStdString();

    recording.log.clear();
    ASSERT_TRUE(RealPointer::wheel(RealPointer::Wheel::Down, 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return area.verticalScrollBar()->value() > 0; }, kChartInteractionLayerWaitMs))
        << "the vertical wheel reached the scroll area";
    EXPECT_FALSE(recording.log.filter(u"scrollX"_s).size()) << recording.log.join(u", "_s).toStdString();

    // Kept for two uses: finding a point of the layer that is still visible, and showing later
    // that the horizontal wheel and the pinch did not scroll. With 100 scrolled, the point is 160
    // down the layer, and the cap of 280 keeps it inside the 300-pixel height.
    const int scrolled = area.verticalScrollBar()->value();
    recording.log.clear();
    // The layer moved up with the content; a point of it still in view.
    ASSERT_TRUE(RealPointer::moveTo(*recording.layer, QPoint(100, std::min(scrolled + 60, 280))));
    ASSERT_TRUE(RealPointer::wheel(RealPointer::Wheel::Left, 1));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !recording.log.filter(u"scrollX"_s).isEmpty(); }, kChartInteractionLayerWaitMs))
        << recording.log.join(u", "_s).toStdString();
    // mid(8) skips the eight characters of "scrollX " to leave the number.
    EXPECT_GT(recording.log.filter(u"scrollX"_s).front().mid(8).toDouble(), 0) << "a left notch swipes toward older samples";
    // A wrong scroll could arrive after the swipe was logged, so some time passes before the
    // position is compared.
    QTest::qWait(50);
    EXPECT_EQ(area.verticalScrollBar()->value(), scrolled) << "a horizontal swipe stays in the chart";

    recording.log.clear();
    // One notch up is a tenth, like the 120 units with Ctrl in the table test.
    ASSERT_TRUE(RealPointer::wheel(RealPointer::Wheel::Up, 1, true));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return recording.log.contains(u"magnify 0.100"_s); }, kChartInteractionLayerWaitMs))
        << recording.log.join(u", "_s).toStdString();
    EXPECT_EQ(area.verticalScrollBar()->value(), scrolled) << "a pinch does not scroll";
}
