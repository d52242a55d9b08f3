// The curtain view and its filter bar on a real store in a real window: the two filter sets
// through the bar's clicks, the counts and tooltips, the empty states, the paddings, the live
// background opacity and the scroll indicators.
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include "CurtainViewTestFixture.h"
#include "JunkCurtain/Views/CurtainChipButton.h"
#include "JunkCurtain/Views/CurtainFilterBar.h"
#include "JunkCurtain/Views/CurtainFilterButton.h"
#include "JunkCurtain/Views/CurtainScroll.h"
#include "JunkCurtain/Views/CurtainVibrancy.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/WindowHints.h"
#include "Support/RealPointer.h"

using namespace Qt::StringLiterals;

namespace
{

// Another program's window standing for the desktop behind the panel.
class CurtainBackdropWindow final : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override { paintCurtainBackdrop(*this); }
};

} // namespace

class JunkCurtainViewTest : public CurtainViewTest
{
protected:
    void click(JunkFilter filter) { view().filterBar()->button(filter)->click(); }
    QString tooltip(JunkFilter filter) const { return view().filterBar()->button(filter)->toolTip(); }
};

TEST_F(JunkCurtainViewTest, AnEmptyStoreDimsEveryFilterAndSaysSo)
{
    for (const JunkCurtain::Edge edge : { JunkCurtain::Edge::Right, JunkCurtain::Edge::Top }) {
        host(edge, edge == JunkCurtain::Edge::Right ? 520 : 900);
        EXPECT_TRUE(view().showsEmptyState());
        EXPECT_EQ(view().emptySymbol(), u"tray"_s);
        EXPECT_EQ(view().emptyText(), u"Junk is empty — copy something and it'll show up here."_s);
        // The text stands inside the strip, clear of the gutter a zoomed chip grows into (cut
        // away without a compositor), as the filter bar does.
        QLabel *text = nullptr;
        for (QLabel *label : view().findChildren<QLabel *>()) {
            if (label->isVisible() && label->text() == view().emptyText())
                text = label;
        }
        ASSERT_TRUE(text);
        const QRect drawn(text->mapTo(&view(), QPoint(0, 0)), text->size());
        const QRect bar(view().filterBar()->mapTo(&view(), QPoint(0, 0)), view().filterBar()->size());
        if (edge == JunkCurtain::Edge::Right)
            EXPECT_GE(drawn.left(), bar.left()) << "starts in the gutter at x " << drawn.left();
        else
            EXPECT_LE(drawn.bottom(), bar.bottom()) << "reaches into the gutter down to y " << drawn.bottom();
        EXPECT_TRUE(view().rect().contains(drawn));
        EXPECT_TRUE(view().filterBar()->isVisible());
        for (JunkFilter filter : CurtainFilters::offered()) {
            EXPECT_FALSE(view().filterBar()->button(filter)->isEnabled());
            EXPECT_EQ(tooltip(filter), CurtainFilters::labelOf(filter) + u" · none yet"_s);
        }
        EXPECT_TRUE(view().filterBar()->newNoteButton()->isEnabled());
        EXPECT_EQ(view().filterBar()->newNoteButton()->toolTip(), u"New note"_s);
        EXPECT_TRUE(view().filterBar()->openWindowButton()->isEnabled());
        EXPECT_EQ(view().filterBar()->openWindowButton()->toolTip(), u"Open the Zozi Zore"_s);
        view().filterBar()->newNoteButton()->click();
        view().filterBar()->openWindowButton()->click();
        saveServerScreenshot(*m_host, edge == JunkCurtain::Edge::Right ? u"CurtainRightEmpty"_s : u"CurtainTopEmpty"_s);
    }
    EXPECT_EQ(m_newNotes, 2);
    EXPECT_EQ(m_windowOpens, 2);
}

