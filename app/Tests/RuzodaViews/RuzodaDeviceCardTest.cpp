// The device card on a real window against the real manager and the scripted daemon: what it
// shows, the light, Pause and Resume with their progress indicator, the status refresh while
// it is on screen, and no row at all without devices.
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "RuzodaFixture.h"
#include "RuzodaViews/Views/RuzodaDeviceCard.h"
#include "RuzodaViews/Views/TrafficLight.h"
#include "Support/QtPrinters.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

constexpr int kCardWaitMs = 30000;
const QByteArray kTwoDevices = R"([{"peer":"P1","name":"Laptop","addedAt":800000000,"readWrite":false},
    {"peer":"P2","name":"Studio <b>Mac</b>","addedAt":800000001,"readWrite":false}])";

class RuzodaDeviceCardTest : public RuzodaTest
{
protected:
    // The card's symbols, from the build's bundle, so that the screenshots show them.
    RuzodaDeviceCardTest()
    {
        QDir().mkpath(m_bundle.resources() + u"/symbols"_s);
        for (const char *symbol : { "laptopcomputer", "pause.fill", "play.fill" })
            m_bundle.copyResource(u"symbols/"_s + QLatin1StringView(symbol) + u".svg"_s,
                u"symbols/"_s + QLatin1StringView(symbol) + u".svg"_s);
    }

    double unixNow() const { return double(m_now.toMSecsSinceEpoch()) / 1000.0; }

    // The status replies in order (the last repeats).
    void statusReplies(const std::vector<json> &replies)
    {
        json steps = json::array();
        for (const json &r : replies)
            steps.push_back({ { "reply", reply(r) } });
        scriptReplies({ { "status", steps } });
    }

    json studioOnLan(double beatAgo) const
    {
        return { { "peer", "P2" }, { "name", "Studio" }, { "connected", true }, { "overLAN", true },
            { "lastBeat", unixNow() - beatAgo } };
    }

    // The card as the home places it: first in a column, above a row of its own.
    RuzodaDeviceCard &showCard(RuzodaManager &manager, RuzodaDeviceCard::Options options = {})
    {
        options.clock = [this] { return m_now; };
        m_window = std::make_unique<QWidget>();
        m_window->resize(420, 160);
        auto *column = new QVBoxLayout(m_window.get());
        column->setContentsMargins(10, 10, 10, 10);
        auto *card = new RuzodaDeviceCard(manager, options, m_window.get());
        column->addWidget(card);
        m_below = new QLabel(u"Below"_s, m_window.get());
        column->addWidget(m_below);
        column->addStretch(1);
        m_window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get(), kCardWaitMs));
        return *card;
    }

    static QString fullText(RuzodaDeviceCard &card, const QString &name)
    {
        QLabel *label = WidgetChecks::child<QLabel>(card, name);
        return label ? label->property("fullText").toString() : QString();
    }

    static bool shownChild(RuzodaDeviceCard &card, const QString &name)
    {
        QWidget *w = card.findChild<QWidget *>(name);
        return w && w->isVisible();
    }

    int statusRequests() const
    {
        return int(m_daemon.commands().count(u"status"_s));
    }

    std::unique_ptr<QWidget> m_window;
    QLabel *m_below = nullptr;
};

} // namespace

TEST_F(RuzodaDeviceCardTest, WithoutDevicesTheCardTakesNoRow)
{
    statusReplies({ json::object() });
    RuzodaManager &manager = makeManager();
    RuzodaDeviceCard &card = showCard(manager);
    EXPECT_FALSE(card.isVisible());
    EXPECT_LE(m_below->geometry().top(), 12) << "the next row starts where the card would";

    // A device remembered later brings the card in.
    writeState(u"ruzoda-devices.json"_s, kTwoDevices);
    statusReplies({ { { "devices", json::array({ studioOnLan(5) }) } } });
    await(manager.refreshStatus());
    EXPECT_TRUE(QTest::qWaitFor([&] { return card.isVisible(); }, kCardWaitMs));
}

