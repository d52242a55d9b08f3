// The Accounts tab over real stores, the real account script and real rclone with a private
// configuration: the list and selection, the S3 settings probe with its warnings and the region
// repair, the connection test against rclone's own SFTP server, and the removal of an account
// with the transfers of a real jobs file.
#include <csignal>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDBusConnection>
#include <QDialog>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "Cloud/CloudMountManager.h"
#include "Cloud/RcloneClient.h"
#include "Cloud/RemoteManager.h"
#include "Cloud/RemoteMetadata.h"
#include "CloudFixtures.h"
#include "Platform/Pasteboard.h"
#include "Platform/PlatformTexts.h"
#include "Platform/PlatformTools.h"
#include "Platform/Workspace.h"
#include "Remotes/Views/FTPAddForm.h"
#include "Remotes/Views/RemotesWindowView.h"
#include "Ruzoda/RuzodaManager.h"
#include "SftpServer.h"
#include "Support/FileChecks.h"
#include "Support/VelmoraToolRun.h"
#include "Support/WidgetChecks.h"
#include "Transfers/SyncManager.h"

using namespace Qt::StringLiterals;

namespace
{

// The upper limit for each wait on rclone, the account script or a redraw. qWaitFor returns as
// soon as its condition holds, so the full minute is spent only when a test is about to fail.
constexpr int kRemotesAccountsWaitMs = 60000;

// Holds a private home, the managers and, once show() has run, the window over them. A test first
// writes its accounts, then calls show(), then clicks widgets by object name and waits for the
// outcome. The account script and rclone run as real processes, so a result has to be waited for
// unless the window sets it within the click.
class RemotesAccountsTest : public ::testing::Test
{
protected:
    // The member initialisers, with the home and the remote manager, run before this body. The
    // transfer and mount managers are made here, after rclone's path is fixed and the account
    // script is in place.
    RemotesAccountsTest()
    {
        PlatformTools::setRcloneCandidatesForTesting(QStringList { u"/usr/bin/rclone"_s });
        CloudHome::installHelperScript();
        RemoteMetadata::resetSharedForTesting();
        SyncManager::Options options = SyncManager::Options::standard();
        // No background services and no slot for a running transfer, so jobs put into a test stay
        // as they are. The one test that needs a running transfer makes a manager with one slot.
        options.startServices = false;
        options.maxConcurrent = 0;
        m_sync = std::make_unique<SyncManager>(options);
        m_mount = std::make_unique<CloudMountManager>();
        m_mount->setRemoteManager(&m_remotes);
        RuzodaManager::Options bridge;
        // The bridge is given an empty manifest, so its state doesn't depend on one found on the
        // machine.
        bridge.manifest = [] {
            return std::optional<ManifestV2>();
        };
        m_bridge = std::make_unique<RuzodaManager>(bridge);
    }
    ~RemotesAccountsTest() override
    {
        // The window goes first because it holds plain pointers to the managers released below.
        m_view.reset();
        // Work the window started may still finish; its managers live to the end of the process.
        (void)m_mount.release();
        (void)m_sync.release();
        (void)m_remotesOwned.release();
        // The shared metadata and the rclone candidates are static and outlive the fixture, so
        // they are reset here for the next test in the process.
        RemoteMetadata::resetSharedForTesting();
        PlatformTools::setRcloneCandidatesForTesting(std::nullopt);
    }

    // rclone.conf written as a user's would be; rclone reads it as it is.
    void writeConfig(const QByteArray &text)
    {
        // An assertion in a helper leaves only the helper; the test that called it goes on, though
        // it is already marked as failed.
        ASSERT_TRUE(CloudHome::writeFile(m_home.configPath(), text));
    }
    // The accounts must be configured before this call, for the list is read here and the window
    // is built on it. The window gets the raw pointers of the managers as they are now, so a test
    // that replaces m_sync does so first. The reference returned is good until the next call or
    // the end of the test.
    RemotesWindowView &show()
    {
        // Fills the store before the window exists, so the window already has the accounts when it
        // is built.
        awaitFuture(m_remotes.refresh());
        m_view = std::make_unique<RemotesWindowView>(std::nullopt,
            RemotesWindowView::Stores { &m_remotes, m_mount.get(), m_bridge.get(), &m_workspace, m_sync.get() });
        m_view->resize(720, 500);
        m_view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
        // Waits for the loading to end after the window is up, so a refresh still running can't
        // change the list under the first click.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !m_remotes.loading(); }, kRemotesAccountsWaitMs));
        return *m_view;
    }
    // Gives null when no widget of that name and type exists, which many tests use to check that
    // something is absent. It needs show() to have run, since there is no window before.
    template <typename W = QWidget> W *find(const QString &name) const
    {
        return m_view->findChild<W *>(name);
    }
    // Waits until the widget is drawn, then clicks it.
    void click(const QString &name)
    {
        // The button is looked up again in each round of the wait, so one that the window has
        // replaced in the meantime isn't clicked through an old pointer.
        QAbstractButton *button = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                button = find<QAbstractButton>(name);
                // A disabled button would swallow the click without a trace, so the wait covers
                // that state too.
                return button && button->isVisible() && button->isEnabled();
            },
            kRemotesAccountsWaitMs))
            << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    QString text(const QString &name) const
    {
        auto *label = find<QLabel>(name);
        return label ? label->text() : u"<none>"_s;
    }
    void screenshot(const QString &name)
    {
        // Lets the window finish drawing before the picture is taken. Nothing is compared here, so
        // the pictures are for the eye only.
        QTest::qWait(300);
        WidgetChecks::saveScreenImage(u"remotes-accounts-"_s + name, m_view->frameGeometry());
    }
    QStringList listedRemotes() const
    {
        // Asks rclone itself and not the manager, so it shows what the configuration holds. The
        // names come with their colon, which is why callers look for "w:" and not "w".
        QStringList names = m_home.rclone({ u"listremotes"_s }).split(u'\n', Qt::SkipEmptyParts);
        return names;
    }

    // Declared first, so it is there before the managers are made and is destroyed after the other
    // members.
    CloudHome m_home;
    std::unique_ptr<RemoteManager> m_remotesOwned = std::make_unique<RemoteManager>();
    // A plain name for the object owned above, which must therefore be declared first. The
    // destructor releases that object without deleting it, so the reference never dangles.
    RemoteManager &m_remotes = *m_remotesOwned;
    std::unique_ptr<SyncManager> m_sync;
    std::unique_ptr<CloudMountManager> m_mount;
    std::unique_ptr<RuzodaManager> m_bridge;
    Workspace m_workspace { QDBusConnection(u"no-bus"_s) };
    std::unique_ptr<RemotesWindowView> m_view;
};

