// The activity window on a real display against the real manager and the scripted daemon: the
// header by mode, the summary's title, subtitle and light, the placeholders and trailing texts,
// the zoom by Ctrl + wheel and its reset by a double click, the log, and screenshots.
#include <algorithm>
#include <cmath>
#include <tuple>

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <QDateTimeAxis>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLineSeries>

#include "Charts/Views/ChartInteractionLayer.h"
#include "Foundation/RuzodaRecords.h"
#include "RuzodaFixture.h"
#include "RuzodaViews/Views/ActivityItemsChart.h"
#include "RuzodaViews/Views/ActivityLogList.h"
#include "RuzodaViews/Views/ActivityLogModel.h"
#include "RuzodaViews/Views/ActivityTimeChart.h"
#include "RuzodaViews/Views/RuzodaActivityView.h"
#include "RuzodaViews/Views/TrafficLight.h"
#include "Support/HiddenWindowsReleased.h"
#include "Support/QtPrinters.h"
#include "Support/RealPeer.h"
#include "Support/RootWindowPixels.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;
using State = RuzodaActivityState;
using LampState = TrafficLight::LightState;

namespace
{

// Upper limit for a wait, not a delay. The polling waits return as soon as their condition holds,
// so the 30 seconds are used up only by a condition that never comes true.
constexpr int kRuzodaActivityViewWaitMs = 30000;
// The remembered devices, in the order the picker is expected to list them after "All devices": P1
// at index 1, P2 at index 2. Whether one is connected comes from the status reply, not from here.
const QByteArray kTwoDevices = R"([{"peer":"P1","name":"Laptop","addedAt":800000000,"readWrite":false},
    {"peer":"P2","name":"Studio","addedAt":800000001,"readWrite":false}])";

// Builds one device entry of a status reply. It starts as connected, and the given fields are
// written last, so a case can add to the defaults or override them.
json status(const char *peer, const char *name, json fields = json::object())
{
    json s = { { "peer", peer }, { "name", name }, { "connected", true } };
    // Assigning by key replaces an existing value: { "connected", false } turns the default entry
    // into an offline device.
    for (auto &[key, value] : fields.items())
        s[key] = value;
    return s;
}

// Fixture for the window tests. A test first calls managerWith(), then show(), and then reads
// widgets by object name through part(), text() and shown(). Those three go through m_view, so
// they need a show() before them.
class ActivityViewTest : public RuzodaTest
{
protected:
    ActivityViewTest()
    {
        // Dates in the texts as a user in the United States reads them.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The directory is made before the loop copies the symbols into it. The names include
        // those the tests expect in the "symbol" property and in the log's SymbolRole.
        QDir().mkpath(m_bundle.resources() + u"/symbols"_s);
        for (const char *symbol : { "dot.radiowaves.left.and.right", "arrow.left.arrow.right", "pause.circle",
                 "arrow.down.circle.fill", "arrow.up.circle.fill", "link.circle.fill", "link.badge.plus", "pause.circle.fill",
                 "play.circle.fill" })
            m_bundle.copyResource(u"symbols/"_s + QLatin1StringView(symbol) + u".svg"_s,
                u"symbols/"_s + QLatin1StringView(symbol) + u".svg"_s);
    }

    ~ActivityViewTest() override
    {
        // The default locale belongs to the whole process, so it is put back for whatever test
        // runs next.
        QLocale::setDefault(QLocale::system());
    }

    // Turns an offset from the test clock into the number that event dates and history times are
    // written in: ref(-10) is ten seconds before m_now. The clock moves with step(), so the same
    // offset means another moment after a live series.
    double ref(double secondsFromNow = 0) const
    {
        return Ruzoda::referenceSeconds(m_now) + secondsFromNow;
    }

