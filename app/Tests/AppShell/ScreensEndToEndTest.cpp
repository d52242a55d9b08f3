// The Home tab, the Apps tab while it offloads, the Tier window and Charts as a screenshot of
// the X server shows them, with openbox: each opened at its default size wholly over another
// window, painted at its place in the root window's image (xwd -root), and its texts whole, not
// cut. Each image is saved under the build folder's screenshots/.
#include <functional>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsEffect>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTreeView>

#include "AppCatalogue/AppOffloader.h"
#include "AppShell/AppShellHarness.h"
#include "AppShell/GatePresses.h"
#include "AppsWindow/AppsWindowState.h"
#include "AppsWindow/Views/AppsTabContents.h"
#include "AppsWindow/Views/AppsWindowView.h"
#include "Assistant/HomeTexts.h"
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
#include "Support/DriveFixture.h"
#include "Support/FixtureApp.h"
#include "Support/HeldOffloadCopy.h"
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

// On a common desktop screen, taller than the simple window's default size with its frame, so
// the whole window is on the screen and has room to grow where its tab needs it.
[[maybe_unused]] const bool kDesktopScreen = [] {
    if (qEnvironmentVariableIsEmpty("VELMORA_TEST_SCREEN"))
        qputenv("VELMORA_TEST_SCREEN", "1920x1080x24");
    return true;
}();

