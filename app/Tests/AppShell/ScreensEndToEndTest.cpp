// The Home tab, the Tier window and Charts as a screenshot of the X server shows them, with
// openbox: each opened at its default size wholly over another window, painted at its place in
// the root window's image (xwd -root), and its texts whole, not cut. Each image is saved under
// the build folder's screenshots/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTreeView>

#include "AppShell/AppShellHarness.h"
#include "AppShell/GatePresses.h"
#include "Charts/HistorySnapshot.h"
#include "Charts/HistoryStore.h"
#include "Charts/Views/StorageTimeChart.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/ActivationPolicy.h"
#include "SimpleHome/Views/CareButton.h"
#include "SimpleHome/Views/HeroStatButton.h"
#include "SimpleRoot/Views/SimpleRootContent.h"
#include "SimpleRoot/Views/SimpleRootView.h"
#include "Support/DrawnDateMarks.h"
#include "Support/QtPrinters.h"
#include "Support/RealPeer.h"
#include "Support/RootWindowPixels.h"
#include "Support/RunningDesktop.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"
#include "Support/TrayHost.h"
#include "TwoPane/Views/FolderEntryListModel.h"
#include "TwoPane/Views/TwoPanePaneView.h"
#include "TwoPane/Views/TwoPaneWindowView.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kScreensWaitMs = 30000;

QWidget *windowTitled(const QString &title)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowTitle() == title)
            return window;
    }
    return nullptr;
}

class ScreensEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs the private X display";
        REQUIRE_REAL_PEER(RealPeer::missingProgram("xwd"));
        m_windowManager = std::make_unique<RunningWindowManager>();
        ASSERT_TRUE(m_windowManager->running()) << "openbox did not manage the display";
        QString why;
        if (!m_tray.start(&why))
            GTEST_SKIP() << why.toStdString();
        pointServicesAtClosedPort(m_env);
        GatePresses::setLegalAccepted(true);
        UserDefaults::shared().setValue(u"SimpleWelcomeSeen"_s, true);
        // A clean-up a quarter of an hour ago, as the service writes its time.
        const QString drive = m_home.file(u"Volumes/NVMe"_s);
        ASSERT_TRUE(QDir().mkpath(drive));
        const QString lastRun = QDateTime::currentDateTime().addSecs(-15 * 60).toString(u"yyyy-MM-dd HH:mm"_s);
        QByteArray status = statusFile(drive, false, false);
        status.replace("\"rule_count\"", "\"last_run\": \"" + lastRun.toUtf8() + " (manual)\", \"rule_count\"");
        writeFile(m_home.file(u".velmora/state/status.json"_s), status);
        writeFile(m_home.file(u".velmora/velmora.conf"_s), "NVMe=\"" + drive.toUtf8() + "\"\nRULES=(\n)\n");
        ActivationPolicy::shared().setPolicy(ActivationPolicy::Policy::Accessory);
        m_harness = std::make_unique<AppShellHarness>();
        m_harness->delegate().setUpMainUI();
    }

    void TearDown() override
    {
        for (QWidget *window : QApplication::topLevelWidgets())
            window->close();
        m_harness.reset();
    }

    AppDelegate &app() const
    {
        return m_harness->delegate();
    }

    // The simple window on its Home tab, shown by the X server.
    QWidget *showSimpleWindow(QWidget *keepBelow = nullptr)
    {
        app().showSimpleWindow(SimpleTab::Home, false);
        QWidget *simple = nullptr;
        QString why;
        if (!QTest::qWaitFor([&] { return (simple = app().simpleWindow()) && simple->isVisible(); }, kScreensWaitMs)
            || !QTest::qWaitForWindowExposed(simple)
            || !QTest::qWaitFor(
                [&] {
                    // A window the window manager does not stack is put below by hand.
                    if (keepBelow)
                        keepBelow->lower();
                    return RootWindowPixels::shownPainted(quint32(simple->winId()), &why);
                },
                kScreensWaitMs)) {
            ADD_FAILURE() << "the simple window did not show: " << why.toStdString();
            return nullptr;
        }
        return simple;
    }

    // Waits until two captures of the root window's image in a row show `window`'s place alike.
    static bool settledOnScreen(const QWidget &window)
    {
        QImage last;
        return QTest::qWaitFor(
            [&] {
                const QRect frame = window.frameGeometry();
                const QImage now = RootWindowPixels::capture().copy(frame);
                const bool same = !now.isNull() && now == last;
                last = now;
                return same;
            },
            kScreensWaitMs);
    }

    // Waits until `window` shows painted wholly over another window in the root window's image,
    // then saves that image.
    static void expectShownOverAnother(QWidget &window, const QString &name)
    {
        QString why;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return RootWindowPixels::shownPaintedOverAnother(quint32(window.winId()), &why); }, kScreensWaitMs))
            << why.toStdString();
        const QImage screen = RootWindowPixels::capture(&why);
        ASSERT_FALSE(screen.isNull()) << why.toStdString();
        const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + u"/screenshots"_s;
        QDir().mkpath(folder);
        const QString path = folder + u"/screens-"_s + name + u".png"_s;
        EXPECT_TRUE(screen.save(path));
        std::cout << "screenshot: " << path.toStdString() << '\n';
    }

    std::unique_ptr<RunningWindowManager> m_windowManager;
    TrayHost m_tray;
    TempHome m_home;
    ScopedEnvironment m_env;
    std::unique_ptr<AppShellHarness> m_harness;
};

