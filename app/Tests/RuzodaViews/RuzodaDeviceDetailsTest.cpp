// The bridge card's details popover on a real window against the real manager and the scripted
// daemon: where it opens, every device's block and rows, the link button's requests, the
// keep-connected picker and the shortcut buttons that close it before posting.
#include <algorithm>

#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "Charts/Views/ChartsPalette.h"
#include "Platform/AppBus.h"
#include "Platform/PlatformTexts.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/AnchoredPopover.h"
#include "RuzodaFixture.h"
#include "Ruzoda/Views/RuzodaActionButton.h"
#include "RuzodaViews/Views/RuzodaDeviceCard.h"
#include "RuzodaViews/Views/RuzodaDeviceDetails.h"
#include "Support/QtPrinters.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

// Upper bound for one wait, not a delay: qWaitFor returns as soon as its condition holds, so a
// long limit costs time only when a check fails.
constexpr int kDetailsWaitMs = 30000;
// P2's stored name carries markup and differs from the plain "Studio" in the status reply. A row
// that shows "Studio <i>Mac</i>" therefore proves both that the stored name wins and that it is
// not rendered as rich text.
const QByteArray kDetailsDevices = R"([{"peer":"P1","name":"Old Laptop","addedAt":800000000,"readWrite":false},
    {"peer":"P2","name":"Studio <i>Mac</i>","addedAt":800000001,"readWrite":false}])";

// Builds the chain the tests need: a state file and a scripted status reply feed the manager, the
// manager feeds a card in m_window, and a click on the card opens the popover. The lookup helpers
// go by object name and search again at each call, because a redraw replaces the device blocks and
// leaves earlier pointers stale.
class RuzodaDeviceDetailsTest : public RuzodaTest
{
protected:
    RuzodaDeviceDetailsTest()
    {
        // The fixture's constructor runs before the test body, so the symbol files are in the
        // bundle before a card or popover is built.
        QDir().mkpath(m_bundle.resources() + u"/symbols"_s);
        for (const char *symbol : { "laptopcomputer", "pause.fill", "play.fill", "chevron.down", "link",
                 "arrow.up.forward.square", "waveform.path.ecg" })
            m_bundle.copyResource(u"symbols/"_s + QLatin1StringView(symbol) + u".svg"_s,
                u"symbols/"_s + QLatin1StringView(symbol) + u".svg"_s);
    }

    // Based on the fixture's m_now and not on the wall clock, so an age computed against the
    // card's clock is exact however long the test takes.
    double unixNow() const { return double(m_now.toMSecsSinceEpoch()) / 1000.0; }

    // Every status request gets this reply (a refresh before the details and the card's own).
    void statusReply(const json &fields)
    {
        // json::array is spelled out because nlohmann may read nested braces as an object or as a
        // copy instead of a list.
        scriptReplies({ { "status", json::array({ { { "reply", reply(fields) } } }) } });
    }

    json studioRelayed(bool paused = false) const
    {
        // lastBeat is relative to the test clock: 42 seconds back gives "last handshake 42s ago"
        // as long as m_now stands still. Only paused varies between tests; connected stays true
        // even then.
        return { { "peer", "P2" }, { "name", "Studio" }, { "connected", true }, { "overLAN", false }, { "relayed", true },
            { "ip", "203.0.113.9" }, { "transport", "QUIC" }, { "version", "1.8.2" }, { "confirm", "482913" },
            { "product", "velmora" }, { "paused", paused }, { "lastBeat", unixNow() - 42 } };
    }

