// The curtain's rules on table screens and a hand-moved clock: the dwell, the delays, holding,
// the preview, the stored edge, the gate, self-repair and the debug log.
#include <algorithm>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "Junk/JunkItem.h"
#include "JunkCurtain/JunkCurtain.h"
#include "Platform/SystemLog.h"
#include "Platform/UserDefaults.h"
#include "Support/CurtainTable.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

using CurtainSide = CurtainGeometry::Side;

const CurtainScreen kPanelLaptop { QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875), 0 };
const CurtainScreen kPanelMonitor { QRectF(1440, -180, 1920, 1080), QRectF(1440, -180, 1920, 1080), 0 };
const QPointF kPanelRightEdge(1439, 450);
const QPointF kPanelAway(700, 450);
const QPointF kPanelOnStrip(1300, 450);

class JunkCurtainPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_display.screenList = { kPanelLaptop };
        m_display.pointerAt = kPanelAway;
    }

    // Settings are stored before the curtain reads them; it follows later writes itself.
    JunkCurtain &make()
    {
        JunkCurtain::Services services;
        services.display = &m_display;
        services.clock = &m_clock;
        services.gate = [this] {
            return m_gate;
        };
        services.makePanel = [this] {
            return std::make_unique<RecordingCurtainPanel>(m_clock, m_record);
        };
        services.copy = [this](const JunkItem &item) {
            m_copied.append(item.id);
        };
        services.openWindow = [this] {
            ++m_windowOpens;
        };
        services.openLightbox = [this](const QUuid &id) {
            m_lightboxes.append(id);
        };
        services.requestNewNote = [this] {
            ++m_newNotes;
        };
        services.setFocus = [this](const std::optional<QUuid> &id) {
            m_focus = id;
        };
        services.logPath = logPath();
        m_curtain = std::make_unique<JunkCurtain>(services);
        return *m_curtain;
    }

    QString logPath() const
    {
        return m_home.file(u".velmora/state/junk-curtain-debug.log"_s);
    }
    QStringList logLines() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    int logged(const QString &message) const
    {
        const QStringList lines = logLines();
        return int(std::count_if(lines.cbegin(), lines.cend(), [&](const QString &line) {
            return line.section(u"  "_s, 1).startsWith(message + u" — "_s);
        }));
    }
    // Ticks until the strip is shown and settled, pointer at the right edge.
    void openAtRightEdge()
    {
        m_display.pointerAt = kPanelRightEdge;
        m_clock.advance(JunkCurtain::kPollMs + 100);
        ASSERT_TRUE(m_curtain->isShown());
        m_clock.advance(JunkCurtain::kPresentingMs + JunkCurtain::kPollMs);
        ASSERT_FALSE(m_curtain->isPresenting());
    }
    bool panelShown() const
    {
        return m_curtain->panel() && m_curtain->panel()->isVisible();
    }

    TempHome m_home;
    ManualCurtainClock m_clock;
    TableCurtainDisplay m_display;
    bool m_gate = true;
    std::shared_ptr<RecordingCurtainPanel::Record> m_record = std::make_shared<RecordingCurtainPanel::Record>();
    QList<QUuid> m_copied;
    QList<QUuid> m_lightboxes;
    std::optional<QUuid> m_focus;
    int m_windowOpens = 0;
    int m_newNotes = 0;
    std::unique_ptr<JunkCurtain> m_curtain;
};