TEST_F(ScreensEndToEndTest, TheHomeTabOverAnotherWindowReadsWhole)
{
    // A larger plain window of another kind lies beneath.
    // Frameless and past the screen's edges: the simple window, frame and all, is taller than
    // the tests' screen.
    QWidget beneath(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    beneath.setWindowTitle(u"Beneath"_s);
    beneath.setStyleSheet(u"background: #3a6b35;"_s);
    beneath.setGeometry(QGuiApplication::primaryScreen()->geometry().adjusted(-60, -60, 60, 60));
    beneath.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&beneath));
    QWidget *simple = showSimpleWindow(&beneath);
    ASSERT_NE(simple, nullptr);
    // The tab's content is laid out at its design width in a scene the window scales.
    auto *root = simple->findChild<SimpleRootView *>();
    ASSERT_NE(root, nullptr);
    QWidget *content = root->content();
    // The care card fades in, then draws without its effect.
    auto *careCard = content->findChild<QWidget *>(u"CareCard"_s);
    ASSERT_NE(careCard, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return careCard->isVisible() && !careCard->graphicsEffect(); }, kScreensWaitMs));
    // Its last faded frame stays on the screen until the scene paints again.
    auto *scene = root->findChild<QGraphicsView *>();
    ASSERT_NE(scene, nullptr);
    scene->viewport()->repaint();
    EXPECT_TRUE(settledOnScreen(*simple));
    expectShownOverAnother(*simple, u"home"_s);
    // The care card's drawing reaches its own bottom edge, border and all, on the screen.
    {
        const QRect card = SimpleRootView::onScreen(*careCard);
        const QImage screen = RootWindowPixels::capture();
        ASSERT_FALSE(screen.isNull());
        ASSERT_TRUE(screen.rect().contains(card.adjusted(0, 0, 0, 8))) << "the card and the gap below it are on the screen";
        const int x = card.center().x();
        const QColor backdrop = screen.pixelColor(x, card.bottom() + 8);
        const auto distance = [](const QColor &a, const QColor &b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        };
        int lastDrawn = -1;
        for (int y = card.center().y(); y <= card.bottom() + 4; ++y) {
            if (distance(screen.pixelColor(x, y), backdrop) > 6)
                lastDrawn = y;
        }
        EXPECT_GE(lastDrawn, card.bottom() - 1) << "the card is cut at " << lastDrawn << ", its bottom is " << card.bottom();
        ASSERT_GT(lastDrawn, card.top());
        EXPECT_GT(distance(screen.pixelColor(x, lastDrawn), screen.pixelColor(x, lastDrawn - 4)), 6)
            << "no border along the bottom";
    }

    const QList<HeroStatButton *> tiles = content->findChildren<HeroStatButton *>();
    ASSERT_EQ(tiles.size(), 4);
    bool sawMinutes = false;
    for (HeroStatButton *tile : tiles) {
        SCOPED_TRACE(tile->title().toStdString());
        ASSERT_TRUE(tile->isVisible());
        EXPECT_EQ(tile->shownValue().shown, tile->value());
        EXPECT_EQ(tile->shownTitle(), tile->title());
        sawMinutes = sawMinutes || tile->value().contains(u"min."_s);
    }
    EXPECT_TRUE(sawMinutes) << "the last clean-up reads in minutes";
    auto *care = content->findChild<CareButton *>();
    ASSERT_NE(care, nullptr);
    EXPECT_EQ(care->caption(), u"Run Quillo - Your AI Assistant"_s);
    EXPECT_EQ(care->shownCaptionLines().join(u' '), care->caption());
}