// Checks what a row and its details show for three kinds of account, and that two remotes of the
// application's own get no row although they are in the same configuration.
TEST_F(RemotesAccountsTest, RowsFollowTheStoreWithTheirSymbolsTypesAndActions)
{
    const QString docs = m_home.folder(u"docs"_s);
    // The sections are out of order and the application's own stand between the others, so sorting
    // and filtering both have something to do.
    writeConfig("[zeta files]\ntype = local\n\n[VelmoraCloud]\ntype = alias\nremote = " + docs.toUtf8()
        + "\n\n[VLRuzoda_abc]\ntype = webdav\nurl = http://127.0.0.1:9/\n\n[Backup box]\ntype = sftp\nhost = "
          "127.0.0.1\n\n[gdrive]\ntype = drive\n");
    RemotesWindowView &view = show();
    EXPECT_TRUE(find(u"accountPlaceholder"_s)->isVisible());
    // rclone's order (names sorted), the application's own left out.
    QStringList rows;
    // Walks the store's list and keeps the names that have a row, so the order compared below is
    // the store's.
    for (const Remote &remote : m_remotes.remotes()) {
        if (find(u"accountRow."_s + remote.name))
            rows.append(remote.name);
    }
    EXPECT_EQ(rows, (QStringList { u"Backup box"_s, u"gdrive"_s, u"zeta files"_s }));
    struct Row {
        QString name;
        QString symbol;
        QString typeLine;
        bool editable;
    };
    const Row expected[] = {
        { u"Backup box"_s, u"cloud.fill"_s, u"Sftp"_s, true },
        { u"gdrive"_s, u"externaldrive.connected.to.line.below.fill"_s, u"Google Drive"_s, false },
        { u"zeta files"_s, u"folder.fill"_s, u"Local"_s, false },
    };
    for (const Row &row : expected) {
        SCOPED_TRACE(row.name.toStdString());
        QWidget *shown = find(u"accountRow."_s + row.name);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->findChild<QLabel *>(u"accountSymbol"_s)->property("symbolName").toString(), row.symbol);
        EXPECT_EQ(shown->findChild<QLabel *>(u"accountTypeLine"_s)->text(), row.typeLine);
        click(u"accountRow."_s + row.name);
        // Waits for the details to name the new account; until then the checks below could read
        // those of the row before.
        ASSERT_TRUE(QTest::qWaitFor([&] { return text(u"detailsName"_s) == row.name; }, kRemotesAccountsWaitMs));
        EXPECT_EQ(view.selectedRemoteName(), row.name);
        EXPECT_EQ(text(u"detailsTypeLine"_s), row.typeLine);
        EXPECT_EQ(text(u"setting.Name"_s), row.name);
        EXPECT_EQ(text(u"setting.Path"_s), row.name + u':');
        // Of the three types here only the SFTP account offers editing; the other buttons are
        // there for all three.
        EXPECT_EQ(find(u"editButton"_s) != nullptr, row.editable);
        EXPECT_NE(find(u"testConnectionButton"_s), nullptr);
        EXPECT_NE(find(u"removeButton"_s), nullptr);
        EXPECT_EQ(find(u"bucketWarning"_s), nullptr);
    }
    // The loop leaves "zeta files" selected. The settings show rclone's own word "local", where
    // the type line above has the readable "Local".
    EXPECT_EQ(text(u"setting.Type"_s), u"local"_s);
    screenshot(u"list"_s);

    // A click on the selected row clears what belonged to it.
    view.setTestResult(RemotesWindowView::TestResult { false, u"old"_s });
    view.setJustCopied(true);
    // The row is already the selected one, so the result and the copied mark must be cleared by
    // the click itself and not by a change of selection.
    click(u"accountRow.zeta files"_s);
    EXPECT_FALSE(view.testResult());
    EXPECT_FALSE(view.justCopied());
}

TEST_F(RemotesAccountsTest, OnlyTheApplicationsOwnRemotesShowTheEmptyStateWithTheRcloneNote)
{
    writeConfig("[VelmoraLocal]\ntype = local\n\n[VLRuzoda_0123456789ab]\ntype = local\n");
    RemotesWindowView &view = show();
    // The store keeps both remotes; it is the window that leaves them out and so shows the empty
    // state.
    EXPECT_EQ(m_remotes.remotes().size(), 2);
    EXPECT_NE(find(u"noAccountsView"_s), nullptr);
    EXPECT_TRUE(find(u"addCloudAccountButton"_s)->isEnabled());
    EXPECT_EQ(find(u"rcloneFirstNote"_s), nullptr);
    click(u"addCloudAccountButton"_s);
    EXPECT_TRUE(view.showAddSheet());

    // Without rclone the button waits for it and the note points at the banner.
    PlatformTools::setRcloneCandidatesForTesting(QStringList());
    ScopedEnvironment path;
    // An empty candidate list isn't enough, because rclone could still be found through PATH; a
    // folder with nothing in it closes that way too.
    path.set("PATH", m_home.folder(u"empty-path"_s));
    // The window found rclone when it opened, so it has to be told to look again.
    view.recheckRclone();
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(u"rcloneFirstNote"_s) != nullptr; }, kRemotesAccountsWaitMs));
    EXPECT_EQ(text(u"rcloneFirstNote"_s), u"rclone must be installed first — see banner above"_s);
    EXPECT_FALSE(find(u"addCloudAccountButton"_s)->isEnabled());
    screenshot(u"empty-no-rclone"_s);
}

// The S3 accounts, with settings written by rclone itself.
class RemotesS3Test : public RemotesAccountsTest
{
protected:
    void SetUp() override
    {
        // A CA bundle named in the environment makes rclone's S3 client refuse before it dials.
        m_home.environment.unset("AWS_CA_BUNDLE");
        // Three accounts, one for each state: a zone's name where a region belongs, a valid
        // region, and an S3 Express endpoint. The first two point at a local port where nothing
        // answers, so a connection test fails on this machine without going out to the network.
        createS3(u"zone"_s, u"apse4-az2b"_s, u"http://127.0.0.1:9"_s);
        createS3(u"plain"_s, u"us-east-1"_s, u"http://127.0.0.1:9"_s);
        createS3(u"express"_s, u"us-west-2"_s, u"https://s3express-usw2-az1.us-west-2.amazonaws.com"_s);
    }
    void createS3(const QString &name, const QString &region, const QString &endpoint)
    {
        // Starts at -1, so a run that never sets the status can't pass for success.
        int status = -1;
        m_home.rclone({ u"config"_s,
                          u"create"_s,
                          name,
                          u"s3"_s,
                          u"provider"_s,
                          u"AWS"_s,
                          u"region"_s,
                          region,
                          u"endpoint"_s,
                          endpoint,
                          u"access_key_id"_s,
                          u"AKIDEXAMPLE"_s,
                          u"secret_access_key"_s,
                          u"not-a-secret"_s,
                          u"--non-interactive"_s },
            &status);
        ASSERT_EQ(status, 0);
    }
    QString dumpedRegion(const QString &name) const
    {
        // Reads the region from rclone's own dump, so it proves what is in the file and not what
        // the window believes. The account and its region must exist, because operator[] on a
        // const JSON object has no defined result for a missing key.
        const nlohmann::json dump = nlohmann::json::parse(m_home.rclone({ u"config"_s, u"dump"_s }).toStdString());
        return QString::fromStdString(dump[name.toStdString()]["region"].get<std::string>());
    }
    // An rclone in front of the real one whose configuration dumps wait for `gate` to exist
    // and leave a line in `done` once they have ended.
    QString gatedRclone(const QString &gate, const QString &done)
    {
        const QString program = m_home.file(u"gated/rclone"_s);
        // Anything but "config dump" goes straight to the real rclone. A dump first waits for the
        // gate, then runs, and only then adds its line, so the lines in the second file count
        // finished dumps. The exit status is kept before the echo, which would otherwise replace
        // it.
        CloudHome::writeProgram(program,
            "[ \"$1 $2\" = \"config dump\" ] || exec /usr/bin/rclone \"$@\"\nwhile [ ! -e '" + gate.toUtf8()
                + "' ]; do sleep 0.05; done\n/usr/bin/rclone \"$@\"\nstatus=$?\necho dumped >> '" + done.toUtf8()
                + "'\nexit $status");
        return program;
    }
};