std::string described(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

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

    // The simple window on its Home tab, shown by the X server; `justShown` sees it before the
    // server does.
    QWidget *showSimpleWindow(QWidget *keepBelow = nullptr, const std::function<void(QWidget &)> &justShown = {})
    {
        app().showSimpleWindow(SimpleTab::Home, false);
        QWidget *simple = nullptr;
        QString why;
        if (!QTest::qWaitFor([&] { return (simple = app().simpleWindow()) && simple->isVisible(); }, kScreensWaitMs))
            simple = nullptr;
        if (simple && justShown)
            justShown(*simple);
        if (!simple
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

    // The simple window's Home tab over a larger plain window of another kind, its care card
    // faded in and drawing without its effect; null, with a test failure, when it does not show.
    SimpleRootView *showHomeOverAnother()
    {
        if (!showWindowBeneath())
            return nullptr;
        QWidget *simple = showSimpleWindow(m_beneath.get());
        // The tab's content is laid out at its design width in a scene the window scales.
        auto *root = simple ? simple->findChild<SimpleRootView *>() : nullptr;
        QWidget *card = root ? root->content()->findChild<QWidget *>(u"CareCard"_s) : nullptr;
        if (!card || !QTest::qWaitFor([&] { return card->isVisible() && !card->graphicsEffect(); }, kScreensWaitMs)) {
            ADD_FAILURE() << "the Home tab's care card did not show";
            return nullptr;
        }
        return root;
    }

    // A plain window of another kind, frameless and past the screen's edges, so every part of
    // the screen the simple window could cover is over it; false, with a test failure, when it
    // does not show.
    bool showWindowBeneath()
    {
        m_beneath = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        m_beneath->setWindowTitle(u"Beneath"_s);
        m_beneath->setStyleSheet(u"background: #3a6b35;"_s);
        m_beneath->setGeometry(QGuiApplication::primaryScreen()->geometry().adjusted(-60, -60, 60, 60));
        m_beneath->show();
        if (!QTest::qWaitForWindowExposed(m_beneath.get())) {
            ADD_FAILURE() << "the window beneath did not show";
            return false;
        }
        return true;
    }

    // The care note's lines as the care card holds them.
    static QList<QLabel *> shownNoteLines(QWidget &content)
    {
        QList<QLabel *> shown;
        for (QLabel *line : content.findChildren<QLabel *>(u"CareNoteLine"_s)) {
            if (line->isVisibleTo(&content) && !line->text().isEmpty())
                shown << line;
        }
        return shown;
    }

    // Waits until two captures of the root window's image in a row show `window`'s place alike.
    static bool settledOnScreen(const QWidget &window)
    {
        return settledOnScreen([&window] { return window.frameGeometry(); });
    }

    // The same for the place on the screen `place` gives: a part with no clock in it settles
    // even while the window's relative times tick every second.
    static bool settledOnScreen(const std::function<QRect()> &place)
    {
        QImage last;
        return QTest::qWaitFor(
            [&] {
                const QImage now = RootWindowPixels::capture().copy(place());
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

    static int colourDistance(const QColor &a, const QColor &b)
    {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    }

    // How many pixels of two images of the same size differ by more than a rounding's worth.
    static int differingPixels(const QImage &a, const QImage &b)
    {
        int differing = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                if (colourDistance(a.pixelColor(x, y), b.pixelColor(x, y)) > 12)
                    ++differing;
            }
        }
        return differing;
    }

    // The card's drawing reaches its own bottom edge, border and all, in the root window's image.
    static void expectDrawnToItsBottom(const QWidget &cardWidget)
    {
        const QRect card = SimpleRootView::onScreen(cardWidget);
        const QImage screen = RootWindowPixels::capture();
        ASSERT_FALSE(screen.isNull());
        ASSERT_TRUE(screen.rect().contains(card.adjusted(0, 0, 0, 8))) << "the card and the gap below it are on the screen";
        const int x = card.center().x();
        const QColor backdrop = screen.pixelColor(x, card.bottom() + 8);
        int lastDrawn = -1;
        for (int y = card.center().y(); y <= card.bottom() + 4; ++y) {
            if (colourDistance(screen.pixelColor(x, y), backdrop) > 6)
                lastDrawn = y;
        }
        EXPECT_GE(lastDrawn, card.bottom() - 1) << "the card is cut at " << lastDrawn << ", its bottom is " << card.bottom();
        ASSERT_GT(lastDrawn, card.top());
        EXPECT_GT(colourDistance(screen.pixelColor(x, lastDrawn), screen.pixelColor(x, lastDrawn - 4)), 6)
            << "no border along the bottom";
    }

    // Waits until the root window's image shows `part`, a widget in the simple window's scene,
    // as the scene draws it now, with text or lines in it (not a blank stretch).
    static bool shownAsDrawnNow(QGraphicsView &scene, const QWidget &part, QString *why)
    {
        return shownAsDrawnNow(scene, [&part] { return SimpleRootView::onScreen(part); }, why);
    }

    // The same for the place on the screen `place` gives, inside the scene's view.
    static bool shownAsDrawnNow(QGraphicsView &scene, const std::function<QRect()> &place, QString *why)
    {
        return QTest::qWaitFor(
            [&] {
                const QRect area = place();
                const QImage screen = RootWindowPixels::capture(why);
                const QImage drawn = scene.viewport()->grab().toImage();
                const QPoint origin = scene.viewport()->mapToGlobal(QPoint(0, 0));
                if (screen.isNull() || drawn.isNull() || !screen.rect().contains(area)) {
                    *why = u"the part is not on the screen"_s;
                    return false;
                }
                int differing = 0;
                int inked = 0;
                const QColor paper = screen.pixelColor(area.topLeft());
                for (int y = area.top(); y <= area.bottom(); ++y) {
                    for (int x = area.left(); x <= area.right(); ++x) {
                        const QColor shown = screen.pixelColor(x, y);
                        if (colourDistance(shown, drawn.pixelColor(QPoint(x, y) - origin)) > 12)
                            ++differing;
                        if (colourDistance(shown, paper) > 60)
                            ++inked;
                    }
                }
                *why = u"%1 of %2 pixels differ from the scene's drawing, %3 inked"_s.arg(differing).arg(area.width() * area.height()).arg(inked);
                return differing == 0 && inked > area.height();
            },
            kScreensWaitMs);
    }

    std::unique_ptr<RunningWindowManager> m_windowManager;
    TrayHost m_tray;
    std::unique_ptr<QWidget> m_beneath;
    TempHome m_home;
    ScopedEnvironment m_env;
    std::unique_ptr<AppShellHarness> m_harness;
};

TEST_F(ScreensEndToEndTest, TheHomeTabOverAnotherWindowReadsWhole)
{
    SimpleRootView *root = showHomeOverAnother();
    ASSERT_NE(root, nullptr);
    QWidget *simple = root->window();
    QWidget *content = root->content();
    auto *careCard = content->findChild<QWidget *>(u"CareCard"_s);
    // Its last faded frame stays on the screen until the scene paints again.
    auto *scene = root->findChild<QGraphicsView *>();
    ASSERT_NE(scene, nullptr);
    scene->viewport()->repaint();
    EXPECT_TRUE(settledOnScreen(*simple));
    expectShownOverAnother(*simple, u"home"_s);
    expectDrawnToItsBottom(*careCard);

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

TEST_F(ScreensEndToEndTest, TheCareNoteOnScreenTellsTheLastCleanUpTheTileTellsAfterANewerOne)
{
    // The user's care run was the service's clean-up of a quarter of an hour ago.
    const QDateTime careRun = QDateTime::currentDateTime().addSecs(-15 * 60);
    UserDefaults &defaults = UserDefaults::shared();
    defaults.setValue(QString::fromUtf16(HomeTexts::CareRunRecord::kAtKey),
        double(QDateTime(careRun.date(), QTime(careRun.time().hour(), careRun.time().minute())).toSecsSinceEpoch()));
    defaults.setValue(QString::fromUtf16(HomeTexts::CareRunRecord::kFreedBytesKey), 2500000);
    SimpleRootView *root = showHomeOverAnother();
    ASSERT_NE(root, nullptr);
    QWidget *simple = root->window();
    QWidget *content = root->content();
    auto *scene = root->findChild<QGraphicsView *>();
    auto *careCard = content->findChild<QWidget *>(u"CareCard"_s);
    auto *tile = content->findChild<HeroStatButton *>(u"LastCleanupTile"_s);
    ASSERT_TRUE(scene && tile);
    const auto noteLines = [&] { return shownNoteLines(*content); };
    const auto agree = [&](const QString &rest) {
        const QList<QLabel *> lines = noteLines();
        return tile->value() != u"Never"_s && !lines.isEmpty()
            && lines.first()->text() == u"Your last clean-up was "_s + tile->value().toLower() + rest;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return agree(u" — it freed about 2.5 MB."_s); }, kScreensWaitMs))
        << tile->value().toStdString() << " / "
        << (noteLines().isEmpty() ? std::string("no note") : noteLines().first()->text().toStdString());
    const QString before = tile->value();

    // The service's own clean-up three minutes ago, recorded while the window is open.
    const QString drive = m_home.file(u"Volumes/NVMe"_s);
    QByteArray status = statusFile(drive, false, false);
    status.replace("\"rule_count\"",
        "\"last_run\": \"" + QDateTime::currentDateTime().addSecs(-3 * 60).toString(u"yyyy-MM-dd HH:mm"_s).toUtf8()
            + " (manual)\", \"rule_count\"");
    writeFile(m_home.file(u".velmora/state/status.json"_s), status);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tile->value() != before; }, kScreensWaitMs)) << tile->value().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return agree(u"."_s); }, kScreensWaitMs))
        << tile->value().toStdString() << " / "
        << (noteLines().isEmpty() ? std::string("no note") : noteLines().first()->text().toStdString());
    // One sentence on one line: the stop of "min." ends none.
    EXPECT_EQ(noteLines().size(), 1);
    EXPECT_TRUE(tile->value().contains(u"min."_s)) << tile->value().toStdString();

    // The screen shows the note and the tile as they read now, and the card whole.
    EXPECT_TRUE(settledOnScreen(*simple));
    QString why;
    EXPECT_TRUE(shownAsDrawnNow(*scene, *noteLines().first(), &why)) << why.toStdString();
    EXPECT_TRUE(shownAsDrawnNow(*scene, *tile, &why)) << why.toStdString();
    expectDrawnToItsBottom(*careCard);
    expectShownOverAnother(*simple, u"home-newer-clean-up"_s);
}

