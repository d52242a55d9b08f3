// The bridge's views as a user meets them: this application under Xvfb, its bridge daemon
// started in a network namespace of its own, and next door a second device (velmora-tool with
// its own home and the build's ravelind) in another namespace joined to it by a veth pair. The
// Home tab's device card with its details popover, the Devices tab pairing by code, and the
// Ruzoda Activity window during a copy through the device's rclone remote, all driven with the
// X server's pointer and keyboard.
#include <csignal>
#include <functional>
#include <memory>
#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QCalendarWidget>
#include <QCryptographicHash>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QGraphicsProxyWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include "AppShell/AppShellHarness.h"
#include "AppShell/SimpleHomeLaunch.h"
#include "Platform/AppBus.h"
#include "Platform/UserDefaults.h"
#include "Ruzoda/RuzodaManager.h"
#include "RuzodaViews/Views/ActivityLogList.h"
#include "RuzodaViews/Views/DevicesTabView.h"
#include "RuzodaViews/Views/RuzodaActivityView.h"
#include "RuzodaViews/Views/RuzodaDeviceCard.h"
#include "RuzodaViews/Views/RuzodaDeviceDetails.h"
#include "RuzodaViews/Views/TrafficLight.h"
#include "SimpleRoot/Views/SimpleRootView.h"
#include "Support/RealPointer.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TestBundle.h"
#include "Support/WidgetChecks.h"
#include "../Ruzoda/BridgeSides.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

constexpr int kViewsWaitMs = kBridgeWaitMs;
// About ten seconds at the copy's pace: long enough for the charts to draw a rising line and for
// the history to record a sample, in a fifth of the bytes (and of the bridge's work) of 200 MB at
// 20 MiB/s.
constexpr qint64 kViewsBigFileBytes = 40LL * 1000 * 1000;

QWidget *viewsWindow(const QString &title)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowTitle() == title)
            return window;
    }
    return nullptr;
}

// Clicks the widget `find` gives in its middle with the X server's pointer once it is on screen
// and enabled, scrolled into view first when it lies in a scroll area. The widget is asked for
// again at each step: a panel that draws its parts afresh replaces it in the same place.
bool viewsClick(const std::function<QWidget *()> &find)
{
    const auto ready = [&] {
        QWidget *target = find();
        return target && target->isVisible() && target->isEnabled() ? target : nullptr;
    };
    if (!QTest::qWaitFor([&] { return ready() != nullptr; }, kViewsWaitMs))
        return false;
    // Content in the simple window's scene has no window of its own; that window was shown.
    if (QWidget *target = ready(); target && !target->window()->graphicsProxyWidget()) {
        const QPointer<QWidget> window = target->window();
        if (!QTest::qWaitForWindowExposed(window, kViewsWaitMs))
            return false;
    }
    if (!QTest::qWaitFor([&] { return ready() != nullptr; }, kViewsWaitMs))
        return false;
    for (QWidget *up = ready()->parentWidget(); up; up = up->parentWidget()) {
        if (auto *scroll = qobject_cast<QScrollArea *>(up)) {
            const QPointer<QScrollArea> area = scroll;
            if (!WidgetChecks::scrolledIntoView(*scroll, *ready(), kViewsWaitMs) || !area)
                return false;
            break;
        }
    }
    if (!QTest::qWaitFor([&] { return ready() != nullptr; }, kViewsWaitMs))
        return false;
    // The simple window shows its content through a scaled scene.
    const QPoint centre = SimpleRootView::onScreen(*ready()).center();
    return RealPointer::xdotool({ u"mousemove"_s, QString::number(centre.x()), QString::number(centre.y()) })
        && RealPointer::click();
}

bool viewsClick(QWidget *widget)
{
    const QPointer<QWidget> target = widget;
    return viewsClick([target] { return target.data(); });
}

// The whole screen as the X server shows it, once every shown window painted what it holds.
void viewsScreenshot(const QString &name)
{
    QCoreApplication::processEvents();
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            window->repaint();
    }
    QTest::qWait(300);
    WidgetChecks::saveScreenImage(u"bridge-views-e2e-"_s + name);
}

QString viewsText(const QWidget *in, const QString &name)
{
    const auto *label = in ? in->findChild<QLabel *>(name) : nullptr;
    if (!label)
        return {};
    const QVariant full = label->property("fullText");
    return full.isValid() ? full.toString() : label->text();
}