    // One log entry in the form of the activity file. Its id is a fresh UUID, so entries with the
    // same text and date still differ. An empty peer stands for an event that names a device
    // without giving its id.
    static json event(double date, const char *kind, const char *peer, const char *name, const char *text,
        const char *category = "", int fileCount = 0)
    {
        return { { "id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString() }, { "date", date },
            { "kind", kind }, { "peer", peer }, { "name", name }, { "text", text }, { "category", category },
            { "fileCount", fileCount } };
    }

    // The manager after one status reply of these devices (and the bridge's own pause).
    RuzodaManager &managerWith(const json &statuses, bool userPaused = false, const json &events = json::array(),
        const json &hist = json::object())
    {
        // An earlier manager of the test may still have a write of its log queued, which would
        // land over the files set here: let it land first.
        if (m_manager)
            await(m_manager->saveActivityIfDirty());
        // A view shown for that manager goes before it does: its redraw timer reads the manager.
        m_view = nullptr;
        // Deletes the view too, as it is a child of this window. On the first call there is no
        // window yet and this does nothing.
        m_window.reset();
        // Both files have to be in place before makeManager(), so that the new manager starts from
        // this test's devices, events and history and not from those of the last one.
        writeState(u"ruzoda-devices.json"_s, kTwoDevices);
        // The history maps "all" or a device id to an array of points, where "t" is the time on
        // the scale of ref() and "i" and "o" are the rates in and out.
        writeState(u"ruzoda-activity.json"_s, QByteArray::fromStdString(json { { "events", events }, { "hist", hist } }.dump()));
        // A single scripted entry is enough for tests that refresh again: the test that chooses
        // today refreshes three more times and still expects the rates given here.
        scriptReplies({ { "status",
            json::array({ { { "reply", reply({ { "devices", statuses }, { "paused", userPaused } }) } } }) } });
        RuzodaManager &manager = makeManager();
        // Awaited, so that the devices' state is known before a view is built. This refresh also
        // leaves the first history sample, which the test that chooses today counts.
        await(manager.refreshStatus());
        return manager;
    }

    // Builds the window around a view of this manager and returns once it is on the screen and its
    // texts are up to date. The default tick of one hour lies far beyond the 30 second waits, so
    // the ticker stays out of tests that don't ask for it.
    RuzodaActivityView &show(RuzodaManager &manager, int tickMs = 3600000)
    {
        State::Options options;
        // Reads m_now at the time of the call, so step() moves the view's clock as well. The
        // fixture has to outlive the view because of the captured pointer.
        options.clock = [this] { return m_now; };
        // With UTC, the clock texts and the borders of a day are the same on a machine in another
        // time zone.
        options.timeZone = QTimeZone::utc();
        // Unless a test asks for the ticker, ticks are the test's: onTick() on the stepped clock.
        options.tickMs = tickMs;
        // Assigning here destroys the window of an earlier show() together with its view; m_view
        // is given its new value below before anything reads it.
        m_window = std::make_unique<QWidget>();
        m_window->setWindowTitle(u"Velmora — Ruzoda Activity"_s);
        m_window->resize(860, 680);
        auto *column = new QVBoxLayout(m_window.get());
        // Without margins the view fills the whole window, so a screenshot of the window is a
        // picture of the view and nothing else.
        column->setContentsMargins(0, 0, 0, 0);
        m_view = new RuzodaActivityView(manager, options, m_window.get());
        column->addWidget(m_view);
        m_window->show();
        // The mouse events, global positions and screen pictures of the tests need a window that
        // is really mapped, so show() alone is not enough.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get(), kRuzodaActivityViewWaitMs));
        // Brings the texts up to date now and not at the next turn of the redraw timer. Tests that
        // change the state afterwards call it again before they read a label.
        m_view->redrawNow();
        return *m_view;
    }

    // Finds a widget of the view by type and object name. Callers that go on to use the pointer
    // repeatedly check it with ASSERT_TRUE first.
    template <typename T = QLabel> T *part(const QString &name) const
    {
        return WidgetChecks::child<T>(*m_view, name);
    }

    // The text of a named label; a label that is not found reads as an empty string instead of
    // being dereferenced.
    QString text(const QString &name) const
    {
        QLabel *label = part(name);
        return label ? label->text() : QString();
    }

    // Tells whether the widget is hidden by itself or by a parent below the view. A part that is
    // merely scrolled out of sight still counts as shown, and one that doesn't exist counts as not
    // shown.
    bool shown(const QString &name) const
    {
        QWidget *w = m_view->findChild<QWidget *>(name);
        return w && w->isVisibleTo(m_view);
    }

    // A live series under "all", one sample a second after those already taken, the clock
    // stepping along.
    void liveSeries(const QList<std::pair<double, double>> &rates)
    {
        // The clock steps before the sample is added, so the first one lies a second after the
        // moment of show() and no two samples of the series share a time.
        for (const auto &[in, out] : rates) {
            step(1);
            m_view->state().appendLiveSample(State::kAll, m_now, in, out);
        }
        // One redraw after the whole series is enough, since nothing reads the widgets in between.
        m_view->redrawNow();
    }

    void shot(const QString &name)
    {
        // Runs the event loop for a moment, so that pending paints reach the screen before it is
        // read.
        QTest::qWait(100);
        WidgetChecks::saveScreenImage(name, QRect(m_window->mapToGlobal(QPoint(0, 0)), m_window->size()));
    }

    // Sends a wheel turn with Ctrl held to the widget. Qt counts 120 units of angle to a notch, so
    // five notches arrive as a single event of 600 and not as five events.
    static void ctrlWheel(QWidget &target, QPoint at, int notches)
    {
        QWheelEvent wheel(QPointF(at), QPointF(target.mapToGlobal(at)), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
            Qt::ControlModifier, Qt::NoScrollPhase, false);
        // sendEvent() delivers directly and returns after the widget has handled the event, which
        // is why the event may live on the stack.
        QApplication::sendEvent(&target, &wheel);
    }

    // Owns the window and, through it, the view. As a member of the derived class it is destroyed
    // before the members of the base fixture, among them the clock the view reads.
    std::unique_ptr<QWidget> m_window;
    // Borrowed from m_window: valid from show() until that window is reset or replaced.
    RuzodaActivityView *m_view = nullptr;
};

} // namespace

// Goes from live to history and back in one view, and checks at each stop which parts of the
// header are shown. The order of the cases matters, as the last one needs the history mode left by
// the one before it.
TEST_F(ActivityViewTest, TheHeaderFollowsTheMode)
{
    // No device is connected here, so the three picker entries checked below have to come from
    // "All devices" and the two remembered devices.
    RuzodaManager &manager = managerWith(json::array(), false, json::array({ event(ref(-2 * 86400), "connected", "P1", "Laptop", "Connected") }));
    RuzodaActivityView &view = show(manager);
    auto *picker = part<QComboBox>(u"DevicePicker"_s);
    ASSERT_TRUE(picker);
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(0), u"All devices"_s);
    EXPECT_EQ(picker->itemData(0).toString(), u"all"_s);
    EXPECT_EQ(picker->itemText(2), u"Studio"_s) << "remembered devices are listed, connected or not";
    EXPECT_EQ(picker->itemData(2).toString(), u"P2"_s);
    EXPECT_LE(picker->maximumWidth(), 180);
    EXPECT_EQ(part<QWidget>(u"RangeControl"_s)->width(), 180);

    struct Case {
        const char *name;
        bool live;
        QString subtitle;
    };
    // The third case repeats the first one's expectations, to show that coming back from history
    // restores all of them.
    for (const Case &c : { Case { "live", true, u"Live transfers with your connected devices"_s },
             Case { "history", false, u"History for the selected day"_s }, Case { "live again", true, u"Live transfers with your connected devices"_s } }) {
        SCOPED_TRACE(c.name);
        // The view starts in live mode, where the button is hidden, so the first case must not
        // click it.
        if (c.live && !view.state().isLive())
            part<QPushButton>(u"LiveButton"_s)->click();
        // Picking another day is what leaves live mode; there is no separate button for it.
        if (!c.live)
            part<QDateEdit>(u"DayPicker"_s)->setDate(m_now.date().addDays(-1));
        view.redrawNow();
        EXPECT_EQ(view.state().isLive(), c.live);
        EXPECT_EQ(text(u"HeaderSubtitle"_s), c.subtitle);
        EXPECT_EQ(shown(u"LiveButton"_s), !c.live);
        EXPECT_EQ(shown(u"RangeControl"_s), c.live);
        EXPECT_EQ(shown(u"RateTiles"_s), c.live);
        EXPECT_EQ(shown(u"CurrentTransferLine"_s), c.live);
    }

    // The range control and the device picker write the state.
    part<QToolButton>(u"Range15m"_s)->click();
    // The range is kept in seconds: 15 × 60 = 900. The value 0 means the whole series without a
    // limit.
    EXPECT_EQ(view.state().rangeSeconds(), 900);
    part<QToolButton>(u"RangeAll"_s)->click();
    EXPECT_EQ(view.state().rangeSeconds(), 0);
    picker->setFocus();
    // On the closed box a press of Down moves one entry on, from "all" to P1 and then to P2, and
    // the choice reaches the state without a popup being opened.
    QTest::keyClick(picker, Qt::Key_Down);
    EXPECT_EQ(view.state().selectedDevice(), u"P1"_s);
    QTest::keyClick(picker, Qt::Key_Down);
    EXPECT_EQ(view.state().selectedDevice(), u"P2"_s) << "a device that is not connected can be chosen";
}