TEST_F(ScreensEndToEndTest, EveryHomeSectionIsInsideTheWindowAtItsDefaultSizeOnceTheCareNoteShows)
{
    SimpleRootView *root = showHomeOverAnother();
    ASSERT_NE(root, nullptr);
    QWidget *simple = root->window();
    QWidget *content = root->content();
    auto *scene = root->findChild<QGraphicsView *>();
    auto *home = content->findChild<QWidget *>(u"SimpleHomeView"_s);
    auto *careCard = content->findChild<QWidget *>(u"CareCard"_s);
    auto *suggestions = content->findChild<QWidget *>(u"Suggestions"_s);
    ASSERT_TRUE(scene && home && home->layout() && careCard && suggestions);
    EXPECT_EQ(simple->width(), 1000);
    // The note comes with the first status poll and makes the tab taller.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shownNoteLines(*content).isEmpty(); }, kScreensWaitMs)) << "no care note";
    const auto sections = [&] {
        std::vector<QWidget *> shown;
        for (int i = 0; i < home->layout()->count(); ++i) {
            QWidget *section = home->layout()->itemAt(i)->widget();
            if (section && section->isVisibleTo(home))
                shown.push_back(section);
        }
        return shown;
    };
    ASSERT_GE(sections().size(), 4u) << "header, ask bar, cards and suggestions";
    const auto inside = [&](QWidget *section) { return simple->geometry().contains(SimpleRootView::onScreen(*section)); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return inside(suggestions); }, kScreensWaitMs))
        << "the suggestions end at " << SimpleRootView::onScreen(*suggestions).bottom() << ", the window at "
        << simple->geometry().bottom();
    EXPECT_TRUE(settledOnScreen([&] { return SimpleRootView::onScreen(*suggestions); }));
    for (QWidget *section : sections()) {
        SCOPED_TRACE(section->objectName().toStdString() + " " + section->metaObject()->className());
        EXPECT_TRUE(inside(section)) << described(SimpleRootView::onScreen(*section)) << " in " << described(simple->geometry());
    }
    // Never past the screen's free area, frame and all.
    EXPECT_TRUE(simple->screen()->availableGeometry().contains(simple->frameGeometry()))
        << described(simple->frameGeometry()) << " on " << described(simple->screen()->availableGeometry());
    // The screen shows the chips down to their bottom edge as the scene draws them, and the
    // care card whole.
    QString why;
    EXPECT_TRUE(shownAsDrawnNow(*scene, *suggestions, &why)) << why.toStdString();
    expectDrawnToItsBottom(*careCard);
    expectShownOverAnother(*simple, u"home-default-size"_s);
}

