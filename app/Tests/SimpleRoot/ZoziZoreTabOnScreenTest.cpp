// The simple window's Zozi Zore tab as the X server shows it, the window opened over another
// one: the board's filter chips at their full size inside the scaled content, and the cards.
#include <cstdlib>

#include <gtest/gtest.h>

#include <QGraphicsView>
#include <QGuiApplication>
#include <QImage>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include "Junk/JunkFilter.h"
#include "Junk/JunkStore.h"
#include "Junk/JunkTTL.h"
#include "JunkWindow/Views/JunkMasonry.h"
#include "JunkWindow/Views/JunkWindowView.h"
#include "SimpleRoot/SimpleRootHarness.h"
#include "SimpleRoot/Views/SimpleRootContent.h"
#include "Support/RootWindowPixels.h"
#include "Support/TempHome.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kTabWaitMs = 20000;

JunkItem textScrap(const QString &text, int ageSeconds, std::optional<JunkColor> color)
{
    JunkItem item;
    item.id = QUuid::createUuid();
    item.version = 1;
    item.kind = JunkKind::Text;
    item.plainText = text;
    item.source = JunkSource::Clipboard;
    item.createdAt = QDateTime::currentDateTime().addSecs(-ageSeconds);
    item.setTTL(JunkTTL::d1);
    item.color = color;
    return item;
}

// The share of the pixels of `area` of `image` whose colour stands apart from `ground`.
double shareApartFrom(const QImage &image, const QRect &area, const QColor &ground)
{
    const QRect inside = area.intersected(image.rect());
    int apart = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor shown = image.pixelColor(x, y);
            if (std::abs(shown.red() - ground.red()) + std::abs(shown.green() - ground.green())
                    + std::abs(shown.blue() - ground.blue())
                > 6)
                ++apart;
        }
    }
    return inside.isEmpty() ? 0 : apart / double(inside.width() * inside.height());
}

class ZoziZoreTabOnScreenTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The shared store outlives the test's home: the next test starts on an empty board.
        JunkStore::shared().removeAll();
    }

    TempHome m_home;
};

TEST_F(ZoziZoreTabOnScreenTest, TheFilterChipsKeepTheirSizeAndTheBoardShowsOverAnotherWindow)
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "the screen's image needs the X display";
    for (int i = 0; i < 7; ++i) {
        JunkStore::shared().add(textScrap(u"Scrap %1 — a line copied from the harbour schedule"_s.arg(i),
            60 * i,
            i % 2 ? std::optional(JunkColor::Green) : std::nullopt));
    }
    const std::unique_ptr<QWidget> behind = WidgetChecks::backdropWindow(kTabWaitMs);
    ASSERT_NE(behind, nullptr);
    QString why;

    SimpleRootHarness harness({ SimpleTab::JunkYard, true, nullptr });
    harness.view().move(100, 30);
    ASSERT_TRUE(harness.show(QSize(1000, 720)));
    auto *junk = qobject_cast<JunkWindowView *>(harness.view().content()->tabView());
    ASSERT_NE(junk, nullptr);
    const quint32 window = quint32(harness.view().winId());
    ASSERT_TRUE(QTest::qWaitFor([&] { return RootWindowPixels::shownPaintedOverAnother(window, &why); }, kTabWaitMs))
        << why.toStdString();
    ASSERT_EQ(junk->board()->currentWidget(), junk->masonry());

    for (JunkFilter filter : allJunkFilters()) {
        const QToolButton *chip = junk->categoryChip(filter);
        EXPECT_TRUE(QTest::qWaitFor([&] { return WidgetChecks::atFullSize(*chip); }, kTabWaitMs))
            << chip->text().toStdString();
    }
    QToolButton *green = junk->colorChip(JunkColor::Green);
    EXPECT_TRUE(WidgetChecks::atFullSize(*green));

    // The window's place on the screen, painted: the tab bar, the band and the grid.
    EXPECT_TRUE(WidgetChecks::shownOnScreen(harness.view(), *harness.view().graphicsView(), kTabWaitMs));
    const QImage root = RootWindowPixels::capture(&why);
    ASSERT_FALSE(root.isNull()) << why.toStdString();
    // Each chip with scraps shows its capsule whole on the screen, not a sliver of it.
    const QColor ground = junk->palette().color(QPalette::Window);
    for (JunkFilter filter : { JunkFilter::All, JunkFilter::Clipboard, JunkFilter::Text }) {
        QToolButton *chip = junk->categoryChip(filter);
        const QRect place = SimpleRootView::onScreen(*chip).adjusted(3, 3, -3, -3);
        EXPECT_GT(shareApartFrom(root, place, ground), 0.6) << chip->text().toStdString() << " at " << place.x()
                                                             << "," << place.y();
    }
    const QImage shown = root.copy(harness.view().frameGeometry());
    WidgetChecks::saveImage(shown, u"simple-zozi-zore-tab"_s);
    EXPECT_LT(RootWindowPixels::brightness(shown, shown.rect()).blackShare, 0.2);
}

} // namespace