TEST_F(RemotesS3Test, AZoneRegionShowsTheBannerAndTheRepairPatchesItAndRetests)
{
    // Gives "plain" a bucket and leaves "zone" without one, so the bucket warning is expected for
    // one and not for the other.
    BrowserHome::setBucket(u"plain"_s, u"photos"_s);
    RemotesWindowView &view = show();
    click(u"accountRow.zone"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(u"regionWarning"_s) != nullptr; }, kRemotesAccountsWaitMs));
    // The probe takes apse4-az2b for a zone and offers its region: "apse4" leads to
    // ap-southeast-4, and the zone part is dropped.
    EXPECT_EQ(view.invalidRegion(), u"apse4-az2b"_s);
    EXPECT_EQ(view.suggestedRegion(), u"ap-southeast-4"_s);
    EXPECT_FALSE(view.expressEndpoint());
    // Rendered from Markdown: the code spans are no longer back-quoted.
    const QString warning = find<QLabel>(u"regionWarningText"_s)->text();
    EXPECT_TRUE(warning.contains(u"s3.apse4-az2b.amazonaws.com"_s)) << warning.toStdString();
    EXPECT_FALSE(warning.contains(u'`')) << warning.toStdString();
    EXPECT_EQ(find<QPushButton>(u"patchRegionButton"_s)->text(), u"Use ap-southeast-4 and retest"_s);
    // No bucket is stored for this account: the third warning, in its place after the region's.
    ASSERT_NE(find(u"bucketWarning"_s), nullptr);
    EXPECT_GT(find(u"bucketWarning"_s)->y(), find(u"regionWarningBox"_s)->y());
    // text() returns the label's source and not what is drawn, so the angle brackets of the
    // placeholder appear as entities.
    EXPECT_TRUE(find<QLabel>(u"bucketWarningText"_s)->text().contains(u"zone:VELM-&lt;host&gt;/…"_s))
        << find<QLabel>(u"bucketWarningText"_s)->text().toStdString();
    screenshot(u"s3-zone-region"_s);

    click(u"patchRegionButton"_s);
    // The flag is up when the click returns, before any process has answered. The button's text
    // follows with a redraw, so that is waited for below.
    EXPECT_TRUE(view.isPatchingRegion());
    // A second click is impossible while it runs.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto *repair = find<QPushButton>(u"patchRegionButton"_s);
            return repair && repair->text().contains(u"Patching rclone.conf…"_s);
        },
        kRemotesAccountsWaitMs));
    EXPECT_FALSE(find<QPushButton>(u"patchRegionButton"_s)->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isPatchingRegion(); }, kRemotesAccountsWaitMs));
    // Confirms through rclone that the new region reached the configuration; the window's cleared
    // banner alone wouldn't show it.
    EXPECT_EQ(dumpedRegion(u"zone"_s), u"ap-southeast-4"_s);
    EXPECT_FALSE(view.invalidRegion());
    EXPECT_EQ(find(u"regionWarning"_s), nullptr);
    // The new test's own result: nothing answers on the endpoint.
    ASSERT_TRUE(view.testResult());
    // A failed test is the right outcome here, since the endpoint doesn't answer. The check on the
    // start of the message below tells this failure from one of the repair itself.
    EXPECT_FALSE(view.testResult()->ok);
    EXPECT_TRUE(view.testResult()->message.contains(u"127.0.0.1:9"_s)) << view.testResult()->message.toStdString();
    EXPECT_FALSE(view.testResult()->message.startsWith(u"Couldn't patch region"_s));
    screenshot(u"s3-repaired"_s);

    // An account with a bucket shows none of the warnings.
    click(u"accountRow.plain"_s);
    // The result is gone as soon as the click returns, while the details of the new account may
    // still have to be drawn.
    EXPECT_FALSE(view.testResult());
    ASSERT_TRUE(QTest::qWaitFor([&] { return text(u"detailsName"_s) == u"plain"_s; }, kRemotesAccountsWaitMs));
    EXPECT_EQ(find(u"bucketWarning"_s), nullptr);
    EXPECT_EQ(find(u"testResultBox"_s), nullptr);
}

// The repair needs rclone and the probe did too, so rclone is taken away only after the banner is
// up. The failed repair must then leave the banner, the stored region and a reason the user can
// read.
TEST_F(RemotesS3Test, WithoutRcloneTheRepairSaysWhyAndTheBannerStays)
{
    RemotesWindowView &view = show();
    click(u"accountRow.zone"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(u"regionWarning"_s) != nullptr; }, kRemotesAccountsWaitMs));
    PlatformTools::setRcloneCandidatesForTesting(QStringList());
    ScopedEnvironment path;
    path.set("PATH", m_home.folder(u"empty-path"_s));
    click(u"patchRegionButton"_s);
    // Waits for both conditions, because the end of the repair and its result are what the checks
    // below compare.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isPatchingRegion() && view.testResult(); }, kRemotesAccountsWaitMs));
    EXPECT_EQ(view.testResult(),
        (RemotesWindowView::TestResult { false, u"Couldn't patch region: "_s + PlatformTexts::rcloneInstallText() }));
    EXPECT_EQ(view.invalidRegion(), u"apse4-az2b"_s);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return find(u"testResultBox"_s) && find(u"regionWarning"_s); }, kRemotesAccountsWaitMs));
    EXPECT_EQ(text(u"testMessage"_s), u"Couldn't patch region: "_s + PlatformTexts::rcloneInstallText());
    // Puts PATH back before rclone is run again for the check on the configuration.
    path.restore();
    EXPECT_EQ(dumpedRegion(u"zone"_s), u"apse4-az2b"_s);
}

TEST_F(RemotesS3Test, AnExpressEndpointIsNotedAndNeverTested)
{
    // The account script records each call, then does its work.
    const QString helper = RemoteManager::helperScriptPath();
    // The real script moves aside under a new name so that the wrapper can take its path and hand
    // each call on.
    ASSERT_TRUE(QFile::rename(helper, helper + u".real"_s));
    // The wrapper adds the first argument of each call to a list beside itself and then becomes
    // the real script, so the reply and the exit status stay those of the original.
    CloudHome::writeProgram(helper, "echo \"$1\" >> \"$0.calls\"\nexec bash \"$0.real\" \"$@\"");
    RemotesWindowView &view = show();
    click(u"accountRow.express"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(u"expressWarning"_s) != nullptr; }, kRemotesAccountsWaitMs));
    EXPECT_EQ(view.expressEndpoint(), u"https://s3express-usw2-az1.us-west-2.amazonaws.com"_s);
    EXPECT_FALSE(view.invalidRegion());
    click(u"testConnectionButton"_s);
    // No wait here: the window refuses an Express endpoint within the click, without starting a
    // process.
    ASSERT_TRUE(view.testResult());
    EXPECT_FALSE(view.testResult()->ok);
    EXPECT_TRUE(view.testResult()->message.startsWith(u"S3 Express buckets can't be tested with a bare ListBuckets "
                                                      "call — Express only exposes per-bucket virtual hosts on "
                                                      "https://s3express-usw2-az1.us-west-2.amazonaws.com."_s));
    EXPECT_FALSE(view.isTesting());
    screenshot(u"s3-express"_s);
    const QStringList calls =
        QString::fromUtf8(FileChecks::contentOf(helper + u".calls"_s)).split(u'\n', Qt::SkipEmptyParts);
    // The list must hold something, for that proves the wrapper was in use; without it the missing
    // "remote-test" below would prove nothing.
    EXPECT_FALSE(calls.isEmpty());
    EXPECT_FALSE(calls.contains(u"remote-test"_s)) << calls.join(u' ').toStdString();
}

