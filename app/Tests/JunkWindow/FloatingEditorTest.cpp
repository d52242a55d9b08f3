// The floating editor layer in a real window: the editor centred at its own size, the strip
// over its top-leading corner taking presses before the editor's controls, the drag threshold,
// drags that go on from where the last one ended, no clamping, and a click on the dim that
// does nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include "JunkWindow/Views/FloatingEditor.h"

using namespace Qt::StringLiterals;

namespace
{

// A plain widget with two buttons takes the editor's place, so the layer's placing, press routing
// and dragging can be checked alone. Each test builds the parts with standIn and passes them to
// present, which lays a layer over the whole host window. Drags then come either as mouse events
// on the strip or as direct calls to dragChanged followed by dragEnded. The expected rectangles
// depend on the host being 1200 by 800.
struct EditorStandIn {
    QWidget *editor;
    QPushButton *corner;
    QPushButton *middle;
};

// The corner button spans (4, 4) to (104, 34), wholly beneath the 180 by 46 strip, while the
// middle one lies clear of it. Both are children of the editor and are destroyed with it.
EditorStandIn standIn(QSize size)
{
    auto *editor = new QWidget;
    editor->setFixedSize(size);
    auto *corner = new QPushButton(u"corner"_s, editor);
    corner->setGeometry(4, 4, 100, 30);
    auto *middle = new QPushButton(u"middle"_s, editor);
    middle->setGeometry(size.width() / 2 - 50, size.height() / 2 - 15, 100, 30);
    return { editor, corner, middle };
}

// The move is built by hand so that it carries the left button as held. Its global position is
// worked out before it is sent, because the strip moves along with the drag.
void drag(QWidget *on, QPoint from, QPoint by)
{
    QTest::mousePress(on, Qt::LeftButton, {}, from);
    const QPoint to = from + by;
    QMouseEvent move(QEvent::MouseMove, QPointF(to), on->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
        Qt::NoModifier);
    QApplication::sendEvent(on, &move);
    QTest::mouseRelease(on, Qt::LeftButton, {}, to);
}

class FloatingEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_host.resize(1200, 800);
        m_host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_host));
    }
    FloatingEditor *present(const EditorStandIn &parts)
    {
        auto *layer = new FloatingEditor(parts.editor, &m_host);
        layer->setGeometry(m_host.rect());
        layer->show();
        return layer;
    }

    QWidget m_host;
};

TEST_F(FloatingEditorTest, TheEditorIsCentredWithTheStripOverItsCorner)
{
    const EditorStandIn parts = standIn(QSize(660, 640));
    FloatingEditor *layer = present(parts);
    // Centred in the host: (1200 - 660) / 2 = 270 and (800 - 640) / 2 = 80.
    EXPECT_EQ(layer->contentRect(), QRect(270, 80, 660, 640));
    EXPECT_EQ(layer->dragStrip()->geometry(), QRect(270, 80, 180, 46));
    // A press in the corner goes to the strip, not to the button beneath it.
    const QPoint inCorner = layer->dragStrip()->geometry().topLeft() + QPoint(30, 20);
    EXPECT_EQ(layer->childAt(inCorner), layer->dragStrip());
    int cornerClicks = 0;
    int middleClicks = 0;
    QObject::connect(parts.corner, &QPushButton::clicked, [&] { ++cornerClicks; });
    QObject::connect(parts.middle, &QPushButton::clicked, [&] { ++middleClicks; });
    // This click is sent to the strip itself, so it shows that the strip does not pass presses on
    // to the button below.
    QTest::mouseClick(layer->dragStrip(), Qt::LeftButton, {}, QPoint(30, 20));
    EXPECT_EQ(cornerClicks, 0);
    QTest::mouseClick(parts.middle, Qt::LeftButton);
    EXPECT_EQ(middleClicks, 1) << "the rest of the editor works as ever";

    // The editor growing keeps it centred.
    parts.editor->setFixedSize(760, 560);
    // Only the editor was resized, not the layer, so the layer has to notice the change itself:
    // (1200 - 760) / 2 = 220 and (800 - 560) / 2 = 120.
    EXPECT_EQ(layer->contentRect(), QRect(220, 120, 760, 560));
}

TEST_F(FloatingEditorTest, DragsPassTheThresholdAndGoOnFromTheLastOneUnclamped)
{
    const EditorStandIn parts = standIn(QSize(760, 560));
    FloatingEditor *layer = present(parts);
    const QRect centred = layer->contentRect();
    // The straight distance is the root of 36 + 49, about 9.2, which is under ten although 6 + 7
    // is not.
    drag(layer->dragStrip(), QPoint(90, 23), QPoint(6, 7));
    EXPECT_EQ(layer->dragOffset(), QPoint()) << "short of ten points";
    EXPECT_EQ(layer->contentRect(), centred);
    // Once past the threshold the whole distance counts; the first ten points are not taken off.
    drag(layer->dragStrip(), QPoint(90, 23), QPoint(100, -50));
    EXPECT_EQ(layer->dragOffset(), QPoint(100, -50));
    // Offsets add up: 100 - 30 = 70 and -50 + 20 = -30.
    drag(layer->dragStrip(), QPoint(90, 23), QPoint(-30, 20));
    EXPECT_EQ(layer->dragOffset(), QPoint(70, -30)) << "from where the last drag left it";
    EXPECT_EQ(layer->contentRect(), centred.translated(70, -30));
    EXPECT_EQ(layer->dragStrip()->geometry().topLeft(), layer->contentRect().topLeft());
    // Far off the window: nothing holds it back.
    layer->dragChanged(QPointF(-3000, 2000));
    // The translation joins the offset already there: 70 - 3000 = -2930 and -30 + 2000 = 1970.
    layer->dragEnded();
    EXPECT_EQ(layer->contentRect().topLeft(), centred.topLeft() + QPoint(-2930, 1970));
}

TEST_F(FloatingEditorTest, TheDimDoesNothingAndANewLayerStartsCentred)
{
    const EditorStandIn first = standIn(QSize(760, 560));
    FloatingEditor *layer = present(first);
    layer->dragChanged(QPointF(200, 100));
    layer->dragEnded();
    // A QPointer turns null if the editor is destroyed, so the check after the click covers
    // closing as well as hiding.
    QPointer<QWidget> editor = first.editor;
    // The editor now starts at (220 + 200, 120 + 100) = (420, 220), so (10, 10) hits the dim.
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(editor && editor->isVisible()) << "the dim has no action";
    EXPECT_EQ(layer->dragOffset(), QPoint(200, 100));
    delete layer;

    const EditorStandIn second = standIn(QSize(760, 560));
    FloatingEditor *next = present(second);
    EXPECT_EQ(next->dragOffset(), QPoint());
    EXPECT_EQ(next->contentRect(), QRect(220, 120, 760, 560));
}

} // namespace
