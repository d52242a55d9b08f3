// The location pickers of the New Transfer sheet: the menu built from the configured accounts
// and the bridge manager's online devices, the folder browser, and linking a paired device
// through the scripted daemon to a real `rclone serve webdav`.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

#include "CloudFixtures.h"
#include "Cloud/RemoteFolderBrowserModel.h"
#include "Cloud/RemoteManager.h"
#include "Cloud/Views/RemoteFolderBrowser.h"
#include "RuzodaFixture.h"
#include "Support/SyncJobStates.h"
#include "Support/WidgetChecks.h"
#include "Transfers/SyncManager.h"
#include "Transfers/Views/ConnectingOverlay.h"
#include "Transfers/Views/LocationPicker.h"
#include "Transfers/Views/NewTransferSheet.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;
using Field = NewTransferForm::BrowseField;

namespace
{

// Peer ids of three remembered devices. pairedDevices() gives each a different standing: the
// studio is connected, the laptop is reported as not connected, and the old one is missing from
// the daemon's status. Only the first may appear in the menus.
const QString kStudio = u"12D3KooWLrfc6HsyLd4E3ZBzN4r7VcLMf2jp6P8tApnxk9hy"_s;
const QString kLaptop = u"12D3KooWBw9nnRQp5jd2Sy6ZKvG8tsqvqfZbJAtUJZ2Nw3FQ"_s;
const QString kOld = u"12D3KooWQ2hhmZrwc6N87uwDkLHS8jjHtfXz3PSGyHEqHu2R"_s;

// Runs a real New Transfer sheet over a real account manager and a bridge manager whose daemon
// answers from a script. A test first writes the accounts with configure() and the devices with
// pairedDevices() or an empty device list, then calls openSheet(). The menu helpers and
// useBrowsedFolder() work on m_sheet, so they need that sheet to be open.
class LocationPickerTest : public RuzodaTest
{
protected:
    LocationPickerTest()
    {
        // Points rclone at a configuration inside the test's home, so the accounts of whoever runs
        // the tests neither show up nor change.
        m_env.set("RCLONE_CONFIG", m_home.file(u".config/rclone/rclone.conf"_s));
        // The test bundle carries the build's account script and symbols.
        QDir().mkpath(m_bundle.resources() + u"/Scripts"_s);
        m_bundle.copyResource(u"Scripts/rclone-helper.sh"_s, u"Scripts/rclone-helper.sh"_s);
        QFile::link(QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/Resources/symbols"_s, m_bundle.resources() + u"/symbols"_s);
    }
    ~LocationPickerTest() override
    {
        // The sheet was built on the managers, so it goes before the sync manager is stopped.
        m_sheet.reset();
        m_sync.stopAllForQuit();
    }

    // The accounts of the rclone configuration, as the account script lists them.
    void configure(const QByteArray &config)
    {
        // A failed ASSERT leaves only this helper; the calling test goes on with the failure
        // recorded.
        ASSERT_TRUE(CloudHome::writeFile(m_home.file(u".config/rclone/rclone.conf"_s), config));
        CloudHome::installHelperScript();
        awaitFuture(m_remotes.refresh());
    }
    // Remembered devices, and the daemon's status naming which are online.
    RuzodaManager &pairedDevices(json extraReplies = json::object())
    {
        json devices = json::array();
        for (const auto &[peer, name] : { std::pair { kStudio, "Studio & Co" }, { kLaptop, "Laptop" }, { kOld, "Old" } })
            devices.push_back({ { "peer", peer.toStdString() }, { "name", name }, { "addedAt", 1.5 }, { "readWrite", true } });
        writeState(u"ruzoda-devices.json"_s, QByteArray::fromStdString(devices.dump()));
        json replies = { { "status",
            onceReplying(reply({ { "devices",
                { { { "peer", kStudio.toStdString() }, { "name", "Studio & Co" }, { "connected", true } },
                    { { "peer", kLaptop.toStdString() }, { "name", "Laptop" }, { "connected", false } } } } })) } };
        // update() overwrites equal keys, so a test can add replies for further commands such as
        // "mount" or put its own in place of "status".
        replies.update(extraReplies);
        scriptReplies(replies);
        RuzodaManager &bridge = makeManager();
        // The online devices come from this reply, so it is awaited before any sheet is opened on
        // the manager.
        await(bridge.refreshStatus(), 20000);
        return bridge;
    }
    NewTransferSheet &openSheet(RuzodaManager &bridge)
    {
        m_sheet = std::make_unique<NewTransferSheet>(m_sync, m_remotes, bridge);
        m_sheet->resize(640, 640);
        m_sheet->show();
        // An EXPECT, because ASSERT macros return without a value and cannot be used in a function
        // that returns a reference.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_sheet.get()));
        return *m_sheet;
    }
    // The menu of a field as it shows now: its texts, "---" for a divider.
    QStringList menuTexts(Field field)
    {
        QMenu *menu = m_sheet->picker(field)->menu();
        // Emitting the signal by hand gives the menu its chance to update its items without
        // popping up, which would grab the mouse and keyboard.
        Q_EMIT menu->aboutToShow();
        QStringList texts;
        // Qt takes a single ampersand in an action's text as a shortcut mark, so a literal one is
        // doubled. "Browse Studio && Co" is compared as "Browse Studio & Co".
        for (QAction *action : menu->actions())
            texts << (action->isSeparator() ? u"---"_s : QString(action->text()).replace(u"&&"_s, u"&"_s));
        return texts;
    }
    // The action belongs to the menu, and the next call sends aboutToShow() again, so the tests
    // use the result at once instead of keeping it.
    QAction *item(Field field, const QString &text)
    {
        QMenu *menu = m_sheet->picker(field)->menu();
        Q_EMIT menu->aboutToShow();
        for (QAction *action : menu->actions()) {
            if (QString(action->text()).replace(u"&&"_s, u"&"_s) == text)
                return action;
        }
        ADD_FAILURE() << "no item " << text.toStdString();
        return nullptr;
    }
    // Waits for the browser's listing, then presses its "Use This Folder".
    void useBrowsedFolder(const QString &enter = {})
    {
        RemoteFolderBrowser *browser = m_sheet->browser();
        ASSERT_NE(browser, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !browser->model()->loading(); }, 60000));
        if (!enter.isEmpty()) {
            // The folder has to be in the finished listing before it is entered; a failure prints
            // the folders that were found.
            ASSERT_TRUE(browser->model()->folders().contains(enter)) << browser->model()->folders().join(u',').toStdString();
            browser->model()->enter(enter);
            // Entering a folder starts another listing, so loading is waited for a second time
            // before the button is pressed.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !browser->model()->loading(); }, 60000));
        }
        QPushButton *use = nullptr;
        for (QPushButton *button : browser->findChildren<QPushButton *>())
            use = button->text() == u"Use This Folder"_s ? button : use;
        ASSERT_NE(use, nullptr);
        QTest::mouseClick(use, Qt::LeftButton);
        // The sheet gives up its browser through the event loop, so the test waits for null and
        // can then check the field.
        EXPECT_TRUE(QTest::qWaitFor([this] { return m_sheet->browser() == nullptr; }));
    }