// Builds a new manager and view for each row of the table, so no selection, pause or mode carries
// over from one row to the next.
TEST_F(ActivityViewTest, TheSummaryTitleSubtitleAndLight)
{
    struct Case {
        const char *name;
        json statuses;
        bool userPaused;
        QString device;
        bool history;
        QString title;
        QString subtitle;
        LampState light;
    };
    // The address and the overLAN flag make this the device with the "Local network" subtitle. The
    // other one has neither and reads "Internet".
    const json laptop = status("P1", "Laptop", { { "overLAN", true }, { "ip", "192.168.1.4" } });
    const json studio = status("P2", "Studio");
    // The rows hold some rules worth keeping. A pause turns the light yellow although a device is
    // connected; it can come from the bridge's own flag or from the device's status, and the
    // subtitle tells which. P9 is in neither the remembered list nor the status, and falls back to
    // the texts for all devices. History is green even with nothing connected.
    const Case cases[] = {
        { "nothing connected", json::array(), false, u"all"_s, false, u"All devices"_s, u"No device connected"_s, LampState::Red },
        { "one", json::array({ laptop }), false, u"all"_s, false, u"All devices"_s, u"1 device connected"_s, LampState::Green },
        { "two", json::array({ laptop, studio }), false, u"all"_s, false, u"All devices"_s, u"2 devices connected"_s, LampState::Green },
        { "paused by the user", json::array({ laptop }), true, u"all"_s, false, u"All devices"_s, u"1 device connected"_s,
            LampState::Yellow },
        { "a device without status", json::array({ laptop }), false, u"P9"_s, false, u"All devices"_s, u"1 device connected"_s,
            LampState::Green },
        { "on the local network", json::array({ laptop }), false, u"P1"_s, false, u"Laptop"_s,
            u"Local network · 192.168.1.4"_s, LampState::Green },
        { "over the internet", json::array({ studio }), false, u"P2"_s, false, u"Studio"_s, u"Internet"_s, LampState::Green },
        { "offline", json::array({ status("P2", "Studio", { { "connected", false } }) }), false, u"P2"_s, false, u"Studio"_s,
            u"Offline"_s, LampState::Red },
        { "paused by you", json::array({ studio }), true, u"P2"_s, false, u"Studio"_s, u"Paused by you · link warm"_s,
            LampState::Yellow },
        { "paused on its side", json::array({ status("P2", "Studio", { { "paused", true } }) }), false, u"P2"_s, false,
            u"Studio"_s, u"Paused on Studio · link warm"_s, LampState::Yellow },
        { "history", json::array(), false, u"all"_s, true, u"All devices"_s, u"Mar 1, 2026"_s, LampState::Green },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RuzodaManager &manager = managerWith(c.statuses, c.userPaused);
        RuzodaActivityView &view = show(manager);
        // The device is chosen after show(), which has already drawn the state for all devices, so
        // the redraw below is needed before the labels are read.
        view.state().setSelectedDevice(c.device);
        if (c.history)
            view.state().chooseDay(m_now);
        view.redrawNow();
        EXPECT_EQ(text(u"SummaryTitle"_s), c.title);
        EXPECT_EQ(text(u"SummarySubtitle"_s), c.subtitle);
        auto *light = part<TrafficLight>(u"TrafficLight"_s);
        ASSERT_TRUE(light);
        EXPECT_EQ(light->state(), c.light);
        // Compares two truth values, so it covers both directions: a green light must have exactly
        // this colour, and a red or yellow one must not.
        EXPECT_EQ(light->litColor() == QColor::fromRgbF(0.2f, 0.78f, 0.35f), c.light == LampState::Green);
        // managerWith() would drop the window too, but only after waiting for the old manager's
        // save. Here the view is gone before that wait begins.
        m_window.reset();
    }
}

// Walks one view through three states with too little to draw: a connected device with a single
// sample, a device with one sample added by hand, and a past day without history.
TEST_F(ActivityViewTest, PlaceholdersTrailingTextsAndTheReadout)
{
    RuzodaManager &manager = managerWith(json::array({ status("P1", "Laptop", { { "lastBeat", 0 }, { "version", "1.4" } }) }));
    RuzodaActivityView &view = show(manager);
    view.state().setSelectedDevice(u"P1"_s);
    view.redrawNow();

    // One pass of samples: no charts yet.
    EXPECT_EQ(text(u"ThroughputPlaceholder"_s), u"Waiting for traffic…"_s);
    EXPECT_TRUE(shown(u"ThroughputPlaceholder"_s));
    EXPECT_FALSE(shown(u"ThroughputChart"_s));
    EXPECT_EQ(text(u"CumulativePlaceholder"_s), u"Waiting for traffic…"_s);
    EXPECT_EQ(text(u"CumulativeTrailing"_s), u"↓ 0 bytes · ↑ 0 bytes"_s) << "the single point still has its sums";
    EXPECT_EQ(text(u"ItemsTrailing"_s), u"0 scraps · 0 files"_s);
    EXPECT_EQ(text(u"ItemsPlaceholder"_s), u"No transfers in this window yet."_s);
    EXPECT_TRUE(shown(u"ItemsPlaceholder"_s));
    EXPECT_EQ(text(u"ThroughputTrailing"_s), u""_s);
    EXPECT_EQ(text(u"ReceivingValue"_s), u"0 B/s"_s);
    EXPECT_EQ(text(u"ReceivingCaption"_s), u"RECEIVING"_s);
    EXPECT_EQ(text(u"SendingCaption"_s), u"SENDING"_s);
    EXPECT_EQ(text(u"CurrentTransferText"_s), u"Idle — no transfer in progress"_s);
    EXPECT_EQ(part(u"CurrentTransferSymbol"_s)->property("symbol").toString(), u"pause.circle"_s);
    // No heartbeat yet: no "Last hello"; the version is shown.
    QStringList labels;
    // Looks at six slots and skips a hidden one, wherever it is. The list below therefore checks
    // which figures are shown and in what order, but not which slot stays unused.
    for (int k = 0; k < 6; ++k) {
        if (shown(u"FigureLabel%1"_s.arg(k)))
            labels << text(u"FigureLabel%1"_s.arg(k));
    }
    EXPECT_EQ(labels, (QStringList { u"Lifetime received"_s, u"Lifetime sent"_s, u"Scraps transferred"_s, u"Files transferred"_s,
                          u"Version"_s }));
    // Nothing sent or received reads as a figure, as the rates beside it do.
    EXPECT_EQ(text(u"FigureValue0"_s), u"0 bytes"_s);
    EXPECT_EQ(text(u"FigureValue1"_s), u"0 bytes"_s);

    // A hover left over from a longer series gives a readout over a single sample.
    view.state().setSelectedDevice(u"P2"_s);
    // P2 has no status here, so this is the one sample it gets. Its rates show the rounding in the
    // readout: 0.4 reads as "0 B/s" and 2048 as "2 KB/s".
    view.state().appendLiveSample(u"P2"_s, m_now, 0.4, 2048);
    // The point lies at 10 of 100 pixels across a ten second window, so it stands for nine seconds
    // ago. The readout still shows 12:00:00, the time of the only sample there is.
    view.state().updateHover(QPointF(10, 0), { QRectF(0, 0, 100, 10), m_now.addSecs(-10), m_now });
    view.redrawNow();
    EXPECT_EQ(text(u"ThroughputTrailing"_s), u"↓ 0 B/s · ↑ 2 KB/s · 12:00:00"_s);
    EXPECT_TRUE(shown(u"ThroughputPlaceholder"_s)) << "one sample: still the placeholder";

    // A day without history.
    view.state().chooseDay(m_now.addDays(-3));
    view.redrawNow();
    EXPECT_EQ(text(u"ThroughputPlaceholder"_s), u"No recorded traffic for this day."_s);
    EXPECT_EQ(text(u"CumulativePlaceholder"_s), u"No recorded traffic for this day."_s);
    EXPECT_EQ(text(u"CumulativeTrailing"_s), u""_s);
    EXPECT_EQ(text(u"ThroughputTrailing"_s), u""_s) << "choosing a day clears the hover";
}