TEST_F(JunkCurtainViewTest, TheBarWalksEachFilterAndTheStripFollowsInStoreOrder)
{
    const JunkItem words = CurtainScraps::text(u"words"_s);
    const JunkItem link = CurtainScraps::text(u"https://example.com"_s);
    const JunkItem report = CurtainScraps::file(u"/tmp/report.pdf"_s, u"report.pdf"_s);
    const JunkItem pinnedLink = CurtainScraps::text(u"https://pinned.example"_s, JunkSource::Clipboard, true);
    const JunkItem pinnedText = CurtainScraps::text(u"pinned text"_s, JunkSource::Clipboard, true);
    addAll({ words, link, report, pinnedLink, pinnedText });
    host(JunkCurtain::Edge::Right);
    const auto shown = [&] { return CurtainScraps::textsOf(view().shownItems()); };
    EXPECT_EQ(shown(), (QStringList { u"pinned text"_s, u"https://pinned.example"_s, u"report.pdf"_s,
                           u"https://example.com"_s, u"words"_s }));
    EXPECT_EQ(tooltip(JunkFilter::Links), u"Links · 2 — click to show only"_s);

    // Pinned only, then links hidden as well.
    click(JunkFilter::Pinned);
    EXPECT_EQ(tooltip(JunkFilter::Pinned), u"Showing only pinned — click to hide it"_s);
    EXPECT_EQ(view().filterBar()->button(JunkFilter::Pinned)->look().fill, view().palette().color(QPalette::Highlight));
    EXPECT_EQ(shown(), (QStringList { u"pinned text"_s, u"https://pinned.example"_s }));
    click(JunkFilter::Links);
    click(JunkFilter::Links);
    EXPECT_EQ(tooltip(JunkFilter::Links), u"Hiding links — click to clear"_s);
    EXPECT_TRUE(view().filterBar()->button(JunkFilter::Links)->look().slash);
    EXPECT_EQ(view().filterBar()->button(JunkFilter::Links)->look().fill, QColor(255, 59, 48));
    EXPECT_EQ(view().filterBar()->button(JunkFilter::Links)->look().tint, QColor(Qt::white));
    EXPECT_EQ(shown(), (QStringList { u"pinned text"_s }));
    // The counts are the store's, not the strip's.
    click(JunkFilter::Pinned);
    click(JunkFilter::Pinned);
    EXPECT_EQ(tooltip(JunkFilter::Pinned), u"Pinned · 2 — click to show only"_s);
    EXPECT_EQ(tooltip(JunkFilter::Files), u"Files · 1 — click to show only"_s);
    EXPECT_EQ(shown(), (QStringList { u"pinned text"_s, u"report.pdf"_s, u"words"_s }));
    click(JunkFilter::Links);
    EXPECT_FALSE(view().filterBar()->button(JunkFilter::Links)->look().slash);
    EXPECT_NE(view().filterBar()->button(JunkFilter::Links)->look().tint, QColor(Qt::white)) << "plain again";
    EXPECT_EQ(view().hiddenFilters(), JunkFilterSet {});
    EXPECT_EQ(view().onlyFilters(), JunkFilterSet {});

    // Files hidden: everything else. Then the only file goes: the filter keeps its state,
    // disabled, with the "none yet" tooltip.
    click(JunkFilter::Files);
    click(JunkFilter::Files);
    EXPECT_EQ(shown().size(), 4);
    m_store->remove(report.id);
    EXPECT_FALSE(view().filterBar()->button(JunkFilter::Files)->isEnabled());
    EXPECT_EQ(tooltip(JunkFilter::Files), u"Files · none yet"_s);
    EXPECT_EQ(view().hiddenFilters(), JunkFilterSet { JunkFilter::Files });
    saveServerScreenshot(*m_host, u"CurtainRightFiltered"_s);
}

TEST_F(JunkCurtainViewTest, DeletingTheLastMatchShowsTheRightEmptyState)
{
    const JunkItem link = CurtainScraps::text(u"https://example.com"_s);
    const JunkItem words = CurtainScraps::text(u"words"_s);
    addAll({ words, link });
    host(JunkCurtain::Edge::Top, 900);
    click(JunkFilter::Links);
    ASSERT_EQ(view().chips().size(), 1);
    // The chip's own delete button, as the user would press it.
    view().chips().first()->deleteButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view().showsEmptyState(); }, 5000));
    EXPECT_EQ(view().emptySymbol(), u"line.3.horizontal.decrease.circle"_s);
    EXPECT_EQ(view().emptyText(), u"No matching scraps"_s);
    saveServerScreenshot(*m_host, u"CurtainTopNoMatch"_s);
    m_store->remove(words.id);
    EXPECT_EQ(view().emptyText(), u"Junk is empty — copy something and it'll show up here."_s);
}