TEST_F(RemotesS3Test, AllThreeWarningsShowInTheirOrder)
{
    // One account that meets all three conditions: a zone's name as region, an Express endpoint
    // and no stored bucket. The zone use1-az4 leads to the suggestion us-east-1.
    createS3(u"every"_s, u"use1-az4"_s, u"https://s3express-use1-az4.us-east-1.amazonaws.com"_s);
    RemotesWindowView &view = show();
    click(u"accountRow.every"_s);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return find(u"regionWarningBox"_s) && find(u"expressWarning"_s); }, kRemotesAccountsWaitMs));
    EXPECT_EQ(view.suggestedRegion(), u"us-east-1"_s);
    QWidget *region = find(u"regionWarningBox"_s);
    QWidget *express = find(u"expressWarning"_s);
    QWidget *bucket = find(u"bucketWarning"_s);
    ASSERT_NE(bucket, nullptr);
    // The order is read from the vertical positions, so it is the order on screen: region,
    // Express, bucket.
    EXPECT_LT(region->y(), express->y());
    EXPECT_LT(express->y(), bucket->y());
    screenshot(u"s3-three-warnings"_s);
}

// Starts a test on one account and selects another before it ends. The late result must not appear
// under the second account, yet the second can't start a test of its own until the first is over.
TEST_F(RemotesAccountsTest, ATestsResultStaysWithTheAccountItTested)
{
    const QString docs = m_home.folder(u"docs"_s);
    // Aliases of a local folder, so their connection tests succeed without a server.
    for (const QString &name : { u"first"_s, u"second"_s }) {
        int status = -1;
        m_home.rclone({ u"config"_s, u"create"_s, name, u"alias"_s, u"remote"_s, docs, u"--non-interactive"_s }, &status);
        ASSERT_EQ(status, 0);
    }
    // The account script's test waits for the gate.
    const QString helper = RemoteManager::helperScriptPath();
    const QString gate = m_home.file(u"gate"_s);
    ASSERT_TRUE(QFile::rename(helper, helper + u".real"_s));
    // Only remote-test waits for the gate; other calls go through at once, so the window can still
    // list and select accounts while the test hangs.
    CloudHome::writeProgram(helper,
        "if [ \"$1\" = remote-test ]; then while [ ! -e '" + gate.toUtf8()
            + "' ]; do sleep 0.05; done; fi\nexec bash \"$0.real\" \"$@\"");
    RemotesWindowView &view = show();
    click(u"accountRow.first"_s);
    click(u"testConnectionButton"_s);
    ASSERT_TRUE(view.isTesting());
    click(u"accountRow.second"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return text(u"detailsName"_s) == u"second"_s; }, kRemotesAccountsWaitMs));
    // The test still runs: the button waits for it.
    EXPECT_TRUE(view.isTesting());
    EXPECT_FALSE(find<QPushButton>(u"testConnectionButton"_s)->isEnabled());
    ASSERT_TRUE(CloudHome::writeFile(gate, ""));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isTesting(); }, kRemotesAccountsWaitMs));
    // The first test has ended and succeeded or failed without a result being kept, because
    // "first" was no longer selected.
    EXPECT_FALSE(view.testResult());
    click(u"testConnectionButton"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.testResult().has_value(); }, kRemotesAccountsWaitMs));
    EXPECT_EQ(view.testResult(), (RemotesWindowView::TestResult { true, u"Connected to second."_s }));
}

TEST_F(RemotesS3Test, AnotherRowClickedWhileTheProbeRunsKeepsItsBannersClear)
{
    const QString gate = m_home.file(u"gate"_s);
    const QString done = m_home.file(u"dumps-done"_s);
    // Each finished dump leaves one line, so counting line feeds counts the settings read so far.
    const auto dumps = [&] {
        return FileChecks::contentOf(done).count('\n');
    };
    // Set before the window opens, so that the probes started by the clicks below go through the
    // gate.
    PlatformTools::setRcloneCandidatesForTesting(QStringList { gatedRclone(gate, done) });
    RemotesWindowView &view = show();
    bool everFlagged = false;
    // Looks at each change of state, because a banner that was set and cleared again between two
    // checks would otherwise go unseen.
    QObject::connect(&view, &RemotesWindowView::stateChanged, &view, [&] {
        everFlagged = everFlagged || view.invalidRegion() || view.suggestedRegion() || view.expressEndpoint();
    });
    click(u"accountRow.zone"_s);
    // The gate is still shut, so the probe for "zone" can't have answered when "plain" is
    // selected.
    click(u"accountRow.plain"_s);
    ASSERT_TRUE(CloudHome::writeFile(gate, ""));
    // Both probes have read both settings; a read of our own started now answers after them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dumps() == 4; }, kRemotesAccountsWaitMs));
    bool ours = false;
    // This read goes through the same client after the probes, so its answer marks the point where
    // theirs have been delivered. The line count alone shows only that rclone has finished, not
    // that the window has handled the replies.
    RcloneClient::remoteConfigValue(u"zone"_s, u"region"_s).then(&view, [&](std::optional<QString>) { ours = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ours; }, kRemotesAccountsWaitMs));
    // Lets any event still queued run before the absence of a banner is judged.
    QCoreApplication::processEvents();
    EXPECT_FALSE(everFlagged);
    EXPECT_EQ(view.selectedRemoteName(), u"plain"_s);
    EXPECT_EQ(find(u"regionWarning"_s), nullptr);

    // Left alone, the same probe flags the zone.
    click(u"accountRow.zone"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.invalidRegion().has_value(); }, kRemotesAccountsWaitMs));
    EXPECT_EQ(view.suggestedRegion(), u"ap-southeast-4"_s);
    // Four dumps for the two probes, one for the read of our own and two for this last probe make
    // seven, so no setting was read twice.
    EXPECT_EQ(dumps(), 7);
}