    RuzodaDeviceCard &showCard(RuzodaManager &manager)
    {
        // The returned card belongs to m_window, so the reference is valid until that window is
        // replaced or the fixture ends. A second call would destroy the first card.
        RuzodaDeviceCard::Options options;
        // Reads m_now at each call, so moving the test clock ages the rows on screen without a new
        // status reply.
        options.clock = [this] { return m_now; };
        // One hour, far beyond the 30-second waits, keeps timed refreshes out of a test's way,
        // while the 50 ms redraw lets a moved clock show almost at once.
        options.refreshMs = 3600000;
        options.redrawMs = 50;
        m_window = std::make_unique<QWidget>();
        m_window->move(40, 40);
        m_window->resize(460, 120);
        auto *column = new QVBoxLayout(m_window.get());
        auto *card = new RuzodaDeviceCard(manager, options, m_window.get());
        column->addWidget(card);
        column->addStretch(1);
        m_window->show();
        // Clicks and global coordinates need a window that is really on screen. This is an EXPECT
        // because googletest's ASSERT macros return without a value and so do not compile in a
        // function that returns one.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get(), kDetailsWaitMs));
        return *card;
    }

    // Opens the popover as the user does, by clicking the chevron.
    RuzodaDeviceDetails *openDetails(RuzodaDeviceCard &card)
    {
        // Failure is reported as a null pointer, so callers assert the result before they use it.
        auto *chevron = WidgetChecks::child<QToolButton>(card, u"DetailsButton"_s);
        if (!chevron)
            return nullptr;
        QTest::mouseClick(chevron, Qt::LeftButton);
        // The condition checks details() before it touches the window, since the popover need not
        // exist yet when the click returns.
        EXPECT_TRUE(QTest::qWaitFor([&] { return card.details() && card.details()->window()->isVisible(); }, kDetailsWaitMs));
        if (!card.details())
            return nullptr;
        // Visible is not yet exposed: the wait makes sure later clicks and the screen image meet a
        // window that is drawn.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(card.details()->window(), kDetailsWaitMs));
        return card.details();
    }

    // Gives null when the peer has no block. Look the block up again after anything that may
    // redraw it instead of keeping the pointer.
    static QWidget *block(RuzodaDeviceDetails &details, const QString &peer)
    {
        return details.findChild<QWidget *>(u"DeviceBlock:"_s + peer);
    }

    // The block's rows as label/value pairs, top to bottom.
    static QList<std::pair<QString, QString>> rows(QWidget *block)
    {
        // A missing block and a block without rows both give an empty list, so a test that expects
        // no rows must first assert that the block exists.
        QList<std::pair<QString, QString>> out;
        if (!block)
            return out;
        // findChildren walks the object tree in child order, and the top-to-bottom order of the
        // result rests on that.
        const auto labels = block->findChildren<QLabel *>(u"RowLabel"_s);
        for (QLabel *label : labels) {
            auto *value = block->findChild<QLabel *>(u"RowValue:"_s + label->text());
            out.append({ label->text(), value ? value->property("fullText").toString() : u"<none>"_s });
        }
        return out;
    }

    static QColor dot(QWidget *block)
    {
        // A missing block or dot gives an invalid QColor, which equals none of the colours the
        // tests expect, so the comparison fails cleanly.
        QWidget *d = block ? block->findChild<QWidget *>(u"Dot"_s) : nullptr;
        return d ? d->property("tint").value<QColor>() : QColor();
    }

    static RuzodaActionButton *linkButton(RuzodaDeviceDetails &details, const QString &peer)
    {
        QWidget *b = block(details, peer);
        return b ? b->findChild<RuzodaActionButton *>(u"LinkButton"_s) : nullptr;
    }

    // The two remembered devices, the second one live, on a card on screen.
    std::pair<RuzodaManager &, RuzodaDeviceCard &> showRelayedStudio()
    {
        // The order matters: the state file and the reply are in place before the manager is made,
        // and the refresh is awaited before the card is shown, so the card starts with P2 already
        // live.
        writeState(u"ruzoda-devices.json"_s, kDetailsDevices);
        // With a single element, plain braces could be taken as a copy of the object, so the
        // one-entry list is made explicitly.
        statusReply({ { "devices", json::array({ studioRelayed() }) } });
        RuzodaManager &manager = makeManager();
        await(manager.refreshStatus());
        return { manager, showCard(manager) };
    }

    // Owns the window, the card and through them the popover. As a member of the derived class it
    // is destroyed before the members of the base fixture, so the widgets go before whatever the
    // base still holds.
    std::unique_ptr<QWidget> m_window;
};

} // namespace