TEST_F(JunkCurtainViewTest, TheBarSitsBelowTheMenuBarOnTheRightEdgeOnly)
{
    const struct {
        JunkCurtain::Edge edge;
        double topInset;
        int barTop;
    } rows[] = {
        { JunkCurtain::Edge::Right, 24, 30 },
        { JunkCurtain::Edge::Right, 0, 6 },
        { JunkCurtain::Edge::Top, 0, 6 },
    };
    for (const auto &row : rows) {
        host(row.edge, row.edge == JunkCurtain::Edge::Right ? 520 : 900, row.topInset);
        EXPECT_EQ(view().barTopPadding(), row.barTop);
    }
}

TEST_F(JunkCurtainViewTest, TheFocusFollowsTheSelectionUnlessTheFiltersHideIt)
{
    const JunkItem link = CurtainScraps::text(u"https://example.com"_s);
    QList<JunkItem> items { link };
    for (int i = 0; i < 12; ++i)
        items.append(CurtainScraps::text(u"words %1"_s.arg(i)));
    addAll(items);
    host(JunkCurtain::Edge::Right, 420);
    click(JunkFilter::Links);
    click(JunkFilter::Links);
    ASSERT_EQ(view().chip(link.id), nullptr);
    m_selection.setFocusID(link.id);
    for (CurtainChip *chip : view().chips())
        EXPECT_FALSE(chip->isFocused());
    EXPECT_FALSE(view().scroll()->focusScrollRunning());
    EXPECT_EQ(view().scroll()->offset(), 0);
    // Shown again, the chip is focused as it is built.
    click(JunkFilter::Links);
    ASSERT_NE(view().chip(link.id), nullptr);
    EXPECT_TRUE(view().chip(link.id)->isFocused());
}

TEST_F(JunkCurtainViewTest, TheBackgroundTakesTheOpacitySettingLive)
{
    addAll({ CurtainScraps::text(u"over the backdrop"_s) });
    const QString key = QString::fromLatin1(JunkCurtainView::kBgOpacityKey);
    const struct {
        QVariant stored;
        double opacity;
    } rows[] = {
        { QVariant(), 0.32 },
        { QVariant(u"0.9"_s), 0.32 },
        { QVariant(0.6), 0.6 },
        { QVariant(qlonglong(1)), 1.0 },
        { QVariant(7.5), 1.0 },
    };
    for (const auto &row : rows) {
        if (row.stored.isValid())
            ASSERT_TRUE(UserDefaults::shared().setValue(key, row.stored));
        else
            UserDefaults::shared().remove(key);
        EXPECT_DOUBLE_EQ(JunkCurtainView::bgOpacitySetting(), row.opacity);
    }

    // Without a compositing manager the strip is opaque: the X server shows the fill itself.
    UserDefaults::shared().setValue(key, 0.32);
    host(JunkCurtain::Edge::Right, 420);
    ASSERT_FALSE(WindowHints::compositingActive());
    // In the strip's trailing padding, beside the chips.
    const QPoint sample(276, 300);
    const QRgb opaque = saveServerScreenshot(*m_host, u"CurtainRightOpaque"_s).pixel(sample);
    EXPECT_EQ(QColor(opaque), CurtainVibrancy::fillColour());

    // Under a real compositing manager the panel is a translucent window of its own: the
    // desktop shows through the strip at the opacity, which follows the setting live, and the
    // gutter is clear.
    m_host.reset();
    RunningCompositor compositor;
    ASSERT_TRUE(compositor.running());
    CurtainBackdropWindow desktop;
    desktop.setGeometry(320, 20, 280, 420);
    desktop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&desktop));
    JunkCurtainView panel(JunkCurtain::Edge::Right, 0, 90, {}, *m_store, m_selection, m_fetch);
    panel.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    panel.setGeometry(desktop.geometry());
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    const QImage behind = desktop.grab().toImage();
    const auto onScreen = [&](QPoint local) {
        const QPoint global = panel.mapToGlobal(local);
        return QColor(QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixel(0, 0));
    };
    const auto blended = [&](double opacity) {
        const QColor fill = CurtainVibrancy::fillColour();
        const QColor back(behind.pixel(sample));
        return QColor(int(fill.red() * opacity + back.red() * (1 - opacity) + 0.5),
            int(fill.green() * opacity + back.green() * (1 - opacity) + 0.5),
            int(fill.blue() * opacity + back.blue() * (1 - opacity) + 0.5));
    };
    const auto near = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) <= 4 && std::abs(a.green() - b.green()) <= 4 && std::abs(a.blue() - b.blue()) <= 4;
    };
    for (const double opacity : { 0.32, 0.6 }) {
        SCOPED_TRACE(opacity);
        ASSERT_TRUE(UserDefaults::shared().setValue(key, opacity));
        panel.refreshBackground();
        EXPECT_TRUE(QTest::qWaitFor([&] { return near(onScreen(sample), blended(opacity)); }, 10000))
            << onScreen(sample).name().toStdString() << " for " << blended(opacity).name().toStdString();
        EXPECT_DOUBLE_EQ(panel.background()->opacity(), opacity);
        // The panel lies over the desktop window: the screen is settled once the blend shows.
        saveServerScreenshot(desktop, u"CurtainRightTranslucent-%1"_s.arg(int(opacity * 100)), false);
    }
    const QPoint gutter(20, 400);
    EXPECT_EQ(onScreen(gutter), QColor(behind.pixel(gutter)));
}