    // Declared first and so destroyed last: the environment is put back only after the managers
    // and the sheet are gone.
    ScopedEnvironment m_env;
    SyncManager m_sync { quietSyncManagerOptions() };
    RemoteManager m_remotes;
    std::unique_ptr<NewTransferSheet> m_sheet;
};

TEST_F(LocationPickerTest, WithNothingConfiguredTheMenuSaysSoAndOffersNothing)
{
    writeState(u"ruzoda-devices.json"_s, "[]");
    NewTransferSheet &sheet = openSheet(makeManager());
    const QStringList texts = menuTexts(Field::Source);
    EXPECT_EQ(texts, QStringList { u"No accounts or connected devices"_s });
    // The message is a menu item of its own, disabled so that it cannot be chosen.
    EXPECT_FALSE(sheet.picker(Field::Source)->menu()->actions().first()->isEnabled());
}

TEST_F(LocationPickerTest, AccountsThenOnlineDevicesThenTheirRoots)
{
    // Four remotes are configured but only two are expected as accounts: VelmoraCloud and the
    // VLRuzoda_ entry must stay out of the menu. The device is expected from the daemon's status
    // alone.
    configure("[a-drive]\ntype = drive\n\n[b-bucket]\ntype = s3\nprovider = Other\n\n[VelmoraCloud]\ntype = alias\nremote = /tmp\n\n"
              "[VLRuzoda_abc]\ntype = webdav\nurl = http://127.0.0.1:1\n");
    NewTransferSheet &sheet = openSheet(pairedDevices());
    EXPECT_EQ(menuTexts(Field::Destination),
        (QStringList { u"Browse a-drive"_s, u"Browse b-bucket"_s, u"Browse Studio & Co"_s, u"---"_s, u"Use a-drive root"_s,
            u"Use b-bucket root"_s, u"Use Studio & Co root"_s }));
    // The symbol property holds a name, so this checks which picture was chosen and not how it is
    // drawn. The drive account and the bucket differ by type, while root items share one symbol.
    const std::pair<const char16_t *, const char16_t *> symbols[] = {
        { u"Browse a-drive", u"externaldrive.connected.to.line.below.fill" },
        { u"Browse b-bucket", u"cloud.fill" },
        { u"Browse Studio & Co", u"laptopcomputer" },
        { u"Use a-drive root", u"house" },
        { u"Use Studio & Co root", u"house" },
    };
    for (const auto &[text, symbol] : symbols)
        EXPECT_EQ(item(Field::Destination, QString::fromUtf16(text))->property("symbol").toString(), QString::fromUtf16(symbol));

    // A root item replaces the whole field, whatever it held.
    sheet.form().setField(Field::Source, u"a-drive:Photos/2024/Summer"_s);
    item(Field::Source, u"Use a-drive root"_s)->trigger();
    EXPECT_EQ(sheet.sourceField()->text(), u"a-drive:"_s);
    EXPECT_TRUE(sheet.destinationField()->text().isEmpty());
}