// The time texts the chart's own axis draws under its plot.
static QStringList drawnTimeLabels(ActivityTimeChart &chart)
{
    // The plot area is given in the chart's own coordinates and the labels below in those of the
    // scene, so it is mapped first; otherwise the two could not be compared.
    const QRectF plot = chart.chart()->mapToScene(chart.chart()->plotArea()).boundingRect();
    QList<QGraphicsTextItem *> items;
    for (QGraphicsItem *item : chart.scene()->items()) {
        auto *label = qgraphicsitem_cast<QGraphicsTextItem *>(item);
        // Keeps the texts that start at or below the lower edge of the plot, with one pixel of
        // slack for rounding. The labels of the value axis stand beside the plot and start higher,
        // the one at zero included, so they drop out.
        if (label && label->isVisible() && !label->toPlainText().isEmpty() && label->sceneBoundingRect().top() >= plot.bottom() - 1)
            items.append(label);
    }
    // The scene returns its items in stacking order, so they are sorted by their left edge to read
    // as the axis does.
    std::sort(items.begin(), items.end(),
        [](QGraphicsTextItem *a, QGraphicsTextItem *b) { return a->sceneBoundingRect().left() < b->sceneBoundingRect().left(); });
    QStringList texts;
    for (QGraphicsTextItem *label : items)
        texts.append(label->toPlainText());
    return texts;
}