TEST_F(ScreensEndToEndTest, TheCareCardFadingInIsDrawnWhereAndAsLargeAsItEndsUp)
{
    ASSERT_TRUE(showWindowBeneath());
    // The card's fade held near its end from the start, so the window is drawn whole while the
    // card is still coming in, as when the window grows or is uncovered then.
    QPointer<QPropertyAnimation> fade;
    QWidget *simple = showSimpleWindow(m_beneath.get(), [&](QWidget &shown) {
        auto *shownRoot = shown.findChild<SimpleRootView *>();
        auto *card = shownRoot ? shownRoot->content()->findChild<QWidget *>(u"CareCard"_s) : nullptr;
        fade = card ? card->findChild<QPropertyAnimation *>() : nullptr;
        if (fade) {
            fade->pause();
            fade->setCurrentTime(fade->duration() * 4 / 5);
        }
    });
    ASSERT_NE(simple, nullptr);
    ASSERT_TRUE(fade) << "the care card does not fade in";
    auto *root = simple->findChild<SimpleRootView *>();
    ASSERT_NE(root, nullptr);
    QGraphicsView *scene = root->graphicsView();
    QWidget *careCard = root->content()->findChild<QWidget *>(u"CareCard"_s);
    QWidget *cards = root->content()->findChild<QWidget *>(u"CardsRow"_s);
    ASSERT_TRUE(careCard && cards && careCard->graphicsEffect());
    EXPECT_GT(fade->currentValue().toDouble(), 0.98);
    EXPECT_LT(fade->currentValue().toDouble(), 1.0);
    // The card's title and the line under it: no status poll changes them.
    const auto titleBand = [&] {
        const QRect card = SimpleRootView::onScreen(*careCard);
        return QRect(card.topLeft(), QSize(card.width(), int(70 * root->scale())));
    };
    scene->viewport()->repaint();
    EXPECT_TRUE(settledOnScreen(titleBand));
    const QImage fading = RootWindowPixels::capture().copy(titleBand());
    fade->resume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !careCard->graphicsEffect(); }, kScreensWaitMs)) << "the card stays faded";
    EXPECT_TRUE(settledOnScreen(titleBand));
    const QImage shown = RootWindowPixels::capture().copy(titleBand());
    ASSERT_FALSE(fading.isNull() || shown.isNull());
    ASSERT_EQ(fading.size(), shown.size());
    EXPECT_EQ(differingPixels(fading, shown), 0) << "of " << shown.width() * shown.height()
                            << " pixels of the card's title band, fading in and in full";
    // Nothing drawn while it faded is left below the cards, down to the window's bottom.
    const auto belowCards = [&] {
        const QRect inWindow = SimpleRootView::onScreen(*scene->viewport()) & simple->geometry();
        return QRect(QPoint(inWindow.left(), SimpleRootView::onScreen(*cards).bottom() + 1), inWindow.bottomRight());
    };
    QString why;
    EXPECT_TRUE(shownAsDrawnNow(*scene, belowCards, &why)) << why.toStdString();
    expectDrawnToItsBottom(*careCard);
    expectShownOverAnother(*simple, u"home-card-faded-in"_s);
}

