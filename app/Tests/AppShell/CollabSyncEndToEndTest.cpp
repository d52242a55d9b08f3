// Two Macs as a user has them: A runs `velmora-tool collab run` in a network namespace of its
// own; B is this application under Xvfb, its bridge daemon started in a second namespace joined
// to A's by a veth pair. A asks B to share a folder; on B the user reviews and grants it with
// the real pointer, A's files arrive, an edit made on both sides at once raises the banner, and
// the conflict review restores B's version.
#include <algorithm>
#include <csignal>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include <utime.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include "AppShell/AppShellHarness.h"
#include "CollabSync/CollabGates.h"
#include "CollabSync/SyncPair.h"
#include "CollabSync/SyncPairStore.h"
#include "CollabSync/Views/CollabSyncView.h"
#include "CollabSync/Views/ConflictRow.h"
#include "CollabSync/Views/ShareRequestReviewSheet.h"
#include "Platform/UserDefaults.h"
#include "Ruzoda/RuzodaSyncCommands.h"
#include "Support/HomeProcesses.h"
#include "Support/RealPointer.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/LocalHttpServer.h"
#include "Support/TestBundle.h"
#include "Support/TestCa.h"
#include "Support/WidgetChecks.h"
#include "Updates/ManifestFetcherV2.h"
#include "Updates/ManifestSigner.h"
#include "../Ruzoda/BridgeSides.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

constexpr int kCollabWaitMs = kBridgeWaitMs;

QByteArray collabFileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Writes `bytes` to `path` in one rename, with that modification time, so no watcher ever
// reads half of it.
bool writeCollabFile(const QString &path, const QByteArray &bytes, std::time_t mtime)
{
    QDir().mkpath(QFileInfo(path).path());
    const QString part = QFileInfo(path).path() + u"/.edit.part"_s;
    QFile file(part);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    const struct utimbuf times { mtime, mtime };
    return ::utime(part.toLocal8Bit().constData(), &times) == 0
        && ::rename(part.toLocal8Bit().constData(), path.toLocal8Bit().constData()) == 0;
}

// The names in `folder` that hold `bytes`.
QStringList collabFilesHolding(const QString &folder, const QByteArray &bytes)
{
    QStringList found;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        if (collabFileBytes(folder + u'/' + name) == bytes)
            found << name;
    }
    return found;
}

QWidget *collabWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowTitle() == u"Velmora — Collab Sync"_s)
            return window;
    }
    return nullptr;
}

// Clicks `target` in its middle with the X server's pointer once it is on screen and enabled.
bool clickWithPointer(QWidget *widget)
{
    const QPointer<QWidget> target = widget;
    if (!QTest::qWaitFor([&] { return target && target->isVisible() && target->isEnabled(); }, kCollabWaitMs)
        || !QTest::qWaitForWindowExposed(target->window(), kCollabWaitMs) || !target)
        return false;
    return RealPointer::moveTo(*target, target->rect().center()) && RealPointer::click();
}

// The texts of the labels named `name` under `in` that are shown and laid out.
QStringList shownTexts(const QWidget &in, const QString &name)
{
    QStringList texts;
    for (const QLabel *label : in.findChildren<QLabel *>(name)) {
        if (label->isVisible() && !label->visibleRegion().isEmpty())
            texts << label->text();
    }
    return texts;
}

// What the X server shows of the whole screen (sheets reach past their window), once every
// shown window has painted what it holds now.
void collabScreenshot(const QString &name)
{
    QCoreApplication::processEvents();
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            window->repaint();
    }
    QCoreApplication::processEvents();
    WidgetChecks::saveScreenImage(u"collab-e2e-"_s + name);
}