TEST_F(RuzodaDeviceDetailsTest, TheChevronOpensEveryDeviceUnderItAndClosesAgain)
{
    writeState(u"ruzoda-devices.json"_s, kDetailsDevices);
    statusReply({ { "devices", json::array({ studioRelayed() }) } });
    RuzodaManager &manager = makeManager();
    await(manager.refreshStatus());
    // 480 minutes is 8 hours: the same setting must show as "auto-off in 8h" in the live device's
    // rows and as "8 hours" in the picker.
    manager.setKeepConnectedMinutes(480);
    RuzodaDeviceCard &card = showCard(manager);
    ASSERT_TRUE(card.isVisible());
    auto *chevron = WidgetChecks::child<QToolButton>(card, u"DetailsButton"_s);
    ASSERT_TRUE(chevron);
    EXPECT_EQ(chevron->toolTip(), u"Device details"_s);
    EXPECT_FALSE(chevron->property("rotated").toBool());

    RuzodaDeviceDetails *details = openDetails(card);
    ASSERT_TRUE(details);
    EXPECT_TRUE(card.showDetails());
    EXPECT_TRUE(chevron->property("rotated").toBool()) << "the chevron turns while the details are open";
    EXPECT_EQ(details->width(), RuzodaDeviceDetails::kWidth);
    QWidget *popover = details->window();
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup));
    // The button's rectangle is mapped to screen coordinates because the popover is a top-level
    // window whose geometry is in those.
    const QRect anchor(chevron->mapToGlobal(QPoint(0, 0)), chevron->size());
    // QRect::bottom() is the last pixel row inside the button (top + height - 1), so a popover
    // that starts on that very row still passes.
    EXPECT_GE(popover->geometry().top(), anchor.bottom()) << "the popover opens under the chevron";
    // Sideways, only the chevron's centre has to lie within the popover's span; exact centring is
    // not required.
    EXPECT_LE(popover->geometry().left(), anchor.center().x());
    EXPECT_GE(popover->geometry().right(), anchor.center().x());

    // The remembered device with no status: grey dot, Connect with its symbol, no rows.
    QWidget *old = block(*details, u"P1"_s);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->findChild<QLabel *>(u"Name"_s)->property("fullText").toString(), u"Old Laptop"_s);
    EXPECT_EQ(dot(old), ChartsPalette::secondary(*details));
    ASSERT_TRUE(linkButton(*details, u"P1"_s));
    EXPECT_EQ(linkButton(*details, u"P1"_s)->text(), u"Connect"_s);
    EXPECT_TRUE(rows(old).isEmpty());
    EXPECT_TRUE(old->findChild<QCheckBox *>(u"ClipboardSwitch"_s));
    EXPECT_FALSE(old->findChild<QLabel *>(u"HandoffTip"_s));

    // The live, relayed Mac peer: every row in order, the warning, names as plain text.
    QWidget *studio = block(*details, u"P2"_s);
    ASSERT_TRUE(studio);
    EXPECT_EQ(studio->findChild<QLabel *>(u"Name"_s)->textFormat(), Qt::PlainText);
    // Green for a live link. Being relayed does not change the colour; being paused does, as the
    // next test shows.
    EXPECT_EQ(dot(studio), QColor::fromRgbF(0.2f, 0.78f, 0.35f));
    EXPECT_EQ(linkButton(*details, u"P2"_s)->text(), u"Disconnect"_s);
    // Traced from the reply: overLAN false gives "Internet", relayed true gives "Relayed
    // (slower)", and lastBeat at now - 42 gives "42s ago". The list comparison also fixes the
    // order and number of rows, so a new row has to be added here at its place.
    const QList<std::pair<QString, QString>> expected = { { u"Status"_s, u"Connected"_s }, { u"Type"_s, u"Zuzur"_s },
        { u"Where"_s, u"Internet"_s }, { u"Path"_s, u"Relayed (slower)"_s }, { u"IP address"_s, u"203.0.113.9"_s },
        { u"Connection"_s, u"QUIC"_s }, { u"Heartbeat"_s, u"every 20s"_s }, { u"Last hello"_s, u"last handshake 42s ago"_s },
        { u"Ruzoda version"_s, u"1.8.2"_s }, { u"Tunnel Code"_s, u"482913"_s }, { u"Auto-disconnect"_s, u"auto-off in 8h"_s } };
    EXPECT_EQ(rows(studio), expected);
    EXPECT_TRUE(studio->findChild<QLabel *>(u"RelayedWarning"_s));
    // The hand-over tip is the platform's: none here.
    EXPECT_EQ(bool(studio->findChild<QLabel *>(u"HandoffTip"_s)), !PlatformTexts::handoffTipText().isEmpty());

    auto *picker = WidgetChecks::child<QComboBox>(*details, u"KeepConnectedPicker"_s);
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->currentText(), u"8 hours"_s);
    // The united rectangle takes in both the popover and the card's window, so the saved image
    // shows how they sit together.
    WidgetChecks::saveScreenImage(u"ruzoda-device-details"_s, popover->geometry().united(m_window->frameGeometry()));

    // The clock moves with no new reply: the panel's own redraw ages the last hello.
    step(60);
    // The age goes from 42 to 102 seconds, which is shown in whole minutes as "1m". Index 7 is the
    // "Last hello" row, and the size check guards against reading past the end while the block is
    // missing or shorter.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto now = rows(block(*details, u"P2"_s));
            return now.size() > 7 && now[7].second == u"last handshake 1m ago"_s;
        },
        kDetailsWaitMs));

    // A second click on the chevron closes it.
    QTest::mouseClick(chevron, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !card.showDetails(); }, kDetailsWaitMs));
    EXPECT_FALSE(chevron->property("rotated").toBool());
}