class BridgeViewsEndToEnd : public testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs the X display of the widget tests";
        if (const std::optional<std::string> missing = RealPointer::missing())
            GTEST_SKIP() << *missing;
        if (!QFileInfo(u"/usr/bin/rclone"_s).isExecutable())
            GTEST_SKIP() << "skipped: rclone is not installed";
        m_net = std::make_unique<ruzoda::p2p::test::LinkedNamespaces>(
            std::string("bviews-") + testing::UnitTest::GetInstance()->current_test_info()->name());
        if (!m_net->skip().empty())
            GTEST_SKIP() << "skipped: " << m_net->skip();
        ASSERT_TRUE(m_net->error().empty()) << m_net->error();
        m_a.ns = &m_net->a();
        ASSERT_TRUE(QDir().mkpath(m_a.home()));
        prepareHomeWithoutDrive(m_home, m_environment);
        // The daemons' logs, for a failure's message.
        m_environment.set("RUZODA_DEBUG", u"1"_s);
        UserDefaults::shared().setValue(u"UIMode"_s, u"simple"_s);
        placeNamespacedDaemon();
    }

    void TearDown() override
    {
        for (QProcess *process : { m_copy.get() }) {
            if (process && process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(30000);
            }
        }
        m_harness.reset();
        if (m_showing.process && m_showing.process->state() != QProcess::NotRunning) {
            m_showing.process->closeWriteChannel();
            if (!m_showing.process->waitForFinished(30000))
                m_showing.process->kill();
        }
    }

    // The daemon this application starts is the build's, run inside B's namespace.
    void placeNamespacedDaemon()
    {
        m_bundle.linkBuildBundle({ u"ravelind"_s });
        const QString ip = QStandardPaths::findExecutable(u"ip"_s, { u"/usr/sbin"_s, u"/sbin"_s, u"/usr/bin"_s, u"/bin"_s });
        ASSERT_FALSE(ip.isEmpty());
        const QString daemon = QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/Resources/bin/ravelind"_s;
        QFile wrapper(m_bundle.resources() + u"/bin/ravelind"_s);
        ASSERT_TRUE(wrapper.open(QIODevice::WriteOnly | QIODevice::Truncate));
        wrapper.write(u"#!/bin/sh\nexec '%1' netns exec '%2' '%3' \"$@\"\n"_s
                          .arg(ip, QString::fromStdString(m_net->b().name()), daemon)
                          .toUtf8());
        wrapper.close();
        ASSERT_TRUE(wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // A program in B's namespace under B's home, as the application's own would run.
    std::unique_ptr<QProcess> runOnB(const QString &program, const QStringList &arguments)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto &[name, value] : TempHome::layOut(m_home.path()))
            env.insert(QString::fromLatin1(name), value);
        env.insert(u"VELMORA_BUNDLE_DIR"_s, QStringLiteral(VELMORA_BUNDLE_DIR));
        process->setProcessEnvironment(env);
        startInNamespace(*process, m_net->b(), QStringList { program } + arguments);
        return process;
    }

    // A's run ends, and its daemon with it.
    bool stopA()
    {
        m_showing.process->closeWriteChannel();
        const bool ended = m_showing.process->waitForFinished(kViewsWaitMs);
        // The next run's replies are read afresh.
        m_showing.out.clear();
        return ended;
    }

    // A keeps running with sharing open: its code.
    QString openSharingOnA()
    {
        return openSharingCode(m_a, m_showing);
    }

    // B's id as A lists it, once A lists a device.
    QString bAsSeenByA()
    {
        const std::optional<json> listed = m_showing.waitLine([](const json &l) {
            if (l.value("changed", "") != "statuses")
                return false;
            for (const json &s : l["value"])
                if (!s.value("peer", "").empty())
                    return true;
            return false;
        });
        EXPECT_TRUE(listed) << m_showing.out.toStdString();
        return listed ? QString::fromStdString((*listed)["value"][0].value("peer", "")) : QString();
    }

    // B's tool pairs with A's code before the application starts: A's id.
    QString pairBWithAByTool(const QString &code)
    {
        std::unique_ptr<QProcess> pair =
            runOnB(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s, { u"bridge"_s, u"pair"_s, code });
        pair->closeWriteChannel();
        EXPECT_TRUE(pair->waitForFinished(kViewsWaitMs));
        const QList<json> out = Side::lines(pair->readAllStandardOutput());
        EXPECT_EQ(pair->exitCode(), 0) << (out.isEmpty() ? std::string("no output") : out.first().dump());
        return out.isEmpty() ? QString() : QString::fromStdString(out.first().value("peer", ""));
    }

    // A shares one folder with B, read-only.
    void shareFromA(const QString &b, const QString &name, const QString &path)
    {
        m_showing.send({ { "cmd", "set-device-shares" }, { "peer", b.toStdString() },
            { "folders", { { { "name", name.toStdString() }, { "path", path.toStdString() }, { "rw", false } } } } });
        ASSERT_TRUE(m_showing.waitLine([](const json &l) {
            return l.contains("reply") && l["reply"].value("ok", false) && !l["reply"].contains("code");
        })) << m_showing.out.toStdString();
    }

    // A's status of B: its confirmation code, once A sees B connected.
    QString tunnelCodeOnA(const QString &b)
    {
        QString code;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                m_showing.send({ { "cmd", "status" } });
                return m_showing
                    .waitLine(
                        [&](const json &l) {
                            if (!l.contains("reply") || !l["reply"].contains("devices"))
                                return false;
                            for (const json &d : l["reply"]["devices"])
                                if (d.value("peer", "") == b.toStdString() && d.value("connected", false)
                                    && !d.value("confirm", "").empty()) {
                                    code = QString::fromStdString(d.value("confirm", ""));
                                    return true;
                                }
                            return false;
                        },
                        1000)
                    .has_value();
            },
            kViewsWaitMs))
            << m_showing.out.toStdString();
        return code;
    }

    QStringList rcloneRemotesOnB()
    {
        std::unique_ptr<QProcess> list = runOnB(u"/usr/bin/rclone"_s, { u"listremotes"_s });
        list->closeWriteChannel();
        if (!list->waitForFinished(kViewsWaitMs))
            return {};
        return QString::fromUtf8(list->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

    // Opens the card's details with a click on its chevron; a click that came while the
    // window was still settling is given again, as a user would.
    bool openDetails(RuzodaDeviceCard *card)
    {
        QWidget *window = m_harness->delegate().simpleWindow();
        if (!window || !WidgetChecks::shownOnScreen(*window, *card, kViewsWaitMs))
            return false;
        const auto shown = [card] { return card->details() && card->details()->isVisible(); };
        return QTest::qWaitFor(
            [&] {
                return shown()
                    || (viewsClick(card->findChild<QToolButton *>(u"DetailsButton"_s)) && QTest::qWaitFor(shown, 3000));
            },
            kViewsWaitMs);
    }

    bool connectedTo(const QString &peer) const
    {
        const std::optional<Ruzoda::DeviceStatus> status = m_harness->ruzoda->device(peer);
        return status && status->connected && status->linkReady;
    }

    QString logs()
    {
        QFile bLog(m_home.file(u".velmora/state/ruzoda/ravelind.log"_s));
        const QString bText = bLog.open(QIODevice::ReadOnly) ? QString::fromUtf8(bLog.readAll()) : QString();
        m_showing.out += m_showing.process ? m_showing.process->readAllStandardOutput() : QByteArray();
        // Without the gate's line for every dial.
        const auto quiet = [](const QString &log) {
            QStringList kept = log.split(u'\n');
            kept.removeIf([](const QString &line) { return line.contains(u"gater:"_s) || line.contains(u"mdns: found"_s); });
            return kept.join(u'\n').right(6000);
        };
        return u"A's run: "_s + QString::fromUtf8(m_showing.out.right(4000)) + u"\nA's daemon: "_s + quiet(m_a.daemonLog())
            + u"\nB's daemon: "_s + quiet(bText);
    }

    ScopedEnvironment m_environment;
    TempHome m_home;
    TestBundle m_bundle { u"4.2.0"_s, u"420"_s };
    std::unique_ptr<ruzoda::p2p::test::LinkedNamespaces> m_net;
    Side m_a;
    Running m_showing;
    std::unique_ptr<QProcess> m_copy;
    std::unique_ptr<AppShellHarness> m_harness;
};

// A's device on the Home tab's card: the green light and the local-network line; the details
// popover shows the Tunnel Code A shows; Disconnect; after a relaunch (a daemon keeps refusing
// a device it disconnected until it restarts) Connect, which makes A's rclone remote; a copy
// through that remote drawn by the Ruzoda Activity window opened from the popover; then
// today's history.
TEST_F(BridgeViewsEndToEnd, TheHomeCardLinksAndTheActivityWindowDrawsACopyThroughTheRemote)
{
    const QString code = openSharingOnA();
    ASSERT_FALSE(code.isEmpty());
    const QString a = pairBWithAByTool(code);
    ASSERT_FALSE(a.isEmpty()) << logs().toStdString();
    const QString b = bAsSeenByA();
    ASSERT_FALSE(b.isEmpty());

    // A's folder with the big file, shared with B.
    const QString media = m_a.home() + u"/Shared/Media"_s;
    ASSERT_TRUE(QDir().mkpath(media));
    QByteArray digest;
    {
        QFile big(media + u"/big.bin"_s);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        QByteArray block(1000 * 1000, Qt::Uninitialized);
        QRandomGenerator generator(137);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (qint64 written = 0; written < kViewsBigFileBytes; written += block.size()) {
            generator.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            ASSERT_EQ(big.write(block), block.size());
            hash.addData(block);
        }
        digest = hash.result();
    }
    ASSERT_NO_FATAL_FAILURE(shareFromA(b, u"Media"_s, media));

    // B: this application on its Home tab, launched: its bridge starts with it.
    SimpleHomeView *home = launchSimpleHome(m_harness, kViewsWaitMs);
    ASSERT_NE(home, nullptr);
    m_harness->delegate().applicationDidFinishLaunching();
    ASSERT_TRUE(closeNotificationBubble(home, kViewsWaitMs));
    auto *card = home->findChild<RuzodaDeviceCard *>(u"RuzodaDeviceCard"_s);
    ASSERT_NE(card, nullptr);
    const QRegularExpression localLine(u"^Connected · Local network · last handshake \\d+s ago$"_s);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return card->isVisible() && card->findChild<TrafficLight *>()->state() == RuzodaCardTexts::LightState::Green
                && localLine.match(viewsText(card, u"StatusLine"_s)).hasMatch();
        },
        kViewsWaitMs))
        << "shown: " << viewsText(card, u"StatusLine"_s).toStdString() << "\n" << logs().toStdString();
    EXPECT_EQ(viewsText(card, u"DeviceName"_s), m_harness->ruzoda->devices().first().name);
    ASSERT_TRUE(WidgetChecks::shownOnScreen(*m_harness->delegate().simpleWindow(), *card, kViewsWaitMs));
    viewsScreenshot(u"card"_s);

    // The details popover, under the chevron: the Tunnel Code is the one A shows.
    const QString tunnel = tunnelCodeOnA(b);
    ASSERT_EQ(tunnel.size(), 6);
    ASSERT_TRUE(openDetails(card));
    const auto block = [&]() -> QWidget * {
        return card->details() ? card->details()->findChild<QWidget *>(u"DeviceBlock:"_s + a) : nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewsText(block(), u"RowValue:Tunnel Code"_s) == tunnel; }, kViewsWaitMs))
        << viewsText(block(), u"RowValue:Tunnel Code"_s).toStdString();
    EXPECT_EQ(viewsText(block(), u"RowValue:Where"_s), u"Local network"_s);
    viewsScreenshot(u"popover"_s);

    // Disconnect: "Disconnecting…" while the link is still up, then not connected.
    // The device's link button, whichever the panel's last redraw made.
    const auto linkButton = [&]() -> QWidget * {
        return block() ? block()->findChild<QAbstractButton *>(u"LinkButton"_s) : nullptr;
    };
    auto *link = block()->findChild<QAbstractButton *>(u"LinkButton"_s);
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(link->text().contains(u"Disconnect"_s)) << link->text().toStdString();
    QStringList statusTexts;
    const auto noteStatus = [&] {
        const QString text = viewsText(block(), u"RowValue:Status"_s);
        if (!text.isEmpty() && (statusTexts.isEmpty() || statusTexts.last() != text))
            statusTexts << text;
    };
    // Sampled at each change too: under load the click and the daemon's answer can be handled
    // within one pass of the event loop, between two polls below.
    QObject sampler;
    for (auto signal : { &RuzodaManager::inFlightChanged, &RuzodaManager::statusesChanged })
        QObject::connect(m_harness->ruzoda, signal, &sampler, noteStatus);
    ASSERT_TRUE(viewsClick(linkButton));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            noteStatus();
            const std::optional<Ruzoda::DeviceStatus> status = m_harness->ruzoda->device(a);
            return (!status || !status->connected) && m_harness->ruzoda->inFlight().empty();
        },
        kViewsWaitMs))
        << statusTexts.join(u" | "_s).toStdString() << "\n" << logs().toStdString();
    noteStatus();
    EXPECT_TRUE(statusTexts.contains(u"Disconnecting…"_s)) << statusTexts.join(u" | "_s).toStdString();
    EXPECT_EQ(viewsText(card, u"StatusLine"_s), u"Connecting…"_s);
    EXPECT_EQ(card->findChild<TrafficLight *>()->state(), RuzodaCardTexts::LightState::Yellow);
    viewsScreenshot(u"disconnected"_s);

    // The daemon refuses A until it restarts: A goes away and B quits; B's next launch finds
    // A gone, and Connect, clicked as A comes back, links and makes A's remote.
    ASSERT_TRUE(stopA());
    m_harness->delegate().requestTermination();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_harness->exits == 1; }, kViewsWaitMs));
    m_harness.reset();
    home = launchSimpleHome(m_harness, kViewsWaitMs);
    ASSERT_NE(home, nullptr);
    m_harness->delegate().applicationDidFinishLaunching();
    ASSERT_TRUE(closeNotificationBubble(home, kViewsWaitMs));
    card = home->findChild<RuzodaDeviceCard *>(u"RuzodaDeviceCard"_s);
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->isVisible(); }, kViewsWaitMs));
    EXPECT_EQ(viewsText(card, u"StatusLine"_s), u"Connecting…"_s);
    ASSERT_TRUE(openDetails(card));
    const QString remote = RuzodaManager::remoteName(a);
    EXPECT_FALSE(rcloneRemotesOnB().contains(remote + u':'));
    QAbstractButton *connectButton = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            connectButton = block() ? block()->findChild<QAbstractButton *>(u"LinkButton"_s) : nullptr;
            return connectButton && connectButton->text().contains(u"Connect"_s)
                && !connectButton->text().contains(u"Disconnect"_s) && connectButton->isEnabled();
        },
        kViewsWaitMs));
    // The relaunched manager's changes are sampled as well: A is still away, so the attempt
    // can end within one pass of the event loop under load.
    statusTexts.clear();
    QObject connectSampler;
    for (auto signal : { &RuzodaManager::inFlightChanged, &RuzodaManager::statusesChanged })
        QObject::connect(m_harness->ruzoda, signal, &connectSampler, noteStatus);
    ASSERT_TRUE(viewsClick(linkButton));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            noteStatus();
            return statusTexts.contains(u"Connecting…"_s);
        },
        kViewsWaitMs))
        << statusTexts.join(u" | "_s).toStdString();
    ASSERT_FALSE(openSharingOnA().isEmpty());
    ASSERT_NO_FATAL_FAILURE(shareFromA(b, u"Media"_s, media));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return connectedTo(a) && rcloneRemotesOnB().contains(remote + u':'); }, kViewsWaitMs))
        << "remotes: " << rcloneRemotesOnB().join(u' ').toStdString() << ", connected: " << connectedTo(a)
        << ", in flight: " << m_harness->ruzoda->inFlight().size()
        << ", error: " << m_harness->ruzoda->lastError().value_or(QString()).toStdString() << "\n" << logs().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return localLine.match(viewsText(card, u"StatusLine"_s)).hasMatch(); }, kViewsWaitMs))
        << viewsText(card, u"StatusLine"_s).toStdString();

    // The popover's "Activity monitor" button closes it and opens the window.
    QAbstractButton *monitor = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            monitor = card->details() ? card->details()->findChild<QAbstractButton *>(u"ActivityMonitorButton"_s) : nullptr;
            return monitor != nullptr;
        },
        kViewsWaitMs));
    ASSERT_TRUE(viewsClick(monitor));
    QWidget *window = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (window = viewsWindow(u"Velmora — Ruzoda Activity"_s)) != nullptr; }, kViewsWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !card->showDetails(); }, kViewsWaitMs));
    auto *view = window->findChild<RuzodaActivityView *>();
    ASSERT_NE(view, nullptr);
    const QDateTime runStart = QDateTime::currentDateTimeUtc();

    // rclone fetches the file through the remote, held to a pace the charts can follow.
    const QString fetched = m_home.file(u"Fetched"_s);
    m_copy = runOnB(u"/usr/bin/rclone"_s, { u"copy"_s, remote + u":Media/big.bin"_s, fetched, u"--bwlimit"_s, u"4M"_s });
    m_copy->closeWriteChannel();

    // A rising line: a live sample of A receiving after one that received less.
    const auto rising = [&] {
        const auto &live = view->state().liveSamples();
        const auto samples = live.find(a);
        if (samples == live.end())
            return false;
        for (qsizetype n = 1; n < samples->second.size(); ++n)
            if (samples->second[n].rateIn > samples->second[n - 1].rateIn && samples->second[n].rateIn > 0)
                return true;
        return false;
    };
    const QString zero = RuzodaActivityState::formatRate(0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QString receiving = viewsText(view, u"ReceivingValue"_s);
            return rising() && !receiving.isEmpty() && receiving != zero && view->state().summary().transferring;
        },
        kViewsWaitMs))
        << "receiving: " << viewsText(view, u"ReceivingValue"_s).toStdString()
        << ", copy: " << m_copy->readAllStandardError().toStdString() << "\n" << logs().toStdString();
    // A copy through the remote is not an event of the bridge's log: the current-transfer line
    // stays idle and the log holds the link's events only.
    EXPECT_EQ(viewsText(view, u"CurrentTransferText"_s), u"Idle — no transfer in progress"_s);
    viewsScreenshot(u"activity-live"_s);

    ASSERT_TRUE(m_copy->waitForFinished(3 * kViewsWaitMs));
    EXPECT_EQ(m_copy->exitCode(), 0) << m_copy->readAllStandardError().toStdString();
    {
        QFile copied(fetched + u"/big.bin"_s);
        ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        ASSERT_TRUE(hash.addData(&copied));
        EXPECT_EQ(hash.result(), digest);
    }
    const RuzodaActivityState::LogRows rows = view->state().logRows();
    QStringList logged;
    for (const Ruzoda::ActivityEvent &event : rows.shown)
        logged << event.text;
    EXPECT_TRUE(logged.contains(u"Connected"_s)) << logged.join(u" | "_s).toStdString();
    EXPECT_TRUE(logged.contains(u"Disconnected"_s)) << logged.join(u" | "_s).toStdString();
    for (const Ruzoda::ActivityEvent &event : rows.shown)
        EXPECT_TRUE(event.kind != Ruzoda::ActivityEvent::Kind::Received && event.kind != Ruzoda::ActivityEvent::Kind::Sent)
            << event.text.toStdString();
    EXPECT_EQ(view->logList().model()->rowCount(), rows.shown.size());
    ASSERT_TRUE(WidgetChecks::scrolledIntoView(view->scrollArea(), view->logList(), kViewsWaitMs));
    viewsScreenshot(u"activity-log"_s);
    view->scrollArea().ensureVisible(0, 0);

    // Today's history, once the manager recorded a sample during the run: chosen in the day
    // picker's calendar, as a user picks it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !m_harness->ruzoda->historySamples(u"all"_s, runStart, QDateTime::currentDateTimeUtc()).isEmpty();
        },
        kViewsWaitMs));
    auto *day = view->findChild<QDateEdit *>(u"DayPicker"_s);
    ASSERT_NE(day, nullptr);
    ASSERT_TRUE(RealPointer::moveTo(*day, QPoint(day->width() - 8, day->height() / 2)) && RealPointer::click());
    QCalendarWidget *calendar = day->calendarWidget();
    ASSERT_TRUE(QTest::qWaitFor([&] { return calendar->isVisible(); }, kViewsWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(calendar->window()));
    ASSERT_TRUE(RealPointer::xdotool({ u"key"_s, u"Return"_s }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->state().selectedDay().has_value(); }, kViewsWaitMs));
    EXPECT_EQ(view->state().selectedDay()->date(), QDate::currentDate());
    const QList<RuzodaActivityState::Sample> history = view->state().samples();
    const auto duringRun = std::count_if(history.cbegin(), history.cend(), [&](const RuzodaActivityState::Sample &s) {
        return s.date >= runStart.addSecs(-1);
    });
    EXPECT_GE(duringRun, 1) << history.size();
    auto *live = view->findChild<QPushButton *>(u"LiveButton"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return live->isVisible() && !calendar->isVisible(); }, kViewsWaitMs));
    viewsScreenshot(u"activity-today"_s);
}