TEST_F(LocationPickerTest, ABrowsedAccountFillsOnlyTheFieldItWasOpenedFrom)
{
    const QString root = m_home.file(u"cloud-root"_s);
    // The file makes Backups exist as a folder in the listing. An alias to a local path lets
    // rclone list it without any network.
    ASSERT_TRUE(CloudHome::writeFile(root + u"/Backups/keep.txt"_s, "x"));
    configure("[fs]\ntype = alias\nremote = " + root.toUtf8() + "\n");
    writeState(u"ruzoda-devices.json"_s, "[]");
    NewTransferSheet &sheet = openSheet(makeManager());
    item(Field::Source, u"Browse fs"_s)->trigger();
    ASSERT_NE(sheet.browser(), nullptr);
    sheet.browser()->reject();
    // The browser is closed first and the sheet forgets it later, hence the wait before the fields
    // are read.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.browser() == nullptr; }));
    EXPECT_TRUE(sheet.sourceField()->text().isEmpty()) << "closing without a pick changes nothing";

    item(Field::Destination, u"Browse fs"_s)->trigger();
    useBrowsedFolder(u"Backups"_s);
    EXPECT_EQ(sheet.destinationField()->text(), u"fs:Backups"_s);
    EXPECT_TRUE(sheet.sourceField()->text().isEmpty());
    EXPECT_FALSE(sheet.form().browsingRemote());
}