// Draws four series, from complete silence to megabytes, and checks on both time charts that no
// two marks of an axis read the same and that all values of an axis share one unit.
TEST_F(ActivityViewTest, EachMarkReadsItsOwnFigureAndEachAxisOneUnit)
{
    struct Case {
        const char *name;
        int rangeSeconds;
        QList<std::pair<double, double>> rates;
        QString throughputUnit;
        QString cumulativeUnit;
    };
    // Silence and a few hundred bytes both read in KB, never in bytes. In the third case the peak
    // is 500 bytes a second and the sum received about 300 + 450 + 380 + 500 = 1630 bytes. In the
    // last case both the rates and their sum are in the millions, hence MB.
    const QList<Case> cases {
        { "two quiet samples a second apart, 1m view", 60, QList<std::pair<double, double>>(2, { 0, 0 }), u"KB/s"_s, u"KB"_s },
        { "twenty quiet samples, all", 0, QList<std::pair<double, double>>(20, { 0, 0 }), u"KB/s"_s, u"KB"_s },
        { "a few hundred bytes a second", 60, { { 300, 0 }, { 450, 120 }, { 380, 60 }, { 500, 90 } }, u"KB/s"_s, u"KB"_s },
        { "megabytes a second", 300, { { 2.4e6, 1e5 }, { 3.1e6, 2e5 }, { 2.8e6, 0 } }, u"MB/s"_s, u"MB"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RuzodaManager &manager = managerWith(json::array({ status("P1", "Laptop", {}) }));
        RuzodaActivityView &view = show(manager);
        view.state().setRangeSeconds(c.rangeSeconds);
        liveSeries(c.rates);
        for (ActivityTimeChart *chart : { &view.throughputChart(), &view.cumulativeChart() }) {
            ASSERT_TRUE(chart->isVisible());
            // The first chart shows a rate and the second an amount, so their units differ by the
            // "/s" even when the scale is the same.
            const QString unit = chart == &view.throughputChart() ? c.throughputUnit : c.cumulativeUnit;
            const QStringList labels = chart->valueLabels();
            SCOPED_TRACE(labels.join(u", "_s).toStdString());
            EXPECT_GE(labels.size(), 2);
            // The set drops duplicates, so equal sizes mean that no two marks were rounded to the
            // same text.
            EXPECT_EQ(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
            EXPECT_EQ(labels.front(), u"0 "_s + unit) << "the lowest mark in the unit of those above it";
            // Takes everything after the first space, so "0 KB/s" gives "KB/s" and the unit is
            // compared without the number.
            for (const QString &label : labels)
                EXPECT_EQ(label.section(u' ', 1), unit) << label.toStdString();

            const QStringList times = drawnTimeLabels(*chart);
            SCOPED_TRACE(times.join(u", "_s).toStdString());
            EXPECT_GE(times.size(), 2);
            EXPECT_EQ(QSet<QString>(times.begin(), times.end()).size(), times.size()) << "one time per mark";
        }
    }
}

// Runs one zoom through its whole life on a real chart: Ctrl + wheel, a pan by dragging, a hover,
// and the double click that undoes them. The second chart is checked along the way, as both share
// the zoom held in the state.
TEST_F(ActivityViewTest, CtrlWheelZoomsBothTimeChartsAndADoubleClickRestoresThem)
{
    RuzodaManager &manager = managerWith(json::array({ status("P1", "Laptop", { { "rateIn", 3000 } }) }));
    RuzodaActivityView &view = show(manager);
    view.state().setRangeSeconds(0);
    QList<std::pair<double, double>> rates;
    // Smooth waves that stay above zero: between 10,000 and 70,000 bytes a second in and between
    // 3,000 and 21,000 out, which keeps the axis in KB/s.
    for (int k = 0; k < 120; ++k)
        rates.append({ 40000 + 30000 * std::sin(k / 9.0), 12000 + 9000 * std::cos(k / 13.0) });
    liveSeries(rates);
    ActivityTimeChart &throughput = view.throughputChart();
    ActivityTimeChart &cumulative = view.cumulativeChart();
    ASSERT_TRUE(throughput.isVisible());
    ASSERT_TRUE(cumulative.isVisible());
    EXPECT_EQ(text(u"ZoomHint"_s), u"Pinch to zoom · drag to pan · double-click resets"_s);
    // Copied before the zoom, since it is both the measure for the zoomed span and what the double
    // click has to restore.
    const State::DateRange full = *view.state().sampleDomain();
    EXPECT_EQ(throughput.dateAxis()->min().toUTC(), full.lower);
    EXPECT_EQ(throughput.dateAxis()->max().toUTC(), full.upper);
    EXPECT_FALSE(throughput.valueLabels().isEmpty());
    EXPECT_TRUE(throughput.valueLabels().last().endsWith(u"KB/s"_s)) << throughput.valueLabels().join(u',').toStdString();

    ChartInteractionLayer *layer = throughput.interactionLayer();
    ASSERT_TRUE(layer);
    const QPoint middle = layer->rect().center();
    // Five notches magnify by 1.5 in total, not by 1.1 five times over, which would give about
    // 1.61. The series spans about 120 seconds, so about 80 are left in the window.
    ctrlWheel(*layer, middle, 5);
    // There is no redrawNow() here on purpose of the check: the hint has to change through the
    // view's own redraw.
    QTRY_COMPARE_WITH_TIMEOUT(text(u"ZoomHint"_s), u"Zoomed — double-click to reset"_s, kRuzodaActivityViewWaitMs);
    ASSERT_TRUE(view.state().zoomDomain());
    const State::DateRange zoomed = *view.state().zoomDomain();
    EXPECT_NEAR(zoomed.seconds(), full.seconds() / 1.5, 0.01) << "five notches: a magnification of 1.5";
    EXPECT_EQ(throughput.dateAxis()->min().toUTC(), zoomed.lower);
    EXPECT_EQ(cumulative.dateAxis()->min().toUTC(), zoomed.lower) << "the cumulative chart follows";
    EXPECT_EQ(cumulative.dateAxis()->max().toUTC(), zoomed.upper);
    // The state keeps the range from which the wheel gesture began until that gesture ends. The
    // drag waits for this, so that it starts from a settled zoom.
    QTRY_VERIFY_WITH_TIMEOUT(!view.state().pinchStartDomain(), kRuzodaActivityViewWaitMs);

    // A drag across half the layer pans the zoomed window earlier by about half its span.
    const State::PlotFrame frame = throughput.plotFrame();
    // The button stays down while the pointer goes right in two moves, to a quarter and then to
    // half of the plot's width, both measured from the press.
    QTest::mousePress(layer, Qt::LeftButton, {}, middle);
    QTest::mouseMove(layer, middle + QPoint(int(frame.rect.width() / 4), 0));
    QTest::mouseMove(layer, middle + QPoint(int(frame.rect.width() / 2), 0));
    QTest::mouseRelease(layer, Qt::LeftButton, {}, middle + QPoint(int(frame.rect.width() / 2), 0));
    ASSERT_TRUE(view.state().zoomDomain());
    // Positive when the window has moved to earlier times: about 40 seconds for a window of 80.
    // Only about 20 seconds of data lie before the zoomed window, so the pan is not held at the
    // first sample. The tolerance of a second takes in the rounding to whole pixels.
    EXPECT_NEAR(double(view.state().zoomDomain()->lower.msecsTo(zoomed.lower)) / 1000.0, zoomed.seconds() / 2, 1.0);
    view.redrawNow();
    shot(u"ruzoda-activity-zoomed"_s);

    // Hover gives a readout and a rule; the double click clears both and the zoom.
    QTest::mouseMove(layer, middle);
    // A move without a button is a hover. As with the hint, the readout is awaited and not forced
    // by a redraw.
    QTRY_VERIFY_WITH_TIMEOUT(!text(u"ThroughputTrailing"_s).isEmpty(), kRuzodaActivityViewWaitMs);
    EXPECT_TRUE(throughput.ruleShown());
    QTest::mouseDClick(layer, Qt::LeftButton, {}, middle);
    QTRY_COMPARE_WITH_TIMEOUT(
        text(u"ZoomHint"_s), u"Pinch to zoom · drag to pan · double-click resets"_s, kRuzodaActivityViewWaitMs);
    EXPECT_EQ(view.state().zoomDomain(), std::nullopt);
    EXPECT_EQ(throughput.dateAxis()->min().toUTC(), full.lower);
    EXPECT_EQ(cumulative.dateAxis()->min().toUTC(), full.lower);
    EXPECT_EQ(cumulative.dateAxis()->max().toUTC(), full.upper);
}

// Fills the log beyond what it shows, then checks the rows at its end, the effect of the device
// choice and that of the filter, and last the text of an empty log.
TEST_F(ActivityViewTest, LogCountsEmptyTextsRowLabelsAndSymbols)
{
    json events = json::array();
    // These lie 3000 to 2850 seconds back, so they are older than the five events below. Together
    // that makes 156, of which the log shows the newest 150.
    for (int k = 0; k < 151; ++k)
        events.push_back(event(ref(-3000 + k), "sent", "P1", "Laptop", "Sent note"));
    // The peer is empty and only the name is given. The device choice and the filter further down
    // both depend on this entry.
    events.push_back(event(ref(-10), "received", "", "Office Mac", "Received \"plan\""));
    events.push_back(event(ref(-9), "disconnected", "P1", "Laptop", "Disconnected"));
    events.push_back(event(ref(-8), "resumed", "P1", "Laptop", "Resumed sharing"));
    events.push_back(event(ref(-7), "connected", "P2", "Studio", "Connected"));
    events.push_back(event(ref(-6), "paused", "P2", "Studio", "Paused sharing — data out stopped, link kept warm — and a long tail of words to cut"));
    RuzodaManager &manager = managerWith(json::array(), false, events);
    RuzodaActivityView &view = show(manager);
    ActivityLogList &list = view.logList();
    ActivityLogModel &model = list.logModel();

    EXPECT_EQ(text(u"LogCount"_s), u"156 · 150 shown"_s);
    EXPECT_LE(list.height(), ActivityLogList::kMaxHeight);
    ASSERT_EQ(model.rowCount(), 150);
    struct Row {
        int fromEnd;
        QString symbol;
        QColor tint;
        QString label;
    };
    const Row rows[] = {
        { 5, u"arrow.down.circle.fill"_s, QColor(0, 122, 255), u"· Office Mac"_s },
        { 4, u"link.badge.plus"_s, QColor(255, 149, 0), u"· Laptop"_s },
        { 3, u"play.circle.fill"_s, QColor(0, 122, 255), u"· Laptop"_s },
        { 2, u"link.circle.fill"_s, QColor(52, 199, 89), u"· Studio"_s },
        { 1, u"pause.circle.fill"_s, QColor(255, 149, 0), u"· Studio"_s },
        { 6, u"arrow.up.circle.fill"_s, QColor(52, 199, 89), u"· Laptop"_s },
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.symbol.toStdString());
        // The newest event is the last row, so rows are counted from the end: with 150 rows, 5
        // from the end is index 145, the received item, and 6 is the last of the sent notes.
        const QModelIndex index = model.index(model.rowCount() - r.fromEnd);
        EXPECT_EQ(index.data(ActivityLogModel::SymbolRole).toString(), r.symbol);
        EXPECT_EQ(index.data(ActivityLogModel::TintRole).value<QColor>(), r.tint);
        EXPECT_EQ(index.data(ActivityLogModel::DeviceLabelRole).toString(), r.label);
    }
    // The last event lies six seconds before the clock's noon, hence 11:59:54.
    EXPECT_EQ(model.index(149).data(ActivityLogModel::TimeRole).toString(), u"11:59:54"_s);

    // One device selected: the received item keeps its row but loses its label; the
    // device's own events keep theirs.
    view.state().setSelectedDevice(u"P1"_s);
    view.redrawNow();
    // 151 sent notes, the disconnect and the resume belong to P1, and the received item without a
    // peer is kept as well: 154. The two events of P2 are left out.
    EXPECT_EQ(text(u"LogCount"_s), u"154 · 150 shown"_s);
    EXPECT_EQ(model.index(model.rowCount() - 3).data(ActivityLogModel::DeviceLabelRole).toString(), u""_s);
    EXPECT_EQ(model.index(model.rowCount() - 1).data(ActivityLogModel::DeviceLabelRole).toString(), u"· Laptop"_s);
    view.state().setSelectedDevice(u"all"_s);
    view.redrawNow();

    // The filter field, as typed.
    auto *filter = part<QLineEdit>(u"LogFilter"_s);
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->placeholderText(), u"Filter…"_s);
    EXPECT_EQ(filter->width(), 180);
    filter->setFocus();
    // Typed in capitals and with blanks around it, the word still finds its entry. It stands in
    // the device name, not in the event's text, so the name is searched too.
    QTest::keyClicks(filter, u"  OFFICE "_s);
    view.redrawNow();
    // Nothing is cut off here, so the count stands alone without the "shown" part.
    EXPECT_EQ(text(u"LogCount"_s), u"1"_s);
    EXPECT_EQ(model.rowCount(), 1);
    // Typing replaces a selection, so the new word doesn't join the old one.
    filter->selectAll();
    QTest::keyClicks(filter, u"zebra"_s);
    view.redrawNow();
    // With no rows the count is blank and a label takes the place of the list. Its text differs
    // from that of a log without any events, which comes at the end.
    EXPECT_EQ(text(u"LogCount"_s), u""_s);
    EXPECT_TRUE(shown(u"LogEmpty"_s));
    EXPECT_FALSE(shown(u"ActivityLogList"_s));
    EXPECT_EQ(text(u"LogEmpty"_s), u"No matching events."_s);
    filter->selectAll();
    QTest::keyClicks(filter, u"   "_s);
    view.redrawNow();
    EXPECT_EQ(text(u"LogCount"_s), u"156 · 150 shown"_s) << "blanks are no filter";

    // An empty log.
    m_window.reset();
    // The references to the list, its model and the filter went with the window above, so from
    // here on the widgets are looked up again by name.
    RuzodaManager &empty = managerWith(json::array());
    show(empty);
    EXPECT_EQ(text(u"LogCount"_s), u""_s);
    EXPECT_EQ(text(u"LogEmpty"_s), u"No activity yet. Transfers, connections, and pauses appear here."_s);
}