TEST_F(RemotesAccountsTest, AnSftpAccountTestsOkThenExplainsTheRefusalAndCopiesIt)
{
    // The account "box" comes with the server, as no other line creates it, so the server has to
    // be there before show() reads the list. The port is kept in a string because the later
    // messages name it after the server has stopped.
    auto server = std::make_unique<SftpServer>(m_home, u"box"_s);
    const QString port = server->port();
    ASSERT_FALSE(port.isEmpty());
    RemotesWindowView &view = show();
    click(u"accountRow.box"_s);
    click(u"testConnectionButton"_s);
    EXPECT_TRUE(view.isTesting());
    // A quick test can end before the spinner is ever drawn, so the wait accepts either, and the
    // button is checked only if the test still runs.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return find(u"testSpinner"_s) != nullptr || !view.isTesting(); }, kRemotesAccountsWaitMs));
    if (view.isTesting()) {
        EXPECT_FALSE(find<QPushButton>(u"testConnectionButton"_s)->isEnabled());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isTesting(); }, kRemotesAccountsWaitMs));
    ASSERT_TRUE(view.testResult());
    EXPECT_EQ(view.testResult(), (RemotesWindowView::TestResult { true, u"Connected to box."_s }));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return text(u"testMessage"_s) == u"Connected to box."_s; }, kRemotesAccountsWaitMs));
    // Success offers nothing to copy; the button belongs to a failure's text.
    EXPECT_EQ(find(u"copyErrorButton"_s), nullptr);
    screenshot(u"sftp-ok"_s);

    // The account still points at the same port, where connections are now refused.
    server->stop();
    click(u"testConnectionButton"_s);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !view.isTesting() && view.testResult() && !view.testResult()->ok; }, kRemotesAccountsWaitMs));
    // The message is built in layers: a headline naming host and port, a hint for a local server,
    // a command to check with, and the raw text of rclone at the end.
    const QString message = view.testResult()->message;
    const QString target = u"127.0.0.1:"_s + port;
    EXPECT_TRUE(message.startsWith(u"Nothing's listening on "_s + target
        + u".\n\nVelmora is configured to connect on "
          "port "_s
        + port + u";"_s))
        << message.toStdString();
    EXPECT_TRUE(message.contains(PlatformTexts::localSshServerHintText()));
    EXPECT_TRUE(message.contains(u"`nc -zv 127.0.0.1 "_s + port + u"` should print `succeeded`."_s));
    EXPECT_TRUE(message.contains(u"\n\nRaw error: "_s));
    EXPECT_TRUE(message.contains(u"dial tcp "_s + target + u": connect: connection refused"_s));
    // Shown as typed, never as markup.
    ASSERT_TRUE(QTest::qWaitFor([&] { return text(u"testMessage"_s) == message; }, kRemotesAccountsWaitMs));
    EXPECT_EQ(find<QLabel>(u"testMessage"_s)->textFormat(), Qt::PlainText);
    EXPECT_EQ(find<QPushButton>(u"copyErrorButton"_s)->text(), u"Copy error"_s);
    screenshot(u"sftp-refused"_s);

    // Puts other text on the clipboard first, so the wait below can't be satisfied by what was
    // there before.
    Pasteboard::setString(u"something else"_s);
    QElapsedTimer since;
    click(u"copyErrorButton"_s);
    // Started after click() returns, because click() may first wait for the button. That time
    // would otherwise count towards the 1100 ms for which the button must have kept its changed
    // state.
    since.start();
    EXPECT_TRUE(view.justCopied());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Pasteboard::string() == message; }, kRemotesAccountsWaitMs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto *copy = find<QPushButton>(u"copyErrorButton"_s);
            return copy && copy->text() == u"Copied"_s;
        },
        kRemotesAccountsWaitMs));
    screenshot(u"sftp-copied"_s);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto *copy = find<QPushButton>(u"copyErrorButton"_s);
            return copy && copy->text() == u"Copy error"_s;
        },
        kRemotesAccountsWaitMs));
    EXPECT_GE(since.elapsed(), 1100);
    EXPECT_FALSE(view.justCopied());
    EXPECT_EQ(Pasteboard::string(), message);
}

// Runs the command line tool on the same failures as the window. With --explain it prints the
// window's wording, and in each run the exit status tells the outcome: 0 for a connection, 1 for a
// failed test.
TEST_F(RemotesAccountsTest, TheToolExplainsATestAsTheWindowDoes)
{
    auto server = std::make_unique<SftpServer>(m_home, u"box"_s);
    const QString port = server->port();
    ASSERT_FALSE(port.isEmpty());
    int status = -1;
    // The endpoint is given without a scheme here, unlike in the S3 fixture, and must be
    // recognised as Express all the same.
    m_home.rclone({ u"config"_s,
                      u"create"_s,
                      u"fast"_s,
                      u"s3"_s,
                      u"provider"_s,
                      u"AWS"_s,
                      u"endpoint"_s,
                      u"s3express-use1-az4.us-east-1.amazonaws.com"_s,
                      u"--non-interactive"_s },
        &status);
    ASSERT_EQ(status, 0);

    VelmoraToolRun run = runVelmoraTool(u"remotes"_s, { u"test"_s, u"box"_s, u"--explain"_s });
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "Connected to box.\n");

    // The tool is a process of its own, so it has to find the refusal by itself; nothing of the
    // earlier success is passed on to it.
    server->stop();
    run = runVelmoraTool(u"remotes"_s, { u"test"_s, u"box"_s, u"--explain"_s });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.startsWith("Nothing's listening on 127.0.0.1:" + port.toUtf8() + ".\n\n"))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("\n\nRaw error: ")) << run.out.toStdString();
    // Without --explain the raw text comes as the account script gave it.
    run = runVelmoraTool(u"remotes"_s, { u"test"_s, u"box"_s });
    EXPECT_EQ(run.exitCode, 1);
    // The raw text must lack the explanation, which shows that the option makes the difference and
    // not the script.
    EXPECT_FALSE(run.out.contains("Nothing's listening"));

    const QString helper = RemoteManager::helperScriptPath();
    ASSERT_TRUE(QFile::rename(helper, helper + u".real"_s));
    // Records the calls as in the window's test, here to show that the tool also refuses an
    // Express endpoint before it runs the script's test.
    CloudHome::writeProgram(helper, "echo \"$1\" >> \"$0.calls\"\nexec bash \"$0.real\" \"$@\"");
    run = runVelmoraTool(u"remotes"_s, { u"test"_s, u"fast"_s, u"--explain"_s });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.startsWith("S3 Express buckets can't be tested")) << run.out.toStdString();
    EXPECT_FALSE(FileChecks::contentOf(helper + u".calls"_s).contains("remote-test"));
    // An unknown option ends with 64, so a caller can tell wrong usage from a failed test.
    EXPECT_EQ(runVelmoraTool(u"remotes"_s, { u"test"_s, u"box"_s, u"--verbose"_s }).exitCode, 64);
}

// Sends names with blanks, quotes, a dollar sign and back quotes through the script to rclone. If
// a shell split or expanded one on the way, the name quoted in rclone's answer would no longer
// match.
TEST_F(RemotesAccountsTest, OddNamesReachTheScriptAndRcloneAsOneArgument)
{
    const QString docs = m_home.folder(u"docs"_s);
    const QString blanks = u"team files 2.0"_s;
    int status = -1;
    m_home.rclone({ u"config"_s, u"create"_s, blanks, u"alias"_s, u"remote"_s, docs, u"--non-interactive"_s }, &status);
    ASSERT_EQ(status, 0);
    RemotesWindowView &view = show();
    click(u"accountRow."_s + blanks);
    click(u"testConnectionButton"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isTesting() && view.testResult(); }, kRemotesAccountsWaitMs));
    EXPECT_EQ(view.testResult(), (RemotesWindowView::TestResult { true, u"Connected to team files 2.0."_s }));
    // rclone turns quotes and "$" down itself, quoting the name it was given whole.
    const QString odd = u"it's \"$HOME\" & `id` x"_s;
    // No account of this name exists, so there is no row to click. The selection is set by hand
    // because a result is kept only for the account that is selected when the test ends.
    view.setSelectedRemoteName(odd);
    awaitFuture(view.testConnection(odd, u"alias"_s));
    ASSERT_TRUE(view.testResult());
    EXPECT_FALSE(view.testResult()->ok);
    EXPECT_TRUE(view.testResult()->message.contains(u"\"it's \\\"$HOME\\\" & `id` x:\""_s))
        << view.testResult()->message.toStdString();
    EXPECT_TRUE(view.testResult()->message.contains(u"config name contains invalid characters"_s));
    // A name rclone would read as an option is never run.
    view.setSelectedRemoteName(u"-vv"_s);
    // The leading hyphen is caught before a process starts, so the message is the window's own and
    // not rclone's.
    awaitFuture(view.testConnection(u"-vv"_s, u"sftp"_s));
    ASSERT_TRUE(view.testResult());
    EXPECT_EQ(view.testResult(),
        (RemotesWindowView::TestResult {
            false, u"\"-vv\" begins with \"-\", which rclone would read as an option; it was not run."_s }));
}