TEST_F(JunkCurtainViewTest, IndicatorsShowWhileMoreLiesBeyondAnEnd)
{
    QList<JunkItem> items;
    for (int i = 0; i < 13; ++i)
        items.append(CurtainScraps::text(u"scrap %1"_s.arg(i)));
    addAll(items);
    host(JunkCurtain::Edge::Right, 480);
    CurtainScroll *scroll = view().scroll();
    QScrollBar *bar = scroll->area()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 100);
    const int max = bar->maximum();
    const struct {
        int offset;
        bool back;
        bool forward;
    } rows[] = {
        { 0, false, true },
        { 6, false, true },
        { 7, true, true },
        { max - 7, true, true },
        { max - 6, true, false },
        { max, true, false },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.offset);
        bar->setValue(row.offset);
        EXPECT_EQ(scroll->ends(), (CurtainScrollEnds { row.back, row.forward }));
        // Each fades in or out over 0.18 s.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return scroll->backIndicator()->isVisible() == row.back
                    && scroll->forwardIndicator()->isVisible() == row.forward;
            },
            5000));
    }
    bar->setValue(max / 2);
    saveServerScreenshot(*m_host, u"CurtainRightIndicators"_s);
    // A click under the forward indicator reaches the chip beneath.
    QWidget *indicator = scroll->forwardIndicator();
    QPoint under;
    CurtainChip *beneath = nullptr;
    for (int y = 2; y < indicator->height() - 2 && !beneath; ++y) {
        under = indicator->mapToGlobal(QPoint(indicator->width() * 3 / 4, y));
        for (CurtainChip *chip : view().chips()) {
            if (chip->shownFaceRect().contains(chip->mapFromGlobal(under)))
                beneath = chip;
        }
    }
    ASSERT_NE(beneath, nullptr);
    ASSERT_TRUE(RealPointer::xdotool({ u"mousemove"_s, QString::number(under.x()), QString::number(under.y()) }));
    ASSERT_TRUE(RealPointer::click());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_copied.isEmpty(); }, 10000));
    EXPECT_EQ(m_copied.first().id, beneath->item().id);
    // A taller window: the stretch grows, nothing scrolls by itself.
    m_host->setFixedSize(280, 760);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scroll->viewportLength() > 600; }, 5000));
    EXPECT_EQ(scroll->ends(), (CurtainScrollEnds { false, false }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scroll->forwardIndicator()->isVisible(); }, 5000));
}