TEST_F(ScreensEndToEndTest, TheTierWindowOverTheSimpleWindowShowsFolderSizes)
{
    ASSERT_TRUE(QDir().mkpath(m_home.file(u"Shots/Album"_s)));
    ASSERT_TRUE(TreeFiles::writeFile(m_home.file(u"Shots/Album/big.bin"_s), QByteArray(12'000'000, 'a')));
    ASSERT_TRUE(TreeFiles::writeFile(m_home.file(u"Shots/notes.txt"_s), QByteArray(1500, 'n')));
    QWidget *simple = showSimpleWindow();
    ASSERT_NE(simple, nullptr);
    app().openTwoPaneWindow();
    QWidget *window = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (window = windowTitled(u"Velmora — Tier"_s)) != nullptr; }, kScreensWaitMs));
    auto *tier = window->findChild<TwoPaneWindowView *>();
    if (!tier)
        tier = qobject_cast<TwoPaneWindowView *>(window);
    ASSERT_NE(tier, nullptr);
    tier->model().jump(TwoPaneWindowModel::Side::Left, m_home.file(u"Shots"_s));
    TwoPanePaneView &pane = *tier->pane(TwoPaneWindowModel::Side::Left);
    FolderEntryListModel &rows = *pane.listModel();
    const QModelIndex album = rows.index(rows.rowOf(u"Album"_s), FolderEntryListModel::SizeColumn);
    ASSERT_TRUE(album.isValid());
    ASSERT_TRUE(QTest::qWaitFor([&] { return album.data().toString() == u"12 MB"_s; }, kScreensWaitMs))
        << album.data().toString().toStdString();
    tier->model().setSelected(true, u"Album"_s, TwoPaneWindowModel::Side::Left);
    EXPECT_EQ(pane.findChild<QLabel *>(u"selectionSummary"_s)->text(), u"1 selected · 12 MB"_s);
    // The size column gives its figures their whole width.
    auto *list = pane.findChild<QTreeView *>();
    ASSERT_NE(list, nullptr);
    const int needed = list->fontMetrics().horizontalAdvance(album.data().toString());
    EXPECT_GE(list->header()->sectionSize(FolderEntryListModel::SizeColumn), needed);
    expectShownOverAnother(*window, u"tier"_s);
}

TEST_F(ScreensEndToEndTest, ChartsOverTheSimpleWindow)
{
    // A day of hourly history as the writer keeps it, of a small drive whose free space sits
    // between whole gigabytes on the axis.
    const QDateTime newest = QDateTime::currentDateTimeUtc().addSecs(-1800);
    QByteArray lines;
    for (int i = 0; i < 24; ++i) {
        HistorySnapshot s;
        s.ts = QDateTime::fromSecsSinceEpoch(newest.addSecs(-3600LL * (23 - i)).toSecsSinceEpoch(), Qt::UTC);
        s.internalTotalGB = 494;
        s.internalFreeGB = 120 + i % 5;
        s.nvmeTotalGB = 4;
        s.nvmeFreeGB = 3;
        s.cumulativeSavedBytes = 250'000'000LL * i;
        lines += QByteArray::fromStdString(*s.toLine()) + '\n';
    }
    ASSERT_TRUE(QDir().mkpath(QFileInfo(HistoryStore::filePath()).path()));
    writeFile(HistoryStore::filePath(), lines);
    QWidget *simple = showSimpleWindow();
    ASSERT_NE(simple, nullptr);
    app().openChartsWindow();
    QWidget *window = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (window = windowTitled(u"Velmora — Charts"_s)) != nullptr; }, kScreensWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Both time charts mark their day of hours with dates that never read alike.
    const QList<StorageTimeChart *> charts = window->findChildren<StorageTimeChart *>();
    ASSERT_EQ(charts.size(), 2);
    for (const StorageTimeChart *chart : charts) {
        QStringList marks;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (marks = drawnDateMarks(*chart)).size() >= 2; }, kScreensWaitMs))
            << marks.join(u" | "_s).toStdString();
        EXPECT_EQ(QSet<QString>(marks.begin(), marks.end()).size(), marks.size()) << marks.join(u" | "_s).toStdString();
    }
    expectShownOverAnother(*window, u"charts"_s);
    // No label of the window is cut.
    for (const QLabel *label : window->findChildren<QLabel *>()) {
        if (!label->isVisible() || label->wordWrap() || label->text().contains(u'<'))
            continue;
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
            << label->text().toStdString();
    }
}

} // namespace