TEST_F(ActivityViewTest, ScreenshotsLiveAndHistory)
{
    json events = json::array();
    const char *texts[] = { "Sent “Quarterly notes”", "Received 3 files", "Sent a screenshot", "Received “Address”" };
    // Dated 2 to 54 seconds ahead of the clock, as the live series below moves it on by 60. Even
    // entries are sent, by P1 and P2 in turn, and odd ones are received without a peer; those with
    // a remainder of 1 out of 4 carry three files.
    for (int k = 0; k < 14; ++k)
        events.push_back(event(ref(2 + k * 4), k % 2 ? "received" : "sent", k % 2 ? "" : (k % 4 ? "P2" : "P1"),
            k % 4 ? "Studio" : "Laptop", texts[k % 4], k % 4 == 1 ? "files" : "", k % 4 == 1 ? 3 : 0));
    events.push_back(event(ref(58), "sent", "P1", "Laptop", "Sent “Holiday photos.zip”", "files", 1)); // 2 s before the series ends
    json hist = json::object();
    json all = json::array();
    json studio = json::array();
    // Midnight in UTC, the zone given to the view, so the whole series falls on the one day that
    // is picked later.
    const QDateTime dayStart = QDateTime(m_now.date().addDays(-1), QTime(0, 0), Qt::UTC);
    // A day has 2880 steps of 30 seconds. Taking one in three gives 960 points 90 seconds apart,
    // the number expected after the day is picked.
    for (int k = 0; k < 2880; k += 3) {
        const double t = Ruzoda::referenceSeconds(dayStart) + k * 30.0;
        // The negative halves of the sine are cut to zero, so the day has quiet stretches between
        // its waves and no negative rates.
        const double wave = std::max(0.0, std::sin(k / 140.0)) * 2.2e6;
        all.push_back({ { "t", t }, { "i", wave }, { "o", wave / 3 } });
        studio.push_back({ { "t", t }, { "i", wave / 2 }, { "o", wave / 5 } });
    }
    hist["all"] = all;
    hist["P2"] = studio;
    RuzodaManager &manager = managerWith(json::array({ status("P1", "Laptop", { { "rateIn", 1.8e6 }, { "rateOut", 2.4e5 },
                                                         { "totalIn", 8.4e9 }, { "totalOut", 1.2e9 }, { "overLAN", true } }),
                                             status("P2", "Studio", { { "rateIn", 6.1e5 }, { "rateOut", 9.0e4 }, { "totalIn", 3.1e8 } }) }),
        false, events, hist);
    RuzodaActivityView &view = show(manager);
    QList<std::pair<double, double>> rates;
    for (int k = 0; k < 60; ++k)
        rates.append({ 1.2e6 + 1.1e6 * std::sin(k / 6.0) + k * 2.0e4, 3.0e5 + 2.0e5 * std::cos(k / 8.0) });
    liveSeries(rates);
    // This figure comes from the status reply, not from the series: 1.8e6 + 6.1e5 = 2.41e6 gives
    // 2.4 MB/s, while the last live sample is about 1.9e6. It also shows that a unit is a thousand
    // of the one below.
    EXPECT_EQ(text(u"ReceivingValue"_s), u"2.4 MB/s"_s);
    // Sixty steps on, the event dated 58 seconds ahead is two seconds old, recent enough to be
    // shown as the transfer in progress.
    EXPECT_EQ(text(u"CurrentTransferText"_s), u"Sent “Holiday photos.zip”"_s);
    EXPECT_EQ(part(u"CurrentTransferSymbol"_s)->property("symbol").toString(), u"arrow.left.arrow.right"_s);
    EXPECT_TRUE(part<TrafficLight>(u"TrafficLight"_s)->pulse());
    EXPECT_FALSE(view.itemsChart().bars().isEmpty());
    shot(u"ruzoda-activity-live"_s);
    // The log lies below the charts, so it takes a second picture from the bottom of the page. The
    // position is set back afterwards for the history picture.
    view.scrollArea().verticalScrollBar()->setValue(view.scrollArea().verticalScrollBar()->maximum());
    shot(u"ruzoda-activity-live-log"_s);
    view.scrollArea().verticalScrollBar()->setValue(0);

    // Yesterday, through the day picker.
    auto *picker = part<QDateEdit>(u"DayPicker"_s);
    // Setting the date does what a user's choice does, and so switches the view from live to
    // history.
    picker->setDate(m_now.date().addDays(-1));
    view.redrawNow();
    EXPECT_FALSE(view.state().isLive());
    EXPECT_EQ(view.state().samples().size(), 960);
    EXPECT_TRUE(view.throughputChart().isVisible());
    EXPECT_EQ(text(u"SummarySubtitle"_s), u"Feb 28, 2026"_s);
    shot(u"ruzoda-activity-history"_s);
}