TEST_F(JunkCurtainPanelTest, RestingAtTheEdgeOpensTheStripAtItsFrameAndLeavingClosesIt)
{
    JunkCurtain &curtain = make();
    curtain.armEdgeTrigger();
    EXPECT_TRUE(curtain.isArmed());
    openAtRightEdge();
    EXPECT_TRUE(panelShown());
    EXPECT_EQ(curtain.panel()->frame(), QRectF(1160, 0, 280, 900));
    EXPECT_EQ(m_record->side, CurtainSide::Right);
    EXPECT_EQ(m_record->topInset, 25);

    // Onto the strip and resting there keeps it.
    m_display.pointerAt = kPanelOnStrip;
    m_clock.advance(2000);
    EXPECT_TRUE(curtain.isShown());
    // Away: hidden after the close delay, ordered out once the slide ends.
    m_display.pointerAt = kPanelAway;
    m_clock.advance(JunkCurtain::kPollMs + 100);
    EXPECT_FALSE(curtain.isShown());
    m_clock.advance(JunkCurtain::kSlideOutMs);
    EXPECT_FALSE(panelShown());
    EXPECT_EQ(curtain.panel()->frame(), QRectF(1440, 0, 280, 900));
    EXPECT_EQ(logged(u"hide"_s), 1);
}

