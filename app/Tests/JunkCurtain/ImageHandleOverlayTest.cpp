/*
 * Checks the resize handle of the image overlay, first as plain geometry, then with mouse events
 * in a bare window, then inside the rich text editor. The Mouse helper turns points local to a
 * widget into window points and sends the events to the window, so Qt's own delivery picks the
 * receiver. In the editor test a drag passes from the overlay through the coordinator to the
 * document, and the overlay's frame is then compared with the new image rectangle. Those steps
 * build on each other: the wrap and click checks start from the resized, still selected image.
 */
#include "JunkCurtain/Views/ImageHandleOverlay.h"

#include <cmath>

#include <gtest/gtest.h>

#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>

#include "Support/QtPrinters.h"
#include "Support/RichTextHost.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

// Real mouse events through the window, so hit testing and hand-over to the widgets
// underneath happen as for a user.
QTextImageFormat firstImage(const QTextDocument &document)
{
    // Walks fragments in document order, so the earliest image wins. With no image the result is
    // an empty format of width 0, which fails the width expectations below.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat())
                return it.fragment().charFormat().toImageFormat();
        }
    }
    return {};
}

// The window must be an ancestor of each widget passed in, as mapTo requires, and must have been
// shown, because windowHandle() is null until a native window exists.
struct Mouse {
    QWidget *window;
    QPoint inWindow(QWidget *widget, QPointF local) const
    {
        // Rounds to whole pixels before mapping, so 205.5 becomes 206. Expected distances should
        // go through this same rounding.
        return widget->mapTo(window, local.toPoint());
    }
    void press(QWidget *widget, QPointF local) const
    {
        QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, inWindow(widget, local));
    }
    void move(QWidget *widget, QPointF local) const
    {
        QTest::mouseMove(window->windowHandle(), inWindow(widget, local));
    }
    void release(QWidget *widget, QPointF local) const
    {
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, inWindow(widget, local));
    }
};