TEST_F(RuzodaDeviceDetailsTest, TheLinkButtonMarksTheDeviceBusyAndSendsItsRequest)
{
    writeState(u"ruzoda-devices.json"_s, kDetailsDevices);
    // P2 is connected and paused at once, which shows that paused decides the dot's colour and the
    // status text, while the link button still disconnects.
    statusReply({ { "devices", json::array({ studioRelayed(true) }) } });
    // Neither request takes effect in the replies, so the in-flight entries hold while the test looks.
    RuzodaManager &manager = makeManager();
    await(manager.refreshStatus());
    RuzodaDeviceCard &card = showCard(manager);
    RuzodaDeviceDetails *details = openDetails(card);
    ASSERT_TRUE(details);
    EXPECT_EQ(dot(block(*details, u"P2"_s)), QColor::fromRgbF(1.0f, 0.584f, 0.0f)) << "the other side paused";
    // value(0) gives an empty pair when there are no rows, so a missing status row fails the
    // comparison instead of reading out of bounds.
    EXPECT_EQ(rows(block(*details, u"P2"_s)).value(0).second, u"Paused on Studio <i>Mac</i> (link warm)"_s)
        << "the remembered device's name";

    struct Case {
        QString peer;
        QString request;
        QString busyText;
    };
    // P1 has no status, so its button connects and sends "mount"; P2 is connected, so its button
    // sends "disconnect". P1 is still in flight when P2 is clicked, so the second case also shows
    // that one busy device does not block another.
    for (const Case &c : { Case { u"P1"_s, u"mount"_s, u"Connecting…"_s }, Case { u"P2"_s, u"disconnect"_s, u"Disconnecting…"_s } }) {
        SCOPED_TRACE(c.request.toStdString());
        RuzodaActionButton *link = linkButton(*details, c.peer);
        ASSERT_TRUE(link);
        QTest::mouseClick(link, Qt::LeftButton);
        // The block is redrawn at once: a busy button and the single in-flight row.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // The old pointer is only compared, since the redraw may already have deleted that
                // button. A different address together with busy() shows that the block was
                // rebuilt and not just relabelled.
                RuzodaActionButton *now = linkButton(*details, c.peer);
                return now && now != link && now->busy();
            },
            kDetailsWaitMs));
        // The extra parentheses keep the preprocessor from splitting the braced list at its
        // commas.
        EXPECT_EQ(rows(block(*details, c.peer)), (QList<std::pair<QString, QString>> { { u"Status"_s, c.busyText } }));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // The whole request log is searched because status requests may stand in between.
                // value() with a default lets a request without a "peer" field simply not match.
                for (const FakeRavelind::Request &r : m_daemon.requests())
                    if (r.parsed.value("cmd", "") == c.request.toStdString() && r.parsed.value("peer", "") == c.peer.toStdString())
                        return true;
                return false;
            },
            kDetailsWaitMs))
            << m_daemon.commands().join(u' ').toStdString();
    }
    EXPECT_TRUE(card.showDetails()) << "the link buttons leave the popover open";
}