TEST_F(JunkCurtainPanelTest, TheDwellMustOutlastTheOpenDelay)
{
    struct Case {
        const char *name;
        QVariant delay;
        int atEdgeMs;
        bool opens;
    };
    const Case cases[] = {
        { "one tick, then away before the delay", 500, JunkCurtain::kPollMs + 10, false },
        { "away between ticks, before the delay ran", 100, JunkCurtain::kPollMs + 50, false },
        { "resting past the delay", 500, JunkCurtain::kPollMs + 500, true },
        { "a delay of 0 opens on the tick", 0, JunkCurtain::kPollMs, true },
        { "a negative delay counts as 0", -300, JunkCurtain::kPollMs, true },
        { "a delay of another type is the default 100", u"fast"_s, JunkCurtain::kPollMs + 50, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults::shared().setValue(u"JunkCurtainOpenDelayMs"_s, c.delay);
        JunkCurtain &curtain = make();
        curtain.armEdgeTrigger();
        m_display.pointerAt = kPanelRightEdge;
        m_clock.advance(c.atEdgeMs);
        m_display.pointerAt = kPanelAway;
        // Whatever was pending runs or is cancelled by the next ticks.
        const bool shownNow = curtain.isShown();
        m_clock.advance(1000);
        EXPECT_EQ(shownNow || m_record->orderedFront > 0, c.opens);
        m_curtain.reset();
        m_record = std::make_shared<RecordingCurtainPanel::Record>();
    }
}

TEST_F(JunkCurtainPanelTest, TwoScreensOpenOnTheOneWhoseEdgeIsTouched)
{
    m_display.screenList = { kPanelLaptop, kPanelMonitor };
    JunkCurtain &curtain = make();
    curtain.armEdgeTrigger();
    m_display.pointerAt = QPointF(3359, 300);
    m_clock.advance(JunkCurtain::kPollMs + 100);
    ASSERT_TRUE(curtain.isShown());
    EXPECT_EQ(curtain.panel()->frame(), QRectF(3360 - 280, -180, 280, 1080));
    EXPECT_EQ(m_record->topInset, 0);
}

TEST_F(JunkCurtainPanelTest, AScrapInTheLightboxHoldsTheStripUntilTheLightboxCloses)
{
    JunkCurtain &curtain = make();
    curtain.armEdgeTrigger();
    openAtRightEdge();
    JunkItem item;
    item.id = QUuid::createUuid();
    curtain.previewScrap(item);
    EXPECT_TRUE(curtain.heldOpen());
    EXPECT_EQ(m_focus, item.id);
    EXPECT_EQ(m_lightboxes, QList<QUuid> { item.id });
    m_display.pointerAt = kPanelAway;
    m_clock.advance(3000);
    EXPECT_TRUE(curtain.isShown()) << "held";

    // The lightbox's owner releases it: closed after the close delay.
    curtain.setHeldOpen(false);
    curtain.scheduleHide();
    EXPECT_TRUE(curtain.hidePending());
    m_clock.advance(100);
    EXPECT_FALSE(curtain.isShown());

    // Released with the pointer on the strip: it stays.
    openAtRightEdge();
    curtain.previewScrap(item);
    m_display.pointerAt = kPanelOnStrip;
    curtain.setHeldOpen(false);
    curtain.scheduleHide();
    m_clock.advance(1000);
    EXPECT_TRUE(curtain.isShown());
}

TEST_F(JunkCurtainPanelTest, ACopyClosesTheStripSoonEvenUnderThePointer)
{
    JunkCurtain &curtain = make();
    curtain.armEdgeTrigger();
    openAtRightEdge();
    m_display.pointerAt = kPanelOnStrip;
    JunkItem item;
    item.id = QUuid::createUuid();
    curtain.copyScrap(item);
    EXPECT_EQ(m_copied, QList<QUuid> { item.id });
    m_clock.advance(JunkCurtain::kHideAfterCopyMs - 10);
    EXPECT_TRUE(curtain.isShown());
    m_clock.advance(10);
    EXPECT_FALSE(curtain.isShown());
}

TEST_F(JunkCurtainPanelTest, NewNoteAndTheJunkYardOpenTheWindowAndClose)
{
    JunkCurtain &curtain = make();
    curtain.armEdgeTrigger();
    openAtRightEdge();
    curtain.newNote();
    EXPECT_EQ(m_newNotes, 1);
    EXPECT_EQ(m_windowOpens, 1);
    EXPECT_FALSE(curtain.isShown());
    openAtRightEdge();
    curtain.openJunkYard();
    EXPECT_EQ(m_newNotes, 1);
    EXPECT_EQ(m_windowOpens, 2);
    EXPECT_FALSE(curtain.isShown());
}

TEST_F(JunkCurtainPanelTest, TheStoredEdgeIsTopOrElseRightAndTheToggleSwapsIt)
{
    struct Case {
        const char *name;
        QVariant stored;
        CurtainSide side;
        QString afterToggle;
    };
    const Case cases[] = {
        { "unset", {}, CurtainSide::Right, u"top"_s },
        { "left", u"left"_s, CurtainSide::Right, u"top"_s },
        { "Top", u"Top"_s, CurtainSide::Right, u"top"_s },
        { "not text", 1, CurtainSide::Right, u"top"_s },
        { "top", u"top"_s, CurtainSide::Top, u"right"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored.isValid())
            UserDefaults::shared().setValue(u"JunkCurtainEdge"_s, c.stored);
        else
            UserDefaults::shared().remove(u"JunkCurtainEdge"_s);
        JunkCurtain &curtain = make();
        EXPECT_EQ(curtain.currentEdge() == JunkCurtain::Edge::Top, c.side == CurtainSide::Top);
        curtain.togglePosition();
        EXPECT_EQ(UserDefaults::shared().value(u"JunkCurtainEdge"_s), QVariant(c.afterToggle));
        // Rebuilt on the new edge with a preview on the pointer's screen.
        EXPECT_TRUE(curtain.isArmed());
        EXPECT_TRUE(curtain.isPreviewing());
        m_clock.advance(1);
        EXPECT_EQ(m_record->side, c.afterToggle == u"top"_s ? CurtainSide::Top : CurtainSide::Right);
        const QRectF shown = c.afterToggle == u"top"_s ? QRectF(0, 875 - 208, 1440, 208) : QRectF(1160, 0, 280, 900);
        EXPECT_EQ(curtain.panel()->frame(), shown);
        m_clock.advance(JunkCurtain::kPreviewMs);
        EXPECT_FALSE(curtain.isShown());
        m_curtain.reset();
    }
}

TEST_F(JunkCurtainPanelTest, AWrittenEdgeCountsAtOnce)
{
    JunkCurtain &curtain = make();
    EXPECT_EQ(curtain.currentEdge(), JunkCurtain::Edge::Right);
    UserDefaults::shared().setValue(u"JunkCurtainEdge"_s, u"top"_s);
    EXPECT_EQ(curtain.currentEdge(), JunkCurtain::Edge::Top);
}

TEST_F(JunkCurtainPanelTest, WithTheTriggerOffNothingPollsButThePreviewStillShows)
{
    UserDefaults::shared().setValue(u"JunkCurtainEnabled"_s, false);
    JunkCurtain &curtain = make();
    curtain.armEdgeTrigger();
    EXPECT_FALSE(curtain.isArmed());
    EXPECT_EQ(m_clock.repeatingCount(), 0);
    EXPECT_EQ(logged(u"armEdgeTrigger SKIPPED — edgeTriggerEnabled=false (JunkCurtainEnabled off)"_s), 1);
    m_display.pointerAt = kPanelRightEdge;
    m_clock.advance(2000);
    EXPECT_FALSE(curtain.isShown());

    curtain.preview();
    m_clock.advance(1);
    EXPECT_TRUE(panelShown());
    // The preview hides even with the pointer on the strip.
    m_display.pointerAt = kPanelOnStrip;
    m_clock.advance(JunkCurtain::kPreviewMs - 2);
    EXPECT_TRUE(curtain.isShown());
    m_clock.advance(1);
    EXPECT_FALSE(curtain.isShown());
}

TEST_F(JunkCurtainPanelTest, AClosedGateStopsTicksPreviewAndToggle)
{
    JunkCurtain &curtain = make();
    curtain.armEdgeTrigger();
    m_gate = false;
    m_display.pointerAt = kPanelRightEdge;
    m_clock.advance(2000);
    EXPECT_FALSE(curtain.isShown());
    EXPECT_FALSE(curtain.showPending());
    EXPECT_GT(curtain.edgeTickCount(), 0) << "the poll itself runs until the controller disarms it";
    curtain.preview();
    EXPECT_FALSE(curtain.isPreviewing());
    curtain.togglePosition();
    EXPECT_FALSE(UserDefaults::shared().contains(u"JunkCurtainEdge"_s));
    EXPECT_EQ(m_record->orderedFront, 0);
}

TEST_F(JunkCurtainPanelTest, TicksCountAcrossReArmsAndOnlyARunningPollLogsItsStop)
{
    JunkCurtain &curtain = make();
    curtain.armEdgeTrigger();
    EXPECT_EQ(logged(u"disarmEdgeTrigger — poll STOPPED"_s), 0) << "nothing ran before";
    m_clock.advance(JunkCurtain::kPollMs * 3);
    EXPECT_EQ(curtain.edgeTickCount(), 3);
    curtain.armEdgeTrigger();
    EXPECT_EQ(logged(u"disarmEdgeTrigger — poll STOPPED"_s), 1);
    EXPECT_EQ(m_clock.repeatingCount(), 1);
    m_clock.advance(JunkCurtain::kPollMs * 2);
    EXPECT_EQ(curtain.edgeTickCount(), 5);
    curtain.disarmEdgeTrigger();
    curtain.disarmEdgeTrigger();
    EXPECT_EQ(logged(u"disarmEdgeTrigger — poll STOPPED"_s), 2);
    EXPECT_EQ(m_clock.repeatingCount(), 0);
    m_clock.advance(JunkCurtain::kPollMs * 2);
    EXPECT_EQ(curtain.edgeTickCount(), 5);
    EXPECT_EQ(logged(u"armEdgeTrigger OK — poll running (edge=right, JunkGate=true)"_s), 2);

    // The heartbeat: every 250th tick.
    curtain.armEdgeTrigger();
    m_clock.advance(JunkCurtain::kPollMs * 244);
    EXPECT_EQ(logged(u"edge-poll heartbeat"_s), 0);
    m_clock.advance(JunkCurtain::kPollMs);
    EXPECT_EQ(logged(u"edge-poll heartbeat"_s), 1);
}

TEST_F(JunkCurtainPanelTest, APanelThatLeftEveryScreenIsResetOnTheNextTick)
{
    JunkCurtain &curtain = make();
    curtain.armEdgeTrigger();
    openAtRightEdge();
    curtain.setHeldOpen(true);
    // The screens change under it: the panel is nowhere on the new one.
    m_display.screenList = { { QRectF(0, 0, 1024, 768), QRectF(0, 0, 1024, 768), 0 } };
    m_display.pointerAt = QPointF(500, 300);
    m_clock.advance(JunkCurtain::kPollMs);
    EXPECT_EQ(logged(u"SELF-HEAL: latched isShown but curtain not on screen — resetting"_s), 1);
    EXPECT_FALSE(curtain.isShown());
    EXPECT_FALSE(curtain.heldOpen());
    // And it opens again at the new screen's edge.
    m_display.pointerAt = QPointF(1023, 300);
    m_clock.advance(JunkCurtain::kPollMs + 100);
    EXPECT_TRUE(curtain.isShown());
    EXPECT_EQ(curtain.panel()->frame(), QRectF(1024 - 280, 0, 280, 768));
}

TEST_F(JunkCurtainPanelTest, TheLogLineCarriesTheFlagsAndTheSystemLogACopy)
{
    SystemLog::Capture system;
    JunkCurtain &curtain = make();
    curtain.armEdgeTrigger();
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 1);
    const QRegularExpression format(u"^\\d\\d:\\d\\d:\\d\\d  armEdgeTrigger OK — poll running \\(edge=right, "
                                    "JunkGate=true\\) — isShown=0 heldOpen=0 previewing=0 presenting=0 "
                                    "showPending=0 panelVisible=0 onScreen=0 armed=1$"_s);
    EXPECT_TRUE(format.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(system.contains(u"[JunkCurtain] "_s + lines[0]));
    // 0600, in its folder.
    struct stat info {
    };
    ASSERT_EQ(::stat(QFile::encodeName(logPath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);
}

TEST_F(JunkCurtainPanelTest, TheLogStartsAfreshPastItsLimitAndIgnoresWhatItCannotWrite)
{
    QDir().mkpath(QFileInfo(logPath()).path());
    {
        QFile big(logPath());
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        big.write(QByteArray(600 * 1024, 'x'));
    }
    JunkCurtain &curtain = make();
    curtain.armEdgeTrigger();
    EXPECT_EQ(logLines().size(), 1);
    curtain.disarmEdgeTrigger();
    EXPECT_EQ(logLines().size(), 2) << "appended below the limit";

    // A link in its place is not followed; a folder there is left alone.
    const QString target = m_home.file(u"elsewhere.txt"_s);
    QFile::remove(logPath());
    ASSERT_TRUE(QFile::link(target, logPath()));
    curtain.armEdgeTrigger();
    EXPECT_FALSE(QFileInfo::exists(target));
    QFile::remove(logPath());
    ASSERT_TRUE(QDir().mkpath(logPath()));
    curtain.armEdgeTrigger();
    EXPECT_TRUE(QFileInfo(logPath()).isDir());
}

TEST_F(JunkCurtainPanelTest, WithoutAPointerToPollArmingSaysSoOnceAndNothingPolls)
{
    m_display.pollable = false;
    SystemLog::Capture system;
    JunkCurtain &curtain = make();
    curtain.armEdgeTrigger();
    curtain.armEdgeTrigger();
    EXPECT_FALSE(curtain.isArmed());
    EXPECT_EQ(m_clock.repeatingCount(), 0);
    // No line says a poll runs that doesn't.
    EXPECT_EQ(logged(u"armEdgeTrigger OK — poll running (edge=right, JunkGate=true)"_s), 0);
    EXPECT_EQ(logged(u"armEdgeTrigger SKIPPED — no poll: the pointer can't be read outside our windows here"_s), 2);
    EXPECT_EQ(system.lines().count(u"[JunkCurtain] the edge curtain is not available on this system"_s), 1);
}

TEST_F(JunkCurtainPanelTest, NoScreenShowsNothingButThePreviewStillEnds)
{
    m_display.screenList.clear();
    JunkCurtain &curtain = make();
    curtain.armEdgeTrigger();
    m_clock.advance(1000);
    curtain.preview();
    EXPECT_TRUE(curtain.isPreviewing());
    m_clock.advance(JunkCurtain::kPreviewMs);
    EXPECT_FALSE(curtain.isPreviewing());
    EXPECT_EQ(m_record->orderedFront, 0);
}

} // namespace