TEST_F(RuzodaDeviceCardTest, TheLiveDeviceIsShownWithItsLightAndPauseThenResume)
{
    writeState(u"ruzoda-devices.json"_s, kTwoDevices);
    // After the first refresh the daemon reports the pause the card asked for.
    json paused = { { "devices", json::array({ studioOnLan(5) }) }, { "paused", true } };
    statusReplies({ { { "devices", json::array({ studioOnLan(5) }) }, { "rateIn", 4096 } }, paused });
    RuzodaManager &manager = makeManager();
    await(manager.refreshStatus());
    RuzodaDeviceCard::Options slow;
    slow.refreshMs = 3600000;
    RuzodaDeviceCard &card = showCard(manager, slow);

    ASSERT_TRUE(card.isVisible());
    EXPECT_EQ(fullText(card, u"DeviceName"_s), u"Studio <b>Mac</b>"_s) << "names are plain text";
    EXPECT_EQ(WidgetChecks::child<QLabel>(card, u"DeviceName"_s)->textFormat(), Qt::PlainText);
    EXPECT_EQ(fullText(card, u"StatusLine"_s), u"Connected · Local network · last handshake 5s ago"_s);
    auto *light = WidgetChecks::child<TrafficLight>(card, u"TrafficLight"_s);
    ASSERT_TRUE(light);
    EXPECT_EQ(light->state(), TrafficLight::LightState::Green);
    EXPECT_TRUE(light->pulse()) << "4096 bytes a second flow";
    EXPECT_TRUE(light->pulseRunning());
    EXPECT_EQ(light->litColor(), QColor::fromRgbF(0.2f, 0.78f, 0.35f));
    EXPECT_TRUE(QTest::qWaitFor([&] { return light->bandOpacities()[2] < 0.9; }, kCardWaitMs)) << "the lit lamp breathes";
    EXPECT_EQ(light->bandOpacities()[0], 0.16);
    EXPECT_TRUE(shownChild(card, u"PauseButton"_s));
    EXPECT_FALSE(shownChild(card, u"ResumeButton"_s));
    WidgetChecks::saveScreenImage(u"ruzoda-device-card-live"_s, QRect(m_window->mapToGlobal(QPoint(0, 0)), m_window->size()));

    WidgetChecks::child<QPushButton>(card, u"PauseButton"_s)->click();
    EXPECT_TRUE(card.actionPending());
    EXPECT_TRUE(shownChild(card, u"ActionPending"_s));
    EXPECT_FALSE(shownChild(card, u"PauseButton"_s));
    EXPECT_TRUE(manager.userPaused());
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_daemon.commands().contains(u"pause"_s); }, kCardWaitMs))
        << m_daemon.commands().join(u' ').toStdString();

    EXPECT_TRUE(QTest::qWaitFor([&] { return !card.actionPending(); }, kCardWaitMs));
    EXPECT_TRUE(shownChild(card, u"ResumeButton"_s)) << "the pause has already taken";
    EXPECT_EQ(fullText(card, u"StatusLine"_s), u"Paused by you · Local network · last handshake 5s ago"_s);
    EXPECT_EQ(WidgetChecks::child<QLabel>(card, u"StatusLine"_s)->palette().color(QPalette::WindowText),
        QColor::fromRgbF(1.0f, 0.584f, 0.0f));
    EXPECT_EQ(light->state(), TrafficLight::LightState::Yellow);
    EXPECT_FALSE(light->pulse());

    WidgetChecks::child<QPushButton>(card, u"ResumeButton"_s)->click();
    EXPECT_FALSE(manager.userPaused());
    EXPECT_TRUE(shownChild(card, u"ActionPending"_s));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_daemon.commands().contains(u"resume"_s); }, kCardWaitMs));
}

TEST_F(RuzodaDeviceCardTest, WhileShownTheCardRefreshesAndItsAgeAdvances)
{
    writeState(u"ruzoda-devices.json"_s, kTwoDevices);
    statusReplies({ { { "devices", json::array({ studioOnLan(5) }) } } });
    RuzodaManager &manager = makeManager();
    await(manager.refreshStatus());
    RuzodaDeviceCard::Options fast;
    fast.refreshMs = 50;
    fast.redrawMs = 50;
    RuzodaDeviceCard &card = showCard(manager, fast);
    const int before = statusRequests();
    EXPECT_TRUE(QTest::qWaitFor([&] { return statusRequests() >= before + 2; }, kCardWaitMs));

    // The clock moves on with no new reply content: the periodic redraw ages the line.
    step(50);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return fullText(card, u"StatusLine"_s) == u"Connected · Local network · last handshake 55s ago"_s; },
        kCardWaitMs))
        << fullText(card, u"StatusLine"_s).toStdString();

    // Past the manager's health limit the link reads as reconnecting, in orange, without Pause.
    step(30);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return fullText(card, u"StatusLine"_s) == u"Reconnecting… · no response from Studio"_s; }, kCardWaitMs))
        << fullText(card, u"StatusLine"_s).toStdString();
    EXPECT_EQ(WidgetChecks::child<TrafficLight>(card, u"TrafficLight"_s)->state(), TrafficLight::LightState::Yellow);
    EXPECT_FALSE(shownChild(card, u"PauseButton"_s));
    EXPECT_TRUE(shownChild(card, u"Waiting"_s));
    EXPECT_EQ(WidgetChecks::child<QLabel>(card, u"WaitingText"_s)->text(), u"Reconnecting…"_s);

}