TEST_F(RuzodaDeviceDetailsTest, ThePickerSetsTheKeepConnectedLength)
{
    // 45 is stored before the manager is made and is not one of the nine choices, which sets up
    // the case of a length the picker cannot show.
    UserDefaults::shared().setValue(u"RuzodaKeepConnectedMinutes"_s, 45);
    auto [manager, card] = showRelayedStudio();
    RuzodaDeviceDetails *details = openDetails(card);
    ASSERT_TRUE(details);
    auto *picker = WidgetChecks::child<QComboBox>(*details, u"KeepConnectedPicker"_s);
    ASSERT_TRUE(picker);
    QStringList labels;
    for (int i = 0; i < picker->count(); ++i)
        labels << picker->itemText(i);
    EXPECT_EQ(labels, (QStringList { u"15 minutes"_s, u"30 minutes"_s, u"1 hour"_s, u"2 hours"_s, u"4 hours"_s, u"8 hours"_s,
                          u"1 day"_s, u"1 week"_s, u"Always"_s }));
    EXPECT_EQ(picker->currentIndex(), -1) << "an older value is no choice";
    EXPECT_EQ(manager.keepConnectedMinutes(), 45) << "and stays until one is picked";

    struct Case {
        QString label;
        int minutes;
        bool deadline;
    };
    // "Always" is stored as 0 and must leave no deadline, while 1 week is 7 * 24 * 60 = 10080
    // minutes. Having "Always" in the middle shows that a deadline goes away and comes back.
    for (const Case &c : { Case { u"1 hour"_s, 60, true }, Case { u"Always"_s, 0, false }, Case { u"1 week"_s, 10080, true } }) {
        SCOPED_TRACE(c.label.toStdString());
        // As the user picks: the popup list, then a click on the entry.
        picker->showPopup();
        // The list belongs to the picker's popup, so it has to be visible before a click can land
        // on it.
        QAbstractItemView *list = picker->view();
        EXPECT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, kDetailsWaitMs));
        const QModelIndex entry = picker->model()->index(picker->findText(c.label), 0);
        // Scrolling comes before visualRect, which would otherwise lie outside the visible area
        // for an entry further down. The rectangle is in viewport coordinates, so the click goes
        // to the viewport and not to the view.
        list->scrollTo(entry);
        const QRect at = list->visualRect(entry);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at.center());
        // manager is a structured binding, which not every compiler lets a lambda capture by
        // default, hence the explicit init-capture.
        EXPECT_TRUE(QTest::qWaitFor(
            [&, &manager = manager] { return manager.keepConnectedMinutes() == c.minutes; }, kDetailsWaitMs));
        // The manager's value is awaited first; then the stored setting, the deadline and the
        // picker's text must agree with it.
        EXPECT_EQ(UserDefaults::shared().value(u"RuzodaKeepConnectedMinutes"_s).toInt(), c.minutes);
        EXPECT_EQ(manager.autoDisconnectAt().has_value(), c.deadline);
        EXPECT_EQ(picker->currentText(), c.label);
    }
}