// Pairing in the Devices tab by typing A's code, then forgetting A there.
TEST_F(BridgeViewsEndToEnd, TheDevicesTabPairsByTypedCodeAndForgets)
{
    const QString code = openSharingOnA();
    ASSERT_FALSE(code.isEmpty());
    m_harness = std::make_unique<AppShellHarness>();
    m_harness->delegate().setUpMainUI();
    m_harness->delegate().applicationDidFinishLaunching();
    // What the simple window's "Devices…" item posts.
    AppBus::shared().post(u"Velmora.openRuzodaDevices"_s);
    QWidget *window = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (window = viewsWindow(u"Velmora — Remotes & Accounts"_s)) != nullptr; }, kViewsWaitMs));
    auto *tab = window->findChild<DevicesTabView *>();
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->isVisible(); }, kViewsWaitMs));

    auto *field = tab->findChild<QLineEdit *>(u"PairCodeField"_s);
    auto *pair = tab->findChild<QPushButton *>(u"PairButton"_s);
    ASSERT_TRUE(field && pair);
    EXPECT_FALSE(pair->isEnabled()) << "no code typed yet";
    ASSERT_TRUE(viewsClick(field));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, kViewsWaitMs));
    ASSERT_TRUE(RealPointer::xdotool({ u"type"_s, u"--delay"_s, u"30"_s, code }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pair->isEnabled(); }, kViewsWaitMs)) << field->text().toStdString();
    ASSERT_TRUE(viewsClick(pair));

    QString a;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (m_harness->ruzoda->devices().isEmpty())
                return false;
            a = m_harness->ruzoda->devices().first().peer;
            return viewsText(tab, u"PairedWithLabel"_s).contains(u"Paired with "_s)
                && tab->findChild<QWidget *>(u"DeviceRow:"_s + a) != nullptr;
        },
        kViewsWaitMs))
        << "error: " << viewsText(tab, u"PairErrorLabel"_s).toStdString() << "\n" << logs().toStdString();
    EXPECT_EQ(viewsText(tab, u"PairedWithLabel"_s), u"Paired with "_s + m_harness->ruzoda->devices().first().name);
    EXPECT_TRUE(field->text().isEmpty()) << field->text().toStdString();
    ASSERT_FALSE(bAsSeenByA().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return connectedTo(a); }, kViewsWaitMs)) << logs().toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return viewsText(tab->findChild<QWidget *>(u"DeviceRow:"_s + a), u"TunnelCode"_s).size() == 6; }, kViewsWaitMs));
    // The rows are built afresh on each change of the bridge's state: each look finds the row anew.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QWidget *row = nullptr;
            for (QWidget *built : tab->findChildren<QWidget *>(u"DeviceRow:"_s + a))
                row = built->isVisible() ? built : row;
            QScrollArea *scroll = nullptr;
            for (QWidget *up = row; up && !scroll; up = up->parentWidget())
                scroll = qobject_cast<QScrollArea *>(up);
            if (!row || !scroll)
                return false;
            scroll->ensureWidgetVisible(row);
            return scroll->viewport()->rect().contains(QRect(row->mapTo(scroll->viewport(), QPoint()), row->size()));
        },
        kViewsWaitMs));
    viewsScreenshot(u"devices-paired"_s);

    // Forget: the row goes, and with it the device from the devices file.
    QAbstractButton *forget = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            forget = nullptr;
            for (QWidget *row : tab->findChildren<QWidget *>(u"DeviceRow:"_s + a)) {
                if (row->isVisible())
                    forget = row->findChild<QAbstractButton *>(u"ForgetButton"_s);
            }
            return forget && forget->isEnabled();
        },
        kViewsWaitMs));
    ASSERT_TRUE(viewsClick(forget));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return m_harness->ruzoda->devices().isEmpty() && tab->findChild<QWidget *>(u"DeviceRow:"_s + a) == nullptr
                && tab->findChild<QWidget *>(u"NoDevicesBox"_s) != nullptr;
        },
        kViewsWaitMs))
        << logs().toStdString();
    QFile devices(m_home.file(u".velmora/state/ruzoda-devices.json"_s));
    ASSERT_TRUE(devices.open(QIODevice::ReadOnly));
    EXPECT_FALSE(devices.readAll().contains(a.toUtf8()));
    viewsScreenshot(u"devices-forgotten"_s);
}

} // namespace