TEST_F(RemotesAccountsTest, AHostileRcloneErrorSurvivesTheScriptsReplyExactly)
{
    const QString hostile = u"dial tcp 127.0.0.1:2222: connect: connection refused \"quoted\" \\back\\ \t tab\r\n"
                            "line two \x01\x1b[31m red\u00e9 ✓"_s;
    // The text goes through a file and cat, so no shell quoting in the test can change a byte of
    // it before the script reads it.
    ASSERT_TRUE(CloudHome::writeFile(m_home.file(u"hostile.txt"_s), hostile.toUtf8()));
    const QString liar = m_home.file(u"liar/rclone"_s);
    CloudHome::writeProgram(liar, "cat '" + m_home.file(u"hostile.txt"_s).toUtf8() + "' >&2\nexit 1");
    // The account script takes its rclone from this variable, so the failing one answers the test.
    m_home.environment.set("RCLONE", liar);
    RemotesWindowView &view = show();
    view.setSelectedRemoteName(u"box"_s);
    awaitFuture(view.testConnection(u"box"_s, u"sftp"_s));
    ASSERT_TRUE(view.testResult());
    // Compares the whole tail, so a quote, backslash, tab, carriage return or control character
    // lost on the way through the script's reply would fail here.
    EXPECT_TRUE(view.testResult()->message.endsWith(u"\n\nRaw error: "_s + hostile))
        << view.testResult()->message.toStdString();
    EXPECT_TRUE(view.testResult()->message.startsWith(u"Nothing's listening on 127.0.0.1:2222.\n\n"_s));
}

TEST_F(RemotesAccountsTest, AReplyThatIsNotUtf8OrNotTheReplyIsAFailureTheRulesThenRead)
{
    const QString helper = RemoteManager::helperScriptPath();
    ASSERT_TRUE(QFile::rename(helper, helper + u".real"_s));
    // The script's second argument is the account's name, which picks the reply. "bytes" gets a
    // reply with the byte 0xFF in its message, which is not valid UTF-8, "plain" gets a line that
    // isn't JSON, and other names reach the real script.
    CloudHome::writeProgram(helper,
        "case \"$2\" in\n"
        "bytes) printf '{\"ok\": true, \"message\": \"\\377\"}' ;;\n"
        "plain) echo 'ssh: dial tcp 127.0.0.1:22: connect: connection refused' ;;\n"
        "*) exec bash \"$0.real\" \"$@\" ;;\n"
        "esac");
    RemotesWindowView &view = show();
    view.setSelectedRemoteName(u"bytes"_s);
    awaitFuture(view.testConnection(u"bytes"_s, u"sftp"_s));
    // The reply says ok, but as it can't be decoded it counts as a failure, and with no readable
    // text the message is empty.
    EXPECT_EQ(view.testResult(), (RemotesWindowView::TestResult { false, QString() }));
    view.setSelectedRemoteName(u"plain"_s);
    awaitFuture(view.testConnection(u"plain"_s, u"sftp"_s));
    ASSERT_TRUE(view.testResult());
    EXPECT_FALSE(view.testResult()->ok);
    // A line that isn't the expected reply is taken as the raw error and explained like one, so
    // host and port are still found in it. Its line feed stays at the end, as the next check
    // shows.
    EXPECT_TRUE(view.testResult()->message.startsWith(u"Nothing's listening on 127.0.0.1:22.\n\n"_s));
    EXPECT_TRUE(view.testResult()->message.endsWith(
        u"Raw error: ssh: dial tcp 127.0.0.1:22: connect: connection refused\n"_s));
}

TEST_F(RemotesAccountsTest, ARunningTransferStopsFirstAndStaysListedWhenTheRemovalFails)
{
    // An SFTP server that takes the connection and never says a word: the transfer runs on.
    QTcpServer silent;
    // Port 0 lets the system choose a free one, which serverPort() then gives to the account
    // below.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    int status = -1;
    m_home.rclone({ u"config"_s, u"create"_s, u"stall"_s, u"sftp"_s, u"host"_s, u"127.0.0.1"_s, u"port"_s,
                      QString::number(silent.serverPort()), u"user"_s, u"me"_s, u"--non-interactive"_s },
        &status);
    ASSERT_EQ(status, 0);
    SyncManager::Options options = SyncManager::Options::standard();
    options.startServices = false;
    // One slot, so that the job enqueued below really starts.
    options.maxConcurrent = 1;
    // Replaced before show(), because the window takes the raw pointer and would otherwise keep
    // that of the deleted manager.
    m_sync = std::make_unique<SyncManager>(options);
    m_sync->refreshRcloneStatus();
    // The manager must know that rclone is there before the job is queued, so the wait comes
    // first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_sync->rcloneInstalled(); }, kRemotesAccountsWaitMs));
    auto job = std::make_shared<SyncJob>(JobMode::Copy, u"stall:in"_s, m_home.folder(u"out"_s));
    m_sync->enqueue(job);
    ASSERT_TRUE(QTest::qWaitFor([&] { return job->state() == JobState::Running; }, kRemotesAccountsWaitMs));

    const QString helper = RemoteManager::helperScriptPath();
    ASSERT_TRUE(QFile::rename(helper, helper + u".real"_s));
    // The removal fails with exit status 1 and no reply at all; all other calls reach the real
    // script.
    CloudHome::writeProgram(helper, "[ \"$1\" = remote-remove ] && exit 1\nexec bash \"$0.real\" \"$@\"");
    RemotesWindowView &view = show();
    click(u"accountRow.stall"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return text(u"detailsName"_s) == u"stall"_s; }, kRemotesAccountsWaitMs));
    click(u"removeButton"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.removeConfirmDialog() != nullptr; }, kRemotesAccountsWaitMs));
    EXPECT_EQ(view.removeConfirmDialog()->findChild<QLabel *>(u"removeConfirmTitle"_s)->text(),
        u"“stall” is used by 1 transfer"_s);
    QTest::mouseClick(view.removeConfirmDialog()->findChild<QPushButton *>(u"removeConfirmButton"_s), Qt::LeftButton);
    // The result appears when the removal has failed. The transfer may take longer to end, so that
    // has a wait of its own below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.testResult().has_value(); }, kRemotesAccountsWaitMs));
    EXPECT_EQ(view.testResult()->message, u"Couldn't remove “stall” — its transfers were kept."_s);
    // Stopped (rclone ends on the signal with a status of its own, which the manager files as a
    // failure), and still there with the account.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_sync->runningCount() == 0 && job->state() != JobState::Running; }, kRemotesAccountsWaitMs))
        << rawValue(job->state()).toStdString();
    EXPECT_TRUE(job->state() == JobState::Canceled || job->state() == JobState::Failed);
    EXPECT_TRUE(listedRemotes().contains(u"stall:"_s));
    EXPECT_EQ(m_sync->jobs().size(), 1);
    // Compares the pointer too: the manager still holds the very job that was queued, not a copy
    // made after the failure.
    EXPECT_EQ(m_sync->job(job->id), job);
}