TEST_F(RuzodaDeviceDetailsTest, EachShortcutClosesThePopoverThenPosts)
{
    auto [manager, card] = showRelayedStudio();

    struct Case {
        QString button;
        QString title;
        QString notification;
    };
    for (const Case &c : { Case { u"OpenDevicesButton"_s, u"Open Devices screen"_s, u"Velmora.openRuzodaDevices"_s },
             Case { u"ActivityMonitorButton"_s, u"Activity monitor"_s, u"Velmora.openRuzodaActivity"_s } }) {
        SCOPED_TRACE(c.notification.toStdString());
        // Observer, list and flag are new in each pass, so a post seen in the first case cannot
        // satisfy the second.
        QObject observer;
        QStringList seen;
        // Starts as true, so the later check for false can pass only if a handler ran and found
        // the popover closed.
        bool openWhenPosted = true;
        // Both notifications are observed in both cases, so a wrong or additional post appears in
        // seen. The name is captured by copy because the handler runs after this loop and its list
        // of names are gone.
        for (const QString &name : { QStringView(RuzodaDeviceDetails::kOpenDevices).toString(), QStringView(RuzodaDeviceDetails::kOpenActivity).toString() })
            AppBus::shared().observe(name, &observer, [&, name, &card = card](const BusNotification &) {
                seen << name;
                // Sampled inside the handler: a check after the click could not tell whether the
                // popover closed before or after the post.
                openWhenPosted = card.showDetails();
            });
        // Opened anew in each pass, because the shortcut of the previous pass closed it.
        RuzodaDeviceDetails *details = openDetails(card);
        ASSERT_TRUE(details);
        auto *button = WidgetChecks::child<QToolButton>(*details, c.button);
        ASSERT_TRUE(button);
        EXPECT_EQ(button->text(), c.title);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !seen.isEmpty(); }, kDetailsWaitMs));
        EXPECT_EQ(seen, QStringList { c.notification });
        EXPECT_FALSE(openWhenPosted) << "the popover closes before the post";
        EXPECT_FALSE(card.showDetails());
    }
}

TEST_F(RuzodaDeviceDetailsTest, TheClipboardSwitchFollowsTheManager)
{
    auto [manager, card] = showRelayedStudio();
    RuzodaDeviceDetails *details = openDetails(card);
    ASSERT_TRUE(details);
    // Finds the switch again at each call, since a change in the manager redraws the blocks and
    // replaces the check box.
    auto clipboardSwitch = [&](const QString &peer) {
        QWidget *b = block(*details, peer);
        return b ? b->findChild<QCheckBox *>(u"ClipboardSwitch"_s) : nullptr;
    };
    ASSERT_TRUE(clipboardSwitch(u"P1"_s));
    EXPECT_EQ(clipboardSwitch(u"P1"_s)->text(), u"Share my clipboard"_s);
    EXPECT_FALSE(clipboardSwitch(u"P1"_s)->isChecked());
    QTest::mouseClick(clipboardSwitch(u"P1"_s), Qt::LeftButton);
    // The manager's set is awaited first and the drawn switch second, which checks the click's way
    // in and the redraw's way back separately.
    EXPECT_TRUE(QTest::qWaitFor(
        [&, &manager = manager] { return manager.clipboardPeers().contains(u"P1"_s); }, kDetailsWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return clipboardSwitch(u"P1"_s) && clipboardSwitch(u"P1"_s)->isChecked(); }, kDetailsWaitMs));
    EXPECT_FALSE(manager.clipboardPeers().contains(u"P2"_s)) << "one device's switch";
    // Switching off goes through the manager without a click, so the switch must follow changes
    // that did not start in the popover.
    manager.setClipboardSharing(u"P1"_s, false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return clipboardSwitch(u"P1"_s) && !clipboardSwitch(u"P1"_s)->isChecked(); }, kDetailsWaitMs));
}