TEST_F(ActivityViewTest, TheTickerSamplesAndRefreshesAndNewEventsAppearUnasked)
{
    RuzodaManager &manager = managerWith(json::array({ status("P1", "Laptop", { { "rateIn", 5000 } }) }));
    // Taken after managerWith(), whose own refresh is thereby not counted as one of the ticker's.
    const qsizetype refreshesBefore = m_daemon.commands().count(u"status"_s);
    // A tick of 50 ms makes this the test with a running ticker. The clock itself is not stepped,
    // so what is checked is the number of samples and not their times.
    RuzodaActivityView &view = show(manager, 50);
    ASSERT_TRUE(view.state().tickerRunning());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // The device may have no series yet, so the end is checked before the size is read.
            const auto found = view.state().liveSamples().find(u"P1"_s);
            return found != view.state().liveSamples().end() && found->second.size() >= 4;
        },
        kRuzodaActivityViewWaitMs))
        << "the ticker samples the connected device";
    // Two more requests are asked for, so that a single refresh at the start could not pass for a
    // ticker.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return m_daemon.commands().count(u"status"_s) >= refreshesBefore + 2; }, kRuzodaActivityViewWaitMs))
        << "each tick starts a status refresh";
    QTRY_COMPARE_WITH_TIMEOUT(text(u"ReceivingValue"_s), u"5 KB/s"_s, kRuzodaActivityViewWaitMs);

    // The manager logs a pause: the log shows it at its end without any action here.
    manager.pauseSharing(manager.devices().first());
    ActivityLogModel &model = view.logList().logModel();
    // The log starts out empty, so the row count is tested first; without that the index of the
    // last row would be -1.
    QTRY_VERIFY_WITH_TIMEOUT(model.rowCount() > 0
            && model.index(model.rowCount() - 1).data().toString()
                == u"Paused sharing — data out stopped, link kept warm"_s,
        kRuzodaActivityViewWaitMs);
    EXPECT_EQ(model.index(model.rowCount() - 1).data(ActivityLogModel::SymbolRole).toString(), u"pause.circle.fill"_s);
}

// Lets the manager gather a short history while no view exists, then opens it through the
// calendar, as a user would.
TEST_F(ActivityViewTest, ChoosingTodayShowsTheHistorySamplesTakenDuringTheRun)
{
    // The manager keeps a history sample every 30 seconds of status replies.
    RuzodaManager &manager = managerWith(json::array({ status("P1", "Laptop", { { "rateIn", 4000 }, { "rateOut", 100 } }) }));
    // Each step is a second longer than the sampling interval, so each refresh leaves a sample.
    // With the one from managerWith() that makes four.
    for (int k = 0; k < 3; ++k) {
        step(31);
        await(manager.refreshStatus());
    }
    RuzodaActivityView &view = show(manager);
    auto *picker = part<QDateEdit>(u"DayPicker"_s);
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->date(), m_now.date()) << "live mode shows today";

    // Today again, from the picker's calendar: the arrow opens it, Return takes its day.
    QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(picker->width() - 6, picker->height() / 2));
    // The picker already stands on today, and setting the same date again would change nothing and
    // emit no dateChanged. The choice is therefore made in the calendar popup, where the current
    // day can be taken again.
    QCalendarWidget *calendar = picker->calendarWidget();
    QTRY_VERIFY_WITH_TIMEOUT(calendar->isVisible(), kRuzodaActivityViewWaitMs);
    EXPECT_EQ(calendar->selectedDate(), m_now.date());
    // Within the popup, a child of the calendar usually has the focus and handles the keys, so
    // Return goes there, or to the calendar itself if no child has it.
    QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!view.state().isLive(), kRuzodaActivityViewWaitMs);
    view.redrawNow();
    const QList<State::Sample> samples = view.state().samples();
    ASSERT_EQ(samples.size(), 4);
    EXPECT_EQ(samples.last().rateIn, 4000);
    EXPECT_EQ(samples.last().date, m_now);
    EXPECT_TRUE(view.throughputChart().isVisible());
    // One point for each sample, so nothing was merged or dropped between the state and the line.
    EXPECT_EQ(view.throughputChart().receivedLine()->count(), 4);
    EXPECT_EQ(text(u"HeaderSubtitle"_s), u"History for the selected day"_s);
}