// Removal, over a jobs file with transfers on w, on wx (not w's) and on deep paths of w.
class RemotesRemovalTest : public RemotesAccountsTest
{
protected:
    void SetUp() override
    {
        const QString docs = m_home.folder(u"docs"_s);
        // Aliases of one local folder. The names "w" and "wx" share a beginning, so a match on the
        // bare prefix would take transfers that belong to the other account.
        for (const QString &name : { u"w"_s, u"wx"_s, u"one"_s, u"eight"_s, u"none"_s }) {
            int status = -1;
            m_home.rclone(
                { u"config"_s, u"create"_s, name, u"alias"_s, u"remote"_s, docs, u"--non-interactive"_s }, &status);
            ASSERT_EQ(status, 0);
        }
        const QString local = m_home.folder(u"out"_s);
        QList<std::shared_ptr<SyncJob>> jobs;
        const auto add = [&](const QString &source, const QString &destination) {
            jobs.append(std::make_shared<SyncJob>(JobMode::Copy, source, destination));
        };
        // Nine jobs touch "w": two at the top, the two long paths and five short ones. With two on
        // "wx", one on "one" and eight from "eight" to "wx" they make 20.
        add(u"w:"_s, local + u"/root"_s);
        add(local + u"/up"_s, u"w:in"_s);
        // "w:/deep/path/" has 13 characters, so 33 more give 46 and the next line's 34 give 47,
        // one on each side of the length at which the dialog shortens a path.
        add(u"w:/deep/path/"_s + QString(33, u'a'), local);
        add(u"w:/deep/path/"_s + QString(34, u'b'), local);
        for (int i = 0; i < 5; ++i)
            add(u"w:d%1"_s.arg(i), local);
        add(u"wx:"_s, local);
        add(local, u"wx:keep"_s);
        add(u"one:x"_s, local);
        for (int i = 0; i < 8; ++i)
            add(u"eight:%1"_s.arg(i), u"wx:e"_s);
        m_sync->setJobs(jobs);
        m_sync->save();
        // A new manager loads what the first one saved, so the tests work on jobs that came from
        // the file.
        m_sync = std::make_unique<SyncManager>(freshOptions());
        m_sync->load();
        ASSERT_EQ(m_sync->jobs().size(), 20);
    }
    static SyncManager::Options freshOptions()
    {
        SyncManager::Options options = SyncManager::Options::standard();
        options.startServices = false;
        options.maxConcurrent = 0;
        return options;
    }
    QByteArray jobsFile() const
    {
        // The raw bytes, so a test can show that the file wasn't even rewritten with the same
        // content.
        return FileChecks::contentOf(m_home.file(u".velmora/sync/jobs.json"_s));
    }
    QStringList jobEnds() const
    {
        QStringList ends;
        // Loads the file into a manager of its own, so the list shows what was saved and not what
        // m_sync holds in memory.
        SyncManager reread(freshOptions());
        reread.load();
        for (const auto &job : reread.jobs())
            ends.append(job->source + u" → "_s + job->destination);
        return ends;
    }
    // Opens the dialog for the account; its title, message and destructive button.
    std::tuple<QString, QString, QString> dialogFor(const QString &name)
    {
        // Selects the account and waits for its details before pressing Remove, since the button
        // acts on the selected account.
        click(u"accountRow."_s + name);
        EXPECT_TRUE(QTest::qWaitFor([&] { return text(u"detailsName"_s) == name; }, kRemotesAccountsWaitMs));
        click(u"removeButton"_s);
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_view->removeConfirmDialog() != nullptr; }, kRemotesAccountsWaitMs));
        QDialog *dialog = m_view->removeConfirmDialog();
        // Gives empty texts when no dialog came, so the caller's comparisons fail and the test
        // doesn't crash on a null pointer.
        if (!dialog)
            return {};
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        return { dialog->findChild<QLabel *>(u"removeConfirmTitle"_s)->text(),
            dialog->findChild<QLabel *>(u"removeConfirmMessage"_s)->text(),
            dialog->findChild<QPushButton *>(u"removeConfirmButton"_s)->text() };
    }
    void press(const QString &button)
    {
        QDialog *dialog = m_view->removeConfirmDialog();
        ASSERT_NE(dialog, nullptr);
        auto *pressed = dialog->findChild<QPushButton *>(button);
        ASSERT_NE(pressed, nullptr);
        QTest::mouseClick(pressed, Qt::LeftButton);
        // Waits only until the dialog is gone. The removal may still be running then, so a test
        // that confirms has to wait for its outcome itself.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->removeConfirmDialog() == nullptr; }, kRemotesAccountsWaitMs));
    }
};

// Opens the dialog for accounts with no, one, eight and nine transfers and cancels each time. The
// four show the plain wording, the singular, the longest list given in full and the first list
// that is cut.
TEST_F(RemotesRemovalTest, TheDialogNamesTheTransfersAndCancelChangesNothing)
{
    RemotesWindowView &view = show();
    const QByteArray before = jobsFile();
    const QString keep = u"\n\nYour cloud data is not affected — you can re-add the account later."_s;
    const QString local = m_home.file(u"out"_s);

    auto [title, message, button] = dialogFor(u"none"_s);
    EXPECT_EQ(title, u"Remove “none”?"_s);
    EXPECT_EQ(message,
        u"This deletes the connection for this account. Your data in the cloud is not affected — you can re-add the "
        "account later."_s);
    EXPECT_EQ(button, u"Remove"_s);
    EXPECT_TRUE(view.showRemoveConfirm());
    press(u"removeCancelButton"_s);
    EXPECT_FALSE(view.showRemoveConfirm());

    std::tie(title, message, button) = dialogFor(u"one"_s);
    EXPECT_EQ(title, u"“one” is used by 1 transfer"_s);
    // The home's path varies from machine to machine, so the expected text applies the dialog's
    // rule itself: up to 46 characters stay whole, a longer path becomes an ellipsis and its last
    // 44.
    EXPECT_EQ(message,
        u"These transfers use this account and will be removed too:\n•  one:x  →  "_s
            + (local.size() < 47 ? local : u"…"_s + local.right(44)) + keep);
    EXPECT_EQ(button, u"Remove account + 1 link"_s);
    press(u"removeCancelButton"_s);

    std::tie(title, message, button) = dialogFor(u"eight"_s);
    EXPECT_EQ(title, u"“eight” is used by 8 transfers"_s);
    EXPECT_EQ(message.count(u"\n•  eight:"_s), 8);
    // Eight is the most the dialog lists, so all are named and no remainder is mentioned.
    EXPECT_FALSE(message.contains(u"more"_s));
    EXPECT_EQ(button, u"Remove account + 8 links"_s);
    press(u"removeCancelButton"_s);

    std::tie(title, message, button) = dialogFor(u"w"_s);
    EXPECT_EQ(view.removeAffectedJobs().size(), 9);
    EXPECT_EQ(title, u"“w” is used by 9 transfers"_s);
    EXPECT_EQ(button, u"Remove account + 9 links"_s);
    // Nine transfers are affected and eight are listed, which leaves the "…and 1 more" checked
    // below. The title and the button still count all nine.
    EXPECT_EQ(message.count(u"\n•  "_s), 8);
    // The 46-character path whole, the 47-character one cut to its last 44.
    const QString path46 = u"w:/deep/path/"_s + QString(33, u'a');
    const QString path47 = u"w:/deep/path/"_s + QString(34, u'b');
    EXPECT_TRUE(message.contains(u"•  "_s + path46 + u"  →  "_s)) << message.toStdString();
    EXPECT_TRUE(message.contains(u"•  …"_s + path47.right(44) + u"  →  "_s)) << message.toStdString();
    // The transfers of "wx" must not be named, although that name begins with "w".
    EXPECT_FALSE(message.contains(u"wx:"_s));
    EXPECT_TRUE(message.endsWith(u"\n…and 1 more"_s + keep)) << message.toStdString();
    screenshot(u"remove-dialog"_s);
    press(u"removeCancelButton"_s);
    // Cancelling also empties the list of affected jobs, so a later dialog can't start from this
    // one's.
    EXPECT_TRUE(view.removeAffectedJobs().isEmpty());
    EXPECT_EQ(jobsFile(), before);
    EXPECT_TRUE(listedRemotes().contains(u"w:"_s));
    EXPECT_EQ(view.selectedRemoteName(), u"w"_s);
}