// The blocks are drawn afresh at each change the manager publishes (a status refresh every few
// seconds while the card shows). A click that comes just after one, before the event loop ran
// again, lands on the new button where the old one was; a press held while one comes keeps its
// button until it is let go, so the release completes the click. A press let go off the button
// clicks nothing, and the redraw it held back follows.
TEST_F(RuzodaDeviceDetailsTest, AClickAroundARedrawReachesItsButton)
{
    auto [manager, card] = showRelayedStudio();
    RuzodaDeviceDetails *details = openDetails(card);
    ASSERT_TRUE(details);
    // Events are sent to the native window and not to a widget, so Qt itself finds the button
    // under the point. A click aimed at a widget pointer would bypass the very delivery this test
    // is about.
    QWindow *popover = details->window()->windowHandle();
    ASSERT_TRUE(popover);
    // Counts matching requests so that a case can compare before and after; P1's "mount" appears
    // in two cases, and a mere search could not tell them apart.
    const auto requested = [&](const QString &cmd, const QString &peer) {
        const QList<FakeRavelind::Request> requests = m_daemon.requests();
        return std::count_if(requests.cbegin(), requests.cend(), [&](const FakeRavelind::Request &r) {
            return r.parsed.value("cmd", "") == cmd.toStdString() && r.parsed.value("peer", "") == peer.toStdString();
        });
    };

    struct Case {
        const char *name;
        QString peer;
        QString request;
        bool heldAcross;
        bool releasedOnButton;
    };
    // Neither request takes effect in the replies: a device clicked stays in flight, so each
    // device's clicked case comes last.
    for (const Case &c : { Case { "let go off the button", u"P1"_s, u"mount"_s, true, false },
             Case { "press held across a redraw", u"P1"_s, u"mount"_s, true, true },
             Case { "click right after a redraw", u"P2"_s, u"disconnect"_s, false, true } }) {
        SCOPED_TRACE(c.name);
        // The button must exist and be enabled before the press, because the previous case may
        // have left a redraw pending.
        ASSERT_TRUE(QTest::qWaitFor([&] { return linkButton(*details, c.peer) && linkButton(*details, c.peer)->isEnabled(); }, kDetailsWaitMs));
        RuzodaActionButton *link = linkButton(*details, c.peer);
        // The point is taken before the redraw, in the popover window's coordinates. It stays
        // valid for the new button only because the redraw leaves the layout unchanged.
        const QPoint at = link->mapTo(details->window(), link->rect().center());
        // The middle of the panel's top edge, 4 pixels down, serves as a spot off the link button.
        // A change of layout must keep it clear of clickable widgets.
        const QPoint away = details->mapTo(details->window(), QPoint(details->width() / 2, 4));
        const qsizetype before = requested(c.request, c.peer);
        if (c.heldAcross) {
            // The signal is emitted between press and release, so the redraw is requested while
            // the button is held down.
            QTest::mousePress(popover, Qt::LeftButton, {}, at);
            emit manager.statusesChanged();
            // The pointer moves off before the release, as in a real drag, so the button sees it
            // leave.
            if (!c.releasedOnButton)
                QTest::mouseMove(popover, away);
            QTest::mouseRelease(popover, Qt::LeftButton, {}, c.releasedOnButton ? at : away);
        } else {
            // No wait stands between the signal and the click; one would let the redraw finish
            // first and the case would test nothing special.
            emit manager.statusesChanged();
            QTest::mouseClick(popover, Qt::LeftButton, {}, at);
        }
        if (c.releasedOnButton) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return requested(c.request, c.peer) > before; }, kDetailsWaitMs))
                << m_daemon.commands().join(u' ').toStdString();
            EXPECT_TRUE(manager.inFlight().count(c.peer));
        } else {
            // link is only compared, as it may be deleted by now. Waiting for the redraw first
            // gives a mistaken request time to appear before the two checks below look for its
            // absence.
            EXPECT_TRUE(QTest::qWaitFor([&] { return linkButton(*details, c.peer) != link; }, kDetailsWaitMs))
                << "the held-back redraw follows";
            EXPECT_FALSE(manager.inFlight().count(c.peer));
            EXPECT_EQ(requested(c.request, c.peer), before);
        }
    }
}