// A device reached through the bridge: the daemon's mount names the port of a real WebDAV
// server, which becomes the device's rclone remote.
TEST_F(LocationPickerTest, ALinkedDeviceIsBrowsedAndItsRootUsed)
{
    const QString shared = m_home.file(u"studio-share"_s);
    ASSERT_TRUE(CloudHome::writeFile(shared + u"/Pictures/a.jpg"_s, "jpeg"));
    WebDavServer server(shared);
    ASSERT_TRUE(server.isRunning());
    const int port = QUrl(server.url()).port();
    // The daemon's answer carries just a port; the device's remote is made from it and leads to
    // the WebDAV server above. Two such answers are scripted, so that both the root and the later
    // browse can have one.
    const json mounted = { { "reply", { { "ok", true }, { "port", port } } } };
    NewTransferSheet &sheet = openSheet(pairedDevices({ { "mount", json::array({ mounted, mounted }) } }));
    const QString remote = RuzodaManager::remoteName(kStudio);

    item(Field::Destination, u"Use Studio & Co root"_s)->trigger();
    // Linking begins within trigger() itself, so these checks hold before the event loop has
    // turned.
    EXPECT_TRUE(sheet.form().linking());
    EXPECT_FALSE(sheet.overlay()->isHidden());
    EXPECT_EQ(sheet.overlay()->title(), u"Connecting to Studio & Co…"_s);
    EXPECT_TRUE(sheet.picker(Field::Source)->menuButton()->isHidden()) << "no menu while linking";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.form().linking(); }, 60000));
    EXPECT_EQ(sheet.destinationField()->text(), remote + u':');
    EXPECT_EQ(sheet.browser(), nullptr) << "a root opens no browser";
    EXPECT_EQ(sheet.errorLine(), nullptr);
    EXPECT_FALSE(sheet.picker(Field::Source)->menuButton()->isHidden());

    item(Field::Source, u"Browse Studio & Co"_s)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.browser() != nullptr; }, 60000));
    // The remote goes by the name derived from the peer id, while the device's own name is only
    // its label.
    EXPECT_EQ(sheet.browser()->model()->remote(), Remote(remote, u"webdav"_s, u"Studio & Co"_s));
    useBrowsedFolder(u"Pictures"_s);
    EXPECT_EQ(sheet.sourceField()->text(), remote + u":Pictures"_s);
    EXPECT_EQ(sheet.destinationField()->text(), remote + u':');
}

TEST_F(LocationPickerTest, ADeviceThatDoesNotAnswerShowsTheErrorUnderDestination)
{
    // The daemon waits 2 seconds and then exits without an answer, which leaves time to look at
    // the overlay before the link fails.
    NewTransferSheet &sheet = openSheet(
        pairedDevices({ { "mount", { { { "delayMs", 2000 }, { "noReply", true }, { "exit", 1 } } } } }));
    sheet.form().setField(Field::Destination, u"/srv/keep"_s);
    item(Field::Destination, u"Browse Studio & Co"_s)->trigger();
    // The overlay takes the clicks meant for the sheet while the link is tried.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.overlay()->opacity() >= 1.0 || !sheet.form().linking(); }));
    // The wait above also ends when the link has failed already; on a slow machine the overlay may
    // be gone by then, so its checks run only while linking.
    if (sheet.form().linking()) {
        const QWidget *folder = sheet.picker(Field::Source)->folderButton();
        // Asks which widget lies at the centre of the folder button: it must be the overlay or one
        // of its children, not the button.
        const QWidget *hit = QApplication::widgetAt(folder->mapToGlobal(folder->rect().center()));
        EXPECT_TRUE(hit == sheet.overlay() || sheet.overlay()->isAncestorOf(hit)) << (hit ? hit->metaObject()->className() : "none");
        WidgetChecks::saveScreenImage(u"new-transfer-connecting"_s, sheet.frameGeometry());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.form().linking(); }, 60000));
    ASSERT_NE(sheet.errorLine(), nullptr);
    EXPECT_EQ(sheet.errorLine()->text(),
        u"Studio & Co isn't reachable. Open Ruzoda on that device and make sure it's on the same network."_s);
    // The message contains a device's name, which must be shown as it is and not be read as
    // markup.
    EXPECT_EQ(sheet.errorLine()->textFormat(), Qt::PlainText);
    // The path typed before the attempt survives the failed link.
    EXPECT_EQ(sheet.destinationField()->text(), u"/srv/keep"_s);
    EXPECT_EQ(sheet.browser(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.overlay()->isHidden(); }));
    // The line stays through other edits and does not stop Start Transfer.
    sheet.form().setField(Field::Source, u"/srv/a"_s);
    EXPECT_NE(sheet.errorLine(), nullptr);
    // Source and destination are both filled in by now, so the remaining error line alone would be
    // what disables the button.
    EXPECT_TRUE(sheet.startButton()->isEnabled());
    WidgetChecks::saveScreenImage(u"new-transfer-unreachable"_s, sheet.frameGeometry());
}

} // namespace