// Closed and released, the window lets go of its charts' series, bars and log rows; shown again it
// draws the same day, device, filter and place as before, on the screen itself.
TEST_F(ActivityViewTest, AReleasedWindowComesBackWithTheSameDayDeviceFilterAndPlace)
{
    // The comparison at the end reads the picture of the X root window, which exists on this
    // platform only.
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "needs the X display of the widget tests";
    REQUIRE_REAL_PEER(RealPeer::missingProgram("xwd"));
    // Held in a named variable, so it lasts until the test ends, across both the close and the
    // second show.
    const HiddenWindowsReleased released;

    const QDateTime dayStart = QDateTime(m_now.date().addDays(-1), QTime(0, 0), Qt::UTC);
    const double day = Ruzoda::referenceSeconds(dayStart);
    json events = json::array();
    // One event every half hour from 01:00 to 20:30, all on the picked day. The 20 odd ones are
    // the received ones the filter keeps.
    for (int k = 0; k < 40; ++k)
        events.push_back(event(day + 3600 + k * 1800, k % 2 ? "received" : "sent", "P2", "Studio",
            k % 2 ? "Received 3 files" : "Sent a note", k % 2 ? "files" : "", k % 2 ? 3 : 0));
    json studio = json::array();
    for (int k = 0; k < 2880; k += 3) {
        const double wave = std::max(0.0, std::sin(k / 140.0)) * 2.2e6;
        studio.push_back({ { "t", day + k * 30.0 }, { "i", wave }, { "o", wave / 4 } });
    }
    RuzodaManager &manager = managerWith(json::array({ status("P2", "Studio", { { "rateIn", 6.1e5 } }) }), false,
        events, json { { "all", studio }, { "P2", studio } });
    RuzodaActivityView &view = show(manager);
    view.state().setSelectedDevice(u"P2"_s);
    part<QDateEdit>(u"DayPicker"_s)->setDate(m_now.date().addDays(-1));
    auto *filter = part<QLineEdit>(u"LogFilter"_s);
    ASSERT_TRUE(filter);
    QTest::keyClicks(filter, u"received"_s);
    view.redrawNow();
    // The reference stays good across the close, which gives up the native window but keeps the
    // widgets.
    QScrollBar &scroll = *view.scrollArea().verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return scroll.maximum() > 0; }, kRuzodaActivityViewWaitMs));
    // Halfway down, so that a page coming back at its top or its bottom would be noticed.
    scroll.setValue(scroll.maximum() / 2);
    m_window->setFocus();

    // Returns copies of the points and counts, so what is kept in "before" is not emptied along
    // with the charts.
    const auto drawn = [&view] {
        return std::tuple(view.throughputChart().receivedLine()->points(), view.cumulativeChart().receivedLine()->points(),
            view.itemsChart().bars().size(), view.logList().logModel().rowCount());
    };
    const auto before = drawn();
    // Something of each kind has to be drawn first; otherwise finding it empty after the close
    // would prove nothing.
    ASSERT_FALSE(std::get<0>(before).isEmpty());
    ASSERT_FALSE(std::get<1>(before).isEmpty());
    ASSERT_GT(std::get<2>(before), 0);
    ASSERT_EQ(std::get<3>(before), 20);
    const int place = scroll.value();
    ASSERT_GT(place, 0);
    // The throughput chart as the screen shows it, once it stays the same between two reads.
    const auto screenOfChart = [&view] {
        const QWidget &chart = view.throughputChart();
        return RootWindowPixels::capture().copy(QRect(chart.mapToGlobal(QPoint(0, 0)), chart.size()));
    };
    // Starts as a null image, so the first read can't match and at least two equal reads are
    // needed.
    QImage shownBefore;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QImage now = screenOfChart();
            // A picture that is half black or more is not accepted, even if it stays the same, so
            // an area not yet painted doesn't become the reference.
            const bool steady = !now.isNull() && now == shownBefore
                && RootWindowPixels::brightness(now, now.rect()).blackShare < 0.5;
            // Stored on every pass, the successful one too, so that after the wait this is the
            // steady picture to compare with.
            shownBefore = now;
            return steady;
        },
        kRuzodaActivityViewWaitMs))
        << "the chart never showed steady on the screen";

    m_window->close();
    // Waits for the native window and its backing store to go. The QWidget itself lives on, as
    // m_window still owns it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_window->windowHandle() && !m_window->backingStore(); }, kRuzodaActivityViewWaitMs))
        << "the closed window was never released";
    EXPECT_TRUE(view.throughputChart().receivedLine()->points().isEmpty());
    EXPECT_TRUE(view.cumulativeChart().receivedLine()->points().isEmpty());
    EXPECT_TRUE(view.itemsChart().bars().isEmpty());
    EXPECT_EQ(view.logList().logModel().rowCount(), 0);

    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get(), kRuzodaActivityViewWaitMs));
    // There is no redrawNow() before this: showing the window has to be enough to fill the charts
    // and the log again.
    EXPECT_EQ(drawn(), before);
    EXPECT_EQ(view.state().selectedDevice(), u"P2"_s);
    EXPECT_FALSE(view.state().isLive());
    EXPECT_EQ(part<QDateEdit>(u"DayPicker"_s)->date(), m_now.date().addDays(-1));
    EXPECT_EQ(filter->text(), u"received"_s);
    EXPECT_EQ(scroll.value(), place);
    QImage shownAfter;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Read again until it matches, as the screen may lag behind the widgets. The two
            // pictures have to agree in every pixel.
            shownAfter = screenOfChart();
            return shownAfter == shownBefore;
        },
        kRuzodaActivityViewWaitMs))
        << "the chart on the screen differs from before the close";
}