class CollabSyncEndToEnd : public testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs the X display of the widget tests";
        if (const std::optional<std::string> missing = RealPointer::missing())
            GTEST_SKIP() << *missing;
        m_net = std::make_unique<ruzoda::p2p::test::LinkedNamespaces>("collab-e2e");
        if (!m_net->skip().empty())
            GTEST_SKIP() << "skipped: " << m_net->skip();
        ASSERT_TRUE(m_net->error().empty()) << m_net->error();
        m_a.ns = &m_net->a();
        ASSERT_TRUE(QDir().mkpath(m_a.home()));
        pointServicesAtClosedPort(m_environment);
        placeNamespacedDaemon();
    }

    void TearDown() override
    {
        if (m_harness) {
            RuzodaSyncCommands::shared().setManager(nullptr);
            m_harness.reset();
        }
        for (Running *run : { &m_showing, &m_collabRun }) {
            if (run->process && run->process->state() != QProcess::NotRunning) {
                HomeProcesses::signalChild(*run->process, SIGTERM);
                run->process->closeWriteChannel();
                if (!run->process->waitForFinished(30000))
                    run->process->kill();
            }
        }
    }

    // What the service publishes for B: a manifest signed under the bundle's key, collaborative
    // sync on, served from a local HTTPS server and taken through a fetcher of B's own.
    std::optional<ManifestV2> serviceManifest()
    {
        if (!TestCa::shared().isValid()) {
            ADD_FAILURE() << TestCa::shared().errorString().toStdString();
            return std::nullopt;
        }
        LocalHttpServer server(LocalHttpServer::Scheme::Https);
        if (!server.isListening()) {
            ADD_FAILURE() << "the manifest server did not listen";
            return std::nullopt;
        }
        const QString key = ManifestSigner::freshKey();
        m_bundle.writeInfoPlist(ManifestSigner::infoPlist(u"4.2.0"_s, key));
        ScopedEnvironment service;
        service.set("VELMORA_TEST_URL_serviceBaseURL", server.baseUrl().toString());
        service.set("VELMORA_TEST_CA_FILE", TestCa::shared().caFile());
        QByteArray body = ManifestSigner::body(u"4.2.0"_s);
        body.replace("\"collab_sync\": false", "\"collab_sync\": true");
        server.enqueue({ .status = 200,
            .headers = { { "Content-Type", "application/json" } },
            .body = ManifestSigner::sign(body, key),
            .path = u"/manifest.json"_s });
        ManifestFetcherV2 fetcher;
        if (!ManifestSigner::waitFor(fetcher.fetch(), kCollabWaitMs) || !fetcher.hasFreshManifest()) {
            ADD_FAILURE() << "no manifest: " << fetcher.lastError().value_or(u"none"_s).toStdString();
            return std::nullopt;
        }
        return fetcher.manifest();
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

    // A shows its code and B's tool pairs with it; B's id as A lists it.
    QString pairBWithA()
    {
        const QString code = openSharingCode(m_a, m_showing);
        if (code.isEmpty())
            return {};
        QProcess pair;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto &[name, value] : TempHome::layOut(m_home.path()))
            env.insert(QString::fromLatin1(name), value);
        env.insert(u"VELMORA_BUNDLE_DIR"_s, QStringLiteral(VELMORA_BUNDLE_DIR));
        pair.setProcessEnvironment(env);
        startInNamespace(pair, m_net->b(),
            { qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s, u"bridge"_s, u"pair"_s,
                code });
        pair.closeWriteChannel();
        EXPECT_TRUE(pair.waitForFinished(kCollabWaitMs));
        EXPECT_EQ(pair.exitCode(), 0) << pair.readAllStandardOutput().toStdString();
        const std::optional<json> listed = m_showing.waitLine([](const json &l) {
            if (l.value("changed", "") != "statuses")
                return false;
            for (const json &s : l["value"])
                if (!s.value("peer", "").empty())
                    return true;
            return false;
        });
        EXPECT_TRUE(listed) << m_showing.out.toStdString();
        if (!listed)
            return {};
        const QString b = QString::fromStdString((*listed)["value"][0].value("peer", ""));
        // A's next run is `collab run`, with its own daemon over the same home.
        m_showing.process->closeWriteChannel();
        EXPECT_TRUE(m_showing.process->waitForFinished(kCollabWaitMs));
        m_showing.process.reset();
        return b;
    }

    void startCollabRun()
    {
        m_collabRun.out.clear();
        m_collabRun.process =
            m_a.run(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s, { u"collab"_s, u"run"_s });
    }

    bool stopCollabRun()
    {
        HomeProcesses::signalChild(*m_collabRun.process, SIGTERM);
        const bool ended = m_collabRun.process->waitForFinished(kCollabWaitMs) && m_collabRun.process->exitCode() == 0;
        m_collabRun.out += m_collabRun.process->readAllStandardOutput();
        return ended;
    }

    // The daemon's events named `event` that A's run handled so far, oldest first.
    std::vector<json> aHandled(const char *event)
    {
        m_collabRun.out += m_collabRun.process->readAllStandardOutput();
        std::vector<json> found;
        for (const json &line : Side::lines(m_collabRun.out)) {
            json handled = line.value("handled", json::object());
            if (handled.value("event", "") == event)
                found.push_back(std::move(handled));
        }
        return found;
    }

    // Whether A's run handled a status of its pair with that state.
    bool aReported(const char *state)
    {
        const std::vector<json> statuses = aHandled("sync-status");
        return std::any_of(statuses.begin(), statuses.end(), [&](const json &handled) {
            return handled.contains("syncStatus") && handled["syncStatus"].value("state", "") == state;
        });
    }

    // The conflict copies A's run reported making, by path.
    QStringList aReportedConflictCopies()
    {
        QStringList made;
        for (const json &handled : aHandled("sync-conflict")) {
            if (handled.contains("syncConflict"))
                made << QString::fromStdString(handled["syncConflict"].value("conflictCopyPath", ""));
        }
        return made;
    }

    QString logs()
    {
        if (m_collabRun.process)
            m_collabRun.out += m_collabRun.process->readAllStandardOutput();
        QFile bLog(m_home.file(u".velmora/state/ruzoda/ravelind.log"_s));
        const QString bText = bLog.open(QIODevice::ReadOnly) ? QString::fromUtf8(bLog.readAll().right(6000)) : QString();
        return u"A's run: "_s + QString::fromUtf8(m_collabRun.out.right(6000)) + u"\nA's daemon: "_s + m_a.daemonLog()
            + u"\nB's daemon: "_s + bText;
    }

    ScopedEnvironment m_environment;
    TempHome m_home;
    TestBundle m_bundle { u"4.2.0"_s, u"420"_s };
    std::unique_ptr<ruzoda::p2p::test::LinkedNamespaces> m_net;
    Side m_a;
    Running m_showing;
    Running m_collabRun;
    std::unique_ptr<AppShellHarness> m_harness;
};