TEST(ImageHandleOverlayTest, TakesOnlyClicksWithin13PointsOfTheBottomRightHandle)
{
    QWidget parent;
    ImageHandleOverlay overlay(&parent);
    overlay.setGeometry(20, 30, 110, 60);
    // hitTest takes points in the parent's coordinates, so the overlay's position is added in. The
    // handle's centre lies 4.5 in from the right and bottom edges, here at (125.5, 85.5).
    const QPointF centre(20 + 110 - 4.5, 30 + 60 - 4.5);
    struct Case {
        const char *name;
        QPointF offset;
        bool taken;
    };
    // About 9.19 each way, which is 13 along the diagonal. The tiny reduction keeps floating-point
    // rounding from putting the point just outside the radius.
    const qreal diagonal = 13 / std::sqrt(2.0) - 1e-9;
    const Case cases[] = {
        { "Centre", { 0, 0 }, true },
        { "Exactly13Right", { 13, 0 }, true },
        { "Exactly13Up", { 0, -13 }, true },
        { "Diagonal13", { -diagonal, -diagonal }, true },
        { "At13Point1", { 13.1, 0 }, false },
        { "At13Point1Left", { -13.1, 0 }, false },
        { "ImageMiddle", { -50, -25 }, false },
        { "TopLeftHandle", { -101, -51 }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(overlay.hitTest(centre + c.offset), c.taken);
    }
}

TEST(ImageHandleOverlayTest, DragsReportWidthsOfAtLeast40OnlyAfterAPressOnTheHandle)
{
    QWidget window;
    window.resize(400, 300);
    auto *overlay = new ImageHandleOverlay(&window);
    overlay->setGeometry(50, 50, 210, 110); // an image of 200 × 100
    std::vector<qreal> widths;
    overlay->setOnResize([&](qreal w) { widths.push_back(w); });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const Mouse mouse { &window };
    // Local to the overlay this time, because Mouse adds the position itself.
    const QPointF handle(210 - 4.5, 110 - 4.5);

    // Moves with no press on the handle report nothing, and neither does a press elsewhere.
    mouse.move(overlay, handle + QPointF(10, 0));
    mouse.press(overlay, QPointF(60, 40));
    mouse.move(overlay, QPointF(90, 40));
    mouse.release(overlay, QPointF(90, 40));
    EXPECT_TRUE(widths.empty());

    mouse.press(overlay, handle);
    EXPECT_TRUE(overlay->isDragging());
    mouse.move(overlay, handle + QPointF(30, 0));
    mouse.move(overlay, handle + QPointF(-500, 0));
    mouse.release(overlay, handle + QPointF(-500, 0));
    EXPECT_FALSE(overlay->isDragging());
    // Expected widths are measured between rounded window points, as the overlay receives them:
    // 206 to 236 is 30, giving 201 + 30 = 231.
    const QPoint start = mouse.inWindow(overlay, handle);
    // One report for each move; the press and the release add none.
    ASSERT_EQ(widths.size(), 2U);
    EXPECT_DOUBLE_EQ(widths[0], 201 + (mouse.inWindow(overlay, handle + QPointF(30, 0)).x() - start.x()));
    // 201 - 500 is far below zero, so the lower limit of 40 applies.
    EXPECT_DOUBLE_EQ(widths[1], 40);
    mouse.move(overlay, handle + QPointF(20, 0));
    EXPECT_EQ(widths.size(), 2U); // the drag ended with the release

    // Without a callback a drag still runs and reports to no one.
    overlay->setOnResize(nullptr);
    mouse.press(overlay, handle);
    mouse.move(overlay, handle + QPointF(25, 0));
    EXPECT_TRUE(overlay->isDragging());
    mouse.release(overlay, handle + QPointF(25, 0));
    EXPECT_EQ(widths.size(), 2U);
    EXPECT_EQ(overlay->cursor().shape(), Qt::CrossCursor);
}

TEST(ImageHandleOverlayTest, DraggingTheHandleInTheEditorResizesTheImageAndClicksElsewhereReachTheText)
{
    RichTextHost host;
    ASSERT_TRUE(host.showAndWait());
    RichTextEditor::Coordinator *c = host.coordinator();
    // The text is nine characters long, so the image goes in at position 9 and fills the range 9
    // to 10 used from here on.
    QTextCursor(host.document()->textStorage()).insertText(u"Picture: "_s);
    host.select(9, 9);
    c->insertImage(RichTextHost::picture(120, 60, QColor(220, 120, 0)));
    // Selecting exactly the image's one character is what brings up the overlay.
    host.select(9, 10);
    ImageHandleOverlay *overlay = c->imageOverlay();
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(overlay->isVisible());
    // A copy from before the drag. The handle point and the later growth check both need the old
    // size, since the overlay's own geometry changes.
    const QRect framed = overlay->geometry();
    WidgetChecks::saveScreenshot(host, u"rich-text-image-selected"_s);

    const Mouse mouse { &host };
    const QPointF handle(framed.width() - 4.5, framed.height() - 4.5);
    mouse.press(overlay, handle);
    for (int dx = 10; dx <= 60; dx += 10)
        mouse.move(overlay, handle + QPointF(dx, 0));
    mouse.release(overlay, handle + QPointF(60, 0));
    // Reads the document afresh on each call, because a format fetched earlier would not show
    // later resizing.
    auto imageFormat = [&] {
        return firstImage(*host.document()->textStorage());
    };
    // The drag starts from the frame's width less one handle, the image's width plus one.
    EXPECT_NEAR(imageFormat().width(), 120 + 1 + 60, 1);
    // The picture is 120 by 60, so the height must stay half the width: 181 goes with 90.5.
    EXPECT_NEAR(imageFormat().height(), imageFormat().width() / 2, 0.01);
    // The frame follows the image on the next turn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->width() > framed.width() + 50; }));
    // The frame is the image rectangle grown by 5 on each side, then widened outwards to whole
    // pixels.
    EXPECT_EQ(overlay->geometry(), c->imageRect(9, 10)->adjusted(-5, -5, 5, 5).toAlignedRect());
    // The document's attributed string must carry the new width too, not just the text storage on
    // screen.
    EXPECT_EQ(firstImage(*host.document()->attributedString()).width(), imageFormat().width());
    WidgetChecks::saveScreenshot(host, u"rich-text-image-resized"_s);

    // When the text wraps anew the frame moves with the image.
    const QRect beforeWrap = overlay->geometry();
    host.editor()->setFixedWidth(220);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.editor()->width() == 220; }));
    EXPECT_NE(overlay->geometry(), beforeWrap);
    EXPECT_EQ(overlay->geometry(), c->imageRect(9, 10)->adjusted(-5, -5, 5, 5).toAlignedRect());
    // setFixedWidth set both limits, so both have to be lifted before the editor can return to its
    // old width and the frame to its old place.
    host.editor()->setMinimumWidth(0);
    host.editor()->setMaximumWidth(QWIDGETSIZE_MAX);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->geometry() == beforeWrap; }));

    // A click inside the image away from the handle goes to the text view: the selection
    // becomes a caret and the frame goes.
    mouse.press(overlay, QPointF(20, 20));
    mouse.release(overlay, QPointF(20, 20));
    EXPECT_FALSE(host.editor()->textCursor().hasSelection());
    EXPECT_FALSE(host.document()->imageSelected());
    EXPECT_FALSE(overlay->isVisible());
}

} // namespace