TEST_F(ScreensEndToEndTest, TheOffloadOverlayInTheAppsTabIsDrawnWhereItIs)
{
    // The offloader keeps 200 MB free beyond what it archives.
    DriveFixture drive { DriveFixture::Options { .sizeMiB = 400 } };
    VELMORA_REQUIRE_DRIVE(drive);
    FixtureApp::Options options;
    options.name = u"Atlas"_s;
    options.identifier = u"com.example.atlas"_s;
    FixtureApp atlas(m_home.file(u"Applications"_s), options);
    ASSERT_TRUE(atlas.isValid());
    ASSERT_TRUE(showWindowBeneath());
    QWidget *simple = showSimpleWindow(m_beneath.get());
    ASSERT_NE(simple, nullptr);
    auto *root = simple->findChild<SimpleRootView *>();
    ASSERT_NE(root, nullptr);
    app().showSimpleWindow(SimpleTab::Apps, false);
    AppsWindowView *view = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        view = qobject_cast<AppsWindowView *>(root->content()->tabView());
        return view && view->isVisible() && !view->state().isLoading() && !view->state().apps().empty();
    }, kScreensWaitMs)) << "the Apps tab lists no app";
    const AppEntry entry = view->state().apps().front();

    // The offload held at its first copy, so the overlay stays up, faded in.
    HeldOffloadCopy held;
    AppOffloader &offloader = AppOffloader::shared();
    bool done = false;
    offloader.offload(entry, drive.path(), [&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.reached() || offloader.lastError(); }, kScreensWaitMs));
    ASSERT_FALSE(offloader.lastError()) << offloader.lastError()->toStdString();
    OffloadProgressOverlay *overlay = view->offloadProgressOverlay();
    auto *card = overlay->findChild<QWidget *>(u"offloadCard"_s);
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return overlay->isVisible() && overlay->sentence()->text().startsWith(u"Copying"_s)
            && !overlay->findChild<QPropertyAnimation *>();
    }, kScreensWaitMs)) << overlay->sentence()->text().toStdString();
    // Opaque, the overlay shows as it would drawn without its effect: below its spinner, which
    // turns, down to the window's bottom.
    QGraphicsView *scene = root->graphicsView();
    QWidget *spinner = card->layout()->itemAt(0)->widget();
    ASSERT_NE(spinner, nullptr);
    const auto belowSpinner = [&] {
        const QRect inWindow = SimpleRootView::onScreen(*scene->viewport()) & simple->geometry();
        return QRect(QPoint(inWindow.left(), SimpleRootView::onScreen(*spinner).bottom() + 1), inWindow.bottomRight());
    };
    scene->viewport()->repaint();
    EXPECT_TRUE(settledOnScreen(belowSpinner));
    const QImage withEffect = RootWindowPixels::capture().copy(belowSpinner());
    overlay->graphicsEffect()->setEnabled(false);
    scene->viewport()->repaint();
    EXPECT_TRUE(settledOnScreen(belowSpinner));
    const QImage without = RootWindowPixels::capture().copy(belowSpinner());
    overlay->graphicsEffect()->setEnabled(true);
    ASSERT_FALSE(withEffect.isNull() || without.isNull());
    ASSERT_EQ(withEffect.size(), without.size());
    EXPECT_EQ(differingPixels(withEffect, without), 0)
        << "of " << without.width() * without.height() << " pixels below the spinner, with the effect and without";
    expectShownOverAnother(*simple, u"apps-offloading"_s);
    held.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kScreensWaitMs));
    EXPECT_FALSE(offloader.lastError()) << offloader.lastError().value_or(QString()).toStdString();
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