TEST_F(CollabSyncEndToEnd, AGrantedShareArrivesAndARestoredConflictKeepsBothVersions)
{
    const QString b = pairBWithA();
    ASSERT_FALSE(b.isEmpty());

    // A's folder and its requested pair, as A's add-folder sheet stores it.
    const QString aFolder = m_a.home() + u"/Studio"_s;
    const std::time_t old = std::time(nullptr) - 3600;
    ASSERT_TRUE(writeCollabFile(aFolder + u"/notes.txt"_s, "A's first notes", old));
    ASSERT_TRUE(writeCollabFile(aFolder + u"/Plans/draft.md"_s, "# Plan\n", old));
    {
        SyncPair pair = SyncPair::proposed(b, u"B"_s, aFolder, SyncDirection::TwoWay, false, old);
        SyncPairStore store(m_a.home() + u"/.velmora/state/collab-sync/pairs.enc"_s);
        store.upsert(pair);
        ASSERT_EQ(store.pairs().size(), 1);
    }

    // B: this application, its bridge on, collaborative sync switched on by the service's
    // signed manifest, fetched and verified as the application does.
    const std::optional<ManifestV2> manifest = serviceManifest();
    ASSERT_TRUE(manifest);
    ASSERT_TRUE(collabSyncFeatureEnabled(manifest));
    UserDefaults::shared().setValue(u"RuzodaEnabledLocally"_s, true);
    m_harness = std::make_unique<AppShellHarness>();
    m_harness->manifest = manifest;
    // The broker and engine send through the shared commands: to this delegate's bridge.
    RuzodaSyncCommands::shared().setManager(m_harness->ruzoda);
    m_harness->delegate().applicationDidFinishLaunching();
    startCollabRun();

    std::unique_ptr<QMenu> dock(m_harness->delegate().applicationDockMenu());
    QAction *more = dock->actions().last();
    ASSERT_NE(more->menu(), nullptr);
    QAction *open = nullptr;
    for (QAction *action : more->menu()->actions()) {
        if (action->text() == u"Collab Sync…"_s)
            open = action;
    }
    ASSERT_NE(open, nullptr);
    open->trigger();
    QWidget *window = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (window = collabWindow()) != nullptr; }, kCollabWaitMs));
    auto *view = window->findChild<CollabSyncView *>();
    ASSERT_NE(view, nullptr);

    // A's request comes in as a row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shownTexts(*view, u"requestTitle"_s).isEmpty(); }, kCollabWaitMs))
        << logs().toStdString();
    EXPECT_EQ(shownTexts(*view, u"requestTitle"_s).size(), 1);
    collabScreenshot(u"request"_s);

    // The rows are built afresh on each change of the bridge's state, so a click that falls
    // between two of them is clicked again, as a user would.
    ShareRequestReviewSheet *sheet = nullptr;
    const auto reviewShown = [&] {
        return (sheet = qobject_cast<ShareRequestReviewSheet *>(view->sheet())) && sheet->isVisible();
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QPointer<QPushButton> review = view->findChild<QPushButton *>(u"reviewButton"_s);
            return reviewShown() || (review && clickWithPointer(review) && QTest::qWaitFor(reviewShown, 3000));
        },
        kCollabWaitMs));
    ASSERT_TRUE(clickWithPointer(sheet->findChild<QPushButton *>(u"chooseButton"_s)));
    QFileDialog *panel = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (panel = sheet->findChild<QFileDialog *>(u"folderPanel"_s)) && panel->isVisible(); }, kCollabWaitMs));
    const QString bFolder = m_home.file(u"Team"_s);
    ASSERT_TRUE(QDir().mkpath(bFolder));
    panel->setDirectory(m_home.path());
    panel->selectFile(bFolder);
    static_cast<QDialog *>(panel)->accept();
    QPushButton *grant = sheet->findChild<QPushButton *>(u"grantButton"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return grant->isEnabled(); }, kCollabWaitMs)) << "the folder's check ends";
    collabScreenshot(u"review"_s);

    // What the row says the moment the grant is stored, before any answer of the daemons.
    QStringList statusAtGrant;
    QObject::connect(&SyncPairStore::shared(), &SyncPairStore::pairsChanged, view,
        [&] {
            // The view had no pair rows before: each status line is the granted pair's.
            if (statusAtGrant.isEmpty()) {
                for (const QLabel *label : view->findChildren<QLabel *>(u"status"_s))
                    statusAtGrant << label->text();
            }
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(clickWithPointer(grant));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !statusAtGrant.isEmpty(); }, kCollabWaitMs))
        << "pairs: " << SyncPairStore::shared().pairs().size() << ", sheet shown: " << (view->sheet() != nullptr)
        << "\n" << logs().toStdString();
    EXPECT_EQ(statusAtGrant, QStringList { u"Waiting to start…"_s });
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownTexts(*view, u"requestTitle"_s).isEmpty(); }, kCollabWaitMs))
        << "the request's row goes";

    // A's files arrive in B's folder, and A's sweep ends in sync.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return collabFileBytes(bFolder + u"/notes.txt"_s) == "A's first notes"
                && collabFileBytes(bFolder + u"/Plans/draft.md"_s) == "# Plan\n" && aReported("In sync");
        },
        kCollabWaitMs))
        << logs().toStdString() << "\nB shows: " << shownTexts(*view, u"status"_s).join(u'|').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownTexts(*view, u"status"_s).size() == 1; }, kCollabWaitMs));
    collabScreenshot(u"synced"_s);

    // Both edit the notes while A is away, so neither hears of the other's edit before its own;
    // A's is a minute newer, so once A is back B keeps it and puts B's edit aside.
    ASSERT_TRUE(stopCollabRun()) << logs().toStdString();
    const std::time_t now = std::time(nullptr);
    ASSERT_TRUE(writeCollabFile(aFolder + u"/notes.txt"_s, "A's edit", now));
    ASSERT_TRUE(writeCollabFile(bFolder + u"/notes.txt"_s, "B's edit", now - 60));
    startCollabRun();
    QWidget *banner = view->findChild<QWidget *>(u"conflictBanner"_s);
    ASSERT_NE(banner, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return banner->isVisible() && collabFileBytes(bFolder + u"/notes.txt"_s) == "A's edit"
                && collabFilesHolding(bFolder, "B's edit").size() == 1;
        },
        kCollabWaitMs))
        << logs().toStdString() << "\nB's notes: " << collabFileBytes(bFolder + u"/notes.txt"_s).toStdString()
        << "\nB's folder: " << QDir(bFolder).entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString()
        << "\nA's notes: " << collabFileBytes(aFolder + u"/notes.txt"_s).toStdString()
        << "\nbanner: " << banner->isVisible();
    EXPECT_EQ(shownTexts(*view, u"bannerTitle"_s), QStringList { u"A file changed on both Macs"_s });
    const QString bCopy = collabFilesHolding(bFolder, "B's edit").first();
    EXPECT_TRUE(bCopy.startsWith(u"notes.conflict-"_s)) << bCopy.toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shownTexts(*view, u"status"_s).size() == 1 && !banner->visibleRegion().isEmpty(); }, kCollabWaitMs));
    collabScreenshot(u"conflict"_s);

    ASSERT_TRUE(clickWithPointer(view->findChild<QPushButton *>(u"conflictReviewButton"_s)));
    ConflictRow *row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view->sheet() && view->sheet()->isVisible() && (row = view->sheet()->findChild<ConflictRow *>()); },
        kCollabWaitMs));
    ASSERT_TRUE(clickWithPointer(row->findChild<QPushButton *>(u"restoreButton"_s)));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !shownTexts(*row, u"conflictMessage"_s).value(0).isEmpty() && !row->busy(); }, kCollabWaitMs));
    ASSERT_EQ(SyncPairStore::shared().pairs().size(), 1);
    const QString partner = SyncPairStore::shared().pairs().first().partnerName;
    EXPECT_FALSE(partner.isEmpty());
    EXPECT_EQ(shownTexts(*row, u"conflictMessage"_s), QStringList { u"Restored — it will sync to "_s + partner + u"."_s });
    collabScreenshot(u"restored"_s);

    // B's version is the file again; A's stays beside it under a conflict copy's name, and B's
    // first copy is still there.
    EXPECT_EQ(collabFileBytes(bFolder + u"/notes.txt"_s), "B's edit");
    // A push still arriving holds its bytes in a temporary beside the file until it is settled;
    // the copies are counted once none is left (one that never goes is a fault of its own).
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QDir(bFolder).entryList({ u"*.part"_s }, QDir::Files | QDir::Hidden).isEmpty(); }, kCollabWaitMs))
        << QDir(bFolder).entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString();
    const QStringList aCopies = collabFilesHolding(bFolder, "A's edit");
    ASSERT_EQ(aCopies.size(), 1) << QDir(bFolder).entryList(QDir::Files).join(u' ').toStdString();
    EXPECT_TRUE(aCopies.first().startsWith(u"notes.conflict-"_s)) << aCopies.first().toStdString();
    EXPECT_EQ(collabFilesHolding(bFolder, "B's edit"), (QStringList { bCopy, u"notes.txt"_s }));

    // The restored version syncs to A; the conflict copies never do.
    EXPECT_TRUE(QTest::qWaitFor([&] { return collabFileBytes(aFolder + u"/notes.txt"_s) == "B's edit"; }, kCollabWaitMs))
        << logs().toStdString();
    // A keeps a copy of its own when B's edit reached it while A's was the newer, and the two
    // sides on this one host name theirs alike within the same second: a conflict copy in A's
    // folder is one A's run reported making, never B's.
    const QStringList aMade = aReportedConflictCopies();
    for (const QString &name : QDir(aFolder).entryList({ u"*.conflict-*"_s }, QDir::Files | QDir::Hidden))
        EXPECT_TRUE(aMade.contains(aFolder + u'/' + name)) << name.toStdString() << " reached A";
    ASSERT_TRUE(stopCollabRun()) << logs().toStdString();
}

} // namespace