TEST_F(RemotesRemovalTest, ConfirmingRemovesTheAccountAndOnlyItsTransfers)
{
    RemotesWindowView &view = show();
    dialogFor(u"w"_s);
    press(u"removeConfirmButton"_s);
    // The selection is cleared when the removal has succeeded, so it serves as the sign that the
    // work is done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.selectedRemoteName(); }, kRemotesAccountsWaitMs));
    EXPECT_FALSE(listedRemotes().contains(u"w:"_s));
    EXPECT_TRUE(listedRemotes().contains(u"wx:"_s));
    const QStringList ends = jobEnds();
    // Twenty jobs less the nine of "w" leave eleven, read back from the file.
    EXPECT_EQ(ends.size(), 11) << ends.join(u'\n').toStdString();
    for (const QString &end : ends)
        EXPECT_FALSE(end.startsWith(u"w:"_s) || end.contains(u"→ w:"_s)) << end.toStdString();
    // Two jobs on "wx" and the eight that copy to it make ten; the eleventh is the one of "one".
    EXPECT_EQ(ends.filter(u"wx:"_s).size(), 10);
    EXPECT_TRUE(view.removeAffectedJobs().isEmpty());
    EXPECT_FALSE(view.testResult());
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(u"accountRow.w"_s) == nullptr; }, kRemotesAccountsWaitMs));
    EXPECT_TRUE(find(u"accountPlaceholder"_s)->isVisible());
}

TEST_F(RemotesRemovalTest, ARemovalTheScriptFailsKeepsTheTransfersAndSaysSo)
{
    const QString helper = RemoteManager::helperScriptPath();
    ASSERT_TRUE(QFile::rename(helper, helper + u".real"_s));
    // The script answers with a proper reply that says no, unlike the silent failure in the test
    // with the running transfer. The reply's own word "locked" doesn't appear in the message the
    // window shows.
    CloudHome::writeProgram(helper,
        "if [ \"$1\" = remote-remove ]; then echo '{\"ok\": false, \"message\": \"locked\"}'; exit 1; fi\n"
        "exec bash \"$0.real\" \"$@\"");
    RemotesWindowView &view = show();
    const QByteArray before = jobsFile();
    dialogFor(u"w"_s);
    press(u"removeConfirmButton"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.testResult().has_value(); }, kRemotesAccountsWaitMs));
    EXPECT_EQ(view.testResult(),
        (RemotesWindowView::TestResult { false, u"Couldn't remove “w” — its transfers were kept."_s }));
    EXPECT_EQ(view.selectedRemoteName(), u"w"_s);
    EXPECT_TRUE(listedRemotes().contains(u"w:"_s));
    // The file is unchanged to the byte and the manager still has all 20 jobs, so the transfers
    // aren't touched before the account is really gone.
    EXPECT_EQ(jobsFile(), before);
    EXPECT_EQ(m_sync->jobs().size(), 20);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return text(u"testMessage"_s) == view.testResult()->message; }, kRemotesAccountsWaitMs));
    screenshot(u"remove-failed"_s);
}

TEST_F(RemotesRemovalTest, AJobsFileThatDoesNotLoadLosesNothing)
{
    // Written over the good file, then loaded by a new manager, as happens at a start with a
    // damaged file.
    ASSERT_TRUE(CloudHome::writeFile(m_home.file(u".velmora/sync/jobs.json"_s), "[{\"id\": not json"));
    m_sync = std::make_unique<SyncManager>(freshOptions());
    m_sync->load();
    EXPECT_TRUE(m_sync->jobs().isEmpty());
    RemotesWindowView &view = show();
    auto [title, message, button] = dialogFor(u"w"_s);
    // No job could be loaded, so the dialog knows of no transfer and uses the plain wording.
    EXPECT_EQ(title, u"Remove “w”?"_s);
    press(u"removeConfirmButton"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.selectedRemoteName(); }, kRemotesAccountsWaitMs));
    EXPECT_FALSE(listedRemotes().contains(u"w:"_s));
    // The account is removed, but an empty job list must not be saved over the file, whose content
    // might still be recovered by hand.
    EXPECT_EQ(jobsFile(), QByteArray("[{\"id\": not json"));
}

} // namespace

// The edit sheet as the window presents it: closed, it changes nothing and lists nothing anew;
// saved through its form, the window lists the accounts again.
TEST_F(RemotesAccountsTest, TheEditSheetRefreshesTheListAfterASaveAndNeverWhenClosed)
{
    int status = -1;
    m_home.rclone({ u"config"_s, u"create"_s, u"box"_s, u"ftp"_s, u"host=127.0.0.1"_s, u"user=me"_s,
                      u"pass=Secret-123"_s, u"--obscure"_s, u"--non-interactive"_s },
        &status);
    ASSERT_EQ(status, 0);
    RemotesWindowView &view = show();
    int refreshes = 0;
    // loadingChanged comes at the start and at the end of a refresh. Adding the flag counts only
    // the start, since it is false at the end.
    QObject::connect(&m_remotes, &RemoteManager::loadingChanged, &view, [&] { refreshes += m_remotes.loading(); });
    // The sheet lies in a window of its own, so it is searched for among the visible top-level
    // windows and not under the view. A closed one counts as gone even if its widget still exists.
    const auto sheet = [] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isVisible())
                if (auto *content = window->findChild<QWidget *>(u"editAccountSheet"_s))
                    return content;
        }
        // The cast gives both returns the type QWidget *, which the lambda needs for its deduced
        // return type.
        return static_cast<QWidget *>(nullptr);
    };
    const Remote box(u"box"_s, u"ftp"_s);

    view.editAccount(box);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet() != nullptr; }, kRemotesAccountsWaitMs));
    auto *form = sheet()->findChild<FTPAddForm *>();
    ASSERT_NE(form, nullptr);
    // The form reads the stored settings after it opens, so the test waits for them before it
    // acts.
    ASSERT_TRUE(QTest::qWaitFor([form] { return form->existingLoaded(); }, kRemotesAccountsWaitMs));
    QTest::mouseClick(sheet()->findChild<QAbstractButton *>(u"closeButton"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet() == nullptr; }, kRemotesAccountsWaitMs));
    EXPECT_FALSE(view.editingRemote());
    // Our own refresh, once it is done, is the only one seen.
    awaitFuture(m_remotes.refresh());
    // The count is exactly one, our own refresh, so closing the sheet started none. Waiting for
    // ours gives a stray one the time to show up.
    EXPECT_EQ(refreshes, 1);

    view.editAccount(box);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet() != nullptr; }, kRemotesAccountsWaitMs));
    // The sheet was opened anew, so its form is looked up again; the earlier pointer belonged to
    // the closed sheet.
    form = sheet()->findChild<FTPAddForm *>();
    ASSERT_TRUE(QTest::qWaitFor([form] { return form->existingLoaded(); }, kRemotesAccountsWaitMs));
    // The host must be changed only after the stored settings are in, or loading them could
    // overwrite it.
    form->setHost(u"localhost"_s);
    auto *save = sheet()->findChild<QPushButton *>(u"saveButton"_s);
    ASSERT_TRUE(QTest::qWaitFor([save] { return save->isEnabled(); }, kRemotesAccountsWaitMs));
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet() == nullptr; }, kRemotesAccountsWaitMs))
        << form->errorMessage().value_or(QString()).toStdString();
    EXPECT_FALSE(view.editingRemote());
    // One more refresh than before, started by the save. The wait also covers its end, so the test
    // doesn't finish in the middle of it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return refreshes == 2 && !m_remotes.loading(); }, kRemotesAccountsWaitMs))
        << refreshes;
    EXPECT_EQ(m_home.rclone({ u"config"_s, u"show"_s, u"box"_s }).contains(u"host = localhost"_s), true);
}
