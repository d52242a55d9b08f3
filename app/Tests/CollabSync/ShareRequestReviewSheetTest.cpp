// The share-request review sheet over the real broker, pair store and folder audit (du held at
// a gate per folder), its answers reaching the scripted daemon through the real bridge manager.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "CollabSync/GatedDu.h"
#include "CollabSync/GrantBroker.h"
#include "CollabSync/SyncPairStore.h"
#include "CollabSync/Views/CollabSyncView.h"
#include "CollabSync/Views/ShareRequestReviewSheet.h"
#include "Platform/Formatters.h"
#include "Ruzoda/RuzodaFixture.h"
#include "Foundation/Views/SetupStyle.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

// Upper limit in milliseconds for one wait. qWaitFor returns as soon as its condition holds, so
// the generous size costs time only when a test fails.
constexpr int kReviewWaitMs = 30000;

// Builds a request from peer P1 under the fixed id PAIR-1, which the later lookups in the store
// and in the daemon's requests rely on.
ShareRequest reviewedRequest(SyncDirection direction, qint64 fileCount, const QString &name = u"Projects"_s)
{
    ShareRequest request;
    request.pairID = u"PAIR-1"_s;
    request.peerID = u"P1"_s;
    request.fromName = u"Studio"_s;
    request.sourceRoot = u"/Users/ana/Projects"_s;
    request.name = name;
    request.sizeBytes = 3'000'000;
    request.fileCount = fileCount;
    request.direction = direction;
    request.excludes = { u"*.tmp"_s };
    request.createdUnix = 1'700'000'000;
    return request;
}

QPushButton *reviewButton(const QWidget &sheet, const QString &name)
{
    return WidgetChecks::child<QPushButton>(sheet, name);
}

// Runs the sheet against the broker and store in m_collab, with m_du holding each du until a test
// calls open for that folder's name. A test can therefore look at the sheet while a check is still
// running, and it decides the size that du reports.
class ShareRequestReviewSheetTest : public RuzodaTest
{
protected:
    void SetUp() override
    {
        m_du.emplace(m_home);
        ASSERT_TRUE(m_du->installed());
        // The sheets draw the build's symbols.
        QFile::link(QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/Resources/symbols"_s,
            m_bundle.resources() + u"/symbols"_s);
        // The replies are scripted before the manager exists, so that a request it sends early on
        // already has its answer.
        scriptReplies({ { "sync-share-grant", onceReplying(reply()) }, { "sync-share-decline", onceReplying(reply()) },
            { "status", onceReplying(reply({ { "devices", json::array() } })) } });
        makeManager();
    }
    void TearDown() override
    {
        m_du.reset();
    }

    QString folder(const QString &name, int files) const
    {
        // The last path component doubles as the key under which m_du lists starts and opens
        // gates, so names must differ within a test.
        const QString path = m_home.file(u"Keep/"_s + name);
        EXPECT_TRUE(QDir().mkpath(path));
        for (int i = 0; i < files; ++i) {
            QFile file(path + u"/f"_s + QString::number(i));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
        return path;
    }
    QList<json> sent(const std::string &command) const
    {
        QList<json> found;
        for (const FakeRavelind::Request &request : m_daemon.requests()) {
            // is_object comes first because value throws on JSON that is not an object.
            if (request.parsed.is_object() && request.parsed.value("cmd", "") == command)
                found.append(request.parsed);
        }
        return found;
    }
    QStringList pendingIDs() const
    {
        QStringList ids;
        for (const ShareRequest &request : m_collab->broker.inboundRequests())
            ids.append(request.pairID);
        return ids;
    }

    std::optional<GatedDu> m_du;
};

// The offered directions as side B reads them, the chosen one, and whether there is a choice;
// the detail line counts files.
TEST_F(ShareRequestReviewSheetTest, DirectionsAndDetails)
{
    // This Mac is side B, so aToB reads as Other Mac → this Mac. A two-way request may be narrowed
    // to either single direction, while a one-way request offers itself alone. The counts 2, 1 and
    // 0 cover the singular and both uses of the plural.
    const struct {
        SyncDirection requested;
        qint64 files;
        QStringList options;
        QStringList labels;
        QString count;
    } cases[] = {
        { SyncDirection::TwoWay, 2, { u"twoWay"_s, u"bToA"_s, u"aToB"_s },
            { u"Both ways"_s, u"This Mac → other Mac"_s, u"Other Mac → this Mac"_s }, u"2 files"_s },
        { SyncDirection::AToB, 1, { u"aToB"_s }, { u"Other Mac → this Mac"_s }, u"1 file"_s },
        { SyncDirection::BToA, 0, { u"bToA"_s }, { u"This Mac → other Mac"_s }, u"0 files"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(rawValue(c.requested).toStdString());
        ShareRequestReviewSheet sheet(reviewedRequest(c.requested, c.files), m_collab->broker);
        QStringList options;
        for (const SyncDirection value : ShareRequestReviewSheet::allowedDirections(c.requested))
            options.append(rawValue(value));
        EXPECT_EQ(options, c.options);
        const QList<QRadioButton *> radios = sheet.findChildren<QRadioButton *>();
        QStringList labels;
        for (const QRadioButton *radio : radios) {
            labels.append(radio->text());
            // With a single option there is nothing to choose, so its button is disabled but still
            // checked.
            EXPECT_EQ(radio->isEnabled(), c.options.size() > 1) << radio->text().toStdString();
            // The object name carries the raw direction value, which ties a button to the enum
            // without going through its label.
            EXPECT_EQ(radio->isChecked(), radio->objectName() == u"direction-"_s + rawValue(c.requested));
        }
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(sheet.direction(), c.requested);
        EXPECT_EQ(WidgetChecks::child<QLabel>(sheet, u"title"_s)->toolTip(), u"Studio wants to sync a folder with you"_s);
        EXPECT_EQ(WidgetChecks::child<QLabel>(sheet, u"detail"_s)->toolTip(),
            u"“Projects” · "_s + Formatters::sharedByteCountFormatter().string(3'000'000) + u" · "_s + c.count);
        EXPECT_EQ(sheet.width(), 520);
    }
    // A name from the partner stays on one line.
    ShareRequestReviewSheet odd(reviewedRequest(SyncDirection::AToB, 1, u"two\nlines\u202Egnp.exe"_s), m_collab->broker);
    const QString detail = WidgetChecks::child<QLabel>(odd, u"detail"_s)->text();
    EXPECT_FALSE(detail.contains(u'\n'));
    EXPECT_FALSE(detail.contains(QChar(0x202E)));
}

// Grant waits for the chosen folder's own check; an earlier folder's check that ends first
// counts for nothing. Grant hands the broker the path as chosen and the chosen direction.
TEST_F(ShareRequestReviewSheetTest, GrantWaitsForTheCurrentFolder)
{
    const ShareRequest request = reviewedRequest(SyncDirection::TwoWay, 2);
    // The broker has to hold the request before the sheet answers it, or the empty pending list at
    // the end would prove nothing.
    m_collab->broker.receive(request);
    ShareRequestReviewSheet sheet(request, m_collab->broker);
    sheet.show();
    auto *path = WidgetChecks::child<QLabel>(sheet, u"localPath"_s);
    auto *grant = reviewButton(sheet, u"grantButton"_s);
    auto *checking = WidgetChecks::child<QWidget>(sheet, u"checking"_s);
    EXPECT_EQ(path->text(), u"Choose a folder on this Mac…"_s);
    EXPECT_EQ(path->palette().color(QPalette::WindowText), SetupStyle::secondaryText());
    EXPECT_FALSE(grant->isEnabled());
    EXPECT_TRUE(grant->isDefault());

    QFile plain(m_home.file(u"plain.txt"_s));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // A plain file, a path that does not exist and an empty answer are each ignored: no path is
    // stored and no check is shown as running.
    for (const QString &answer : { plain.fileName(), m_home.file(u"missing"_s), QString() })
        sheet.folderChosen(answer);
    EXPECT_TRUE(sheet.localPath().isEmpty()) << "answers that are no folder change nothing";
    EXPECT_TRUE(checking->isHidden());

    const QString first = folder(u"First"_s, 1);
    const QString second = folder(u"Second"_s, 3);
    QTest::mouseClick(reviewButton(sheet, u"chooseButton"_s), Qt::LeftButton);
    QFileDialog *panel = nullptr;
    // The panel may appear some time after the click, so the condition searches again on each try
    // and keeps the pointer it finds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (panel = sheet.findChild<QFileDialog *>(u"folderPanel"_s)) != nullptr; }, kReviewWaitMs));
    // A dialog made of Qt widgets can be driven from the test through its child objects, which a
    // native panel would not offer.
    EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), u"Choose"_s);
    panel->setDirectory(m_home.file(u"Keep"_s));
    panel->selectFile(first);
    // accept is protected in QFileDialog but public in QDialog; being virtual, it still runs the
    // QFileDialog version.
    static_cast<QDialog *>(panel)->accept();
    EXPECT_EQ(sheet.localPath(), first);
    EXPECT_FALSE(checking->isHidden());
    EXPECT_FALSE(grant->isEnabled());
    // The first du must be running before the folder changes, otherwise there would be no outdated
    // check to ignore.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_du->starts().contains(u"First"_s); }, kReviewWaitMs));

    // The trailing slash has to survive into the stored pair and the sent command, which the
    // checks at the end compare.
    sheet.folderChosen(second + u'/');
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_du->starts().contains(u"Second"_s); }, kReviewWaitMs));
    // The number is the total that du reports in kibibytes, so the first folder comes out at 4
    // KiB.
    ASSERT_TRUE(m_du->open(u"First"_s, 4));
    // The first check has ended once its watcher is gone; the sheet still checks the second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.findChildren<QFutureWatcherBase *>().size() == 1; }, kReviewWaitMs));
    // The finished first check must neither hide the checking state nor enable Grant, as its
    // verdict is about a folder no longer chosen.
    EXPECT_FALSE(checking->isHidden());
    EXPECT_FALSE(grant->isEnabled());
    ASSERT_TRUE(m_du->open(u"Second"_s, 12));
    ASSERT_TRUE(QTest::qWaitFor([&] { return grant->isEnabled(); }, kReviewWaitMs));
    EXPECT_TRUE(checking->isHidden());
    // With a folder chosen, the label has gone from the secondary colour of its placeholder to the
    // sheet's normal text colour.
    EXPECT_EQ(path->palette().color(QPalette::WindowText), sheet.palette().color(QPalette::WindowText));

    // The request asked for both ways, so picking bToA shows that the radio button, not the
    // request, decides the stored direction.
    WidgetChecks::child<QRadioButton>(sheet, u"direction-bToA"_s)->click();
    QTest::mouseClick(grant, Qt::LeftButton);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_TRUE(pendingIDs().isEmpty());
    const std::optional<SyncPair> pair = m_collab->store.pair(u"PAIR-1"_s);
    ASSERT_TRUE(pair.has_value());
    EXPECT_EQ(pair->localRoot, second + u'/') << "the path as the panel gave it";
    EXPECT_EQ(pair->direction, SyncDirection::BToA);
    // The other Mac offered the pair, which makes this one side B.
    EXPECT_FALSE(pair->localIsSideA);
    // Broker and store have changed by the time the click returns, but the command reaches the
    // daemon later, hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("sync-share-grant").isEmpty(); }, kReviewWaitMs));
    const json answer = sent("sync-share-grant").front();
    // An absent key yields an empty string, which fails the comparison instead of throwing.
    EXPECT_EQ(answer.value("pairId", ""), "PAIR-1");
    EXPECT_EQ(answer.value("peer", ""), "P1");
    EXPECT_EQ(answer.value("direction", ""), "bToA");
    EXPECT_EQ(answer.value("boundRoot", ""), (second + u'/').toStdString());
}

// A refused folder shows only its red sentence; a large one needs the box ticked, and a new
// folder unticks it; Decline answers the partner and closes.
TEST_F(ShareRequestReviewSheetTest, RefusedLargeAndDecline)
{
    const ShareRequest request = reviewedRequest(SyncDirection::AToB, 1);
    m_collab->broker.receive(request);
    ShareRequestReviewSheet sheet(request, m_collab->broker);
    sheet.show();
    auto *grant = reviewButton(sheet, u"grantButton"_s);
    auto *blocked = WidgetChecks::child<QWidget>(sheet, u"blocked"_s);
    auto *confirm = WidgetChecks::child<QCheckBox>(sheet, u"confirmLarge"_s);

    // The home folder itself is refused. No gate is opened here, so the refusal arrives without a
    // total from du.
    sheet.folderChosen(m_home.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !blocked->isHidden(); }, kReviewWaitMs));
    auto *reason = WidgetChecks::child<QLabel>(sheet, u"blockReason"_s);
    EXPECT_FALSE(reason->text().isEmpty());
    EXPECT_EQ(reason->palette().color(QPalette::WindowText), SetupStyle::red());
    EXPECT_TRUE(confirm->isHidden());
    EXPECT_FALSE(grant->isEnabled());

    sheet.folderChosen(folder(u"Big"_s, 2));
    // The old refusal goes as soon as another folder is chosen, before the new check has a result.
    EXPECT_TRUE(blocked->isHidden());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_du->starts().contains(u"Big"_s); }, kReviewWaitMs));
    // 30 × 1024 × 1024 KiB are 30 GiB, above the limit of 25 GiB, while the two real files are far
    // below the limit on the count.
    ASSERT_TRUE(m_du->open(u"Big"_s, 30LL * 1024 * 1024));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !confirm->isHidden(); }, kReviewWaitMs));
    // The size is the one given to the gate and the count is that of the real files, so both
    // halves of the audit meet in this sentence.
    EXPECT_EQ(confirm->text(),
        u"Large folder ("_s + Formatters::sharedByteCountFormatter().string(30LL * 1024 * 1024 * 1024)
            + u", 2 files). Sync it anyway."_s);
    EXPECT_EQ(confirm->palette().color(QPalette::WindowText), SetupStyle::orange());
    EXPECT_FALSE(grant->isEnabled());
    confirm->setChecked(true);
    EXPECT_TRUE(grant->isEnabled());
    // Grant follows the box in both directions. The box is then ticked once more so that the next
    // folder has a tick to clear.
    confirm->setChecked(false);
    EXPECT_FALSE(grant->isEnabled());
    confirm->setChecked(true);
    sheet.folderChosen(folder(u"Other"_s, 1));
    // The tick was consent for Big alone. Other is still being checked at this point, so the box
    // and Grant are read without waiting.
    EXPECT_FALSE(confirm->isChecked());
    EXPECT_FALSE(grant->isEnabled());

    // Decline works while a check is running. It also ends with Accepted, so the result code does
    // not tell the two answers apart; the missing pair and the decline command do.
    QTest::mouseClick(reviewButton(sheet, u"declineButton"_s), Qt::LeftButton);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_TRUE(pendingIDs().isEmpty());
    EXPECT_FALSE(m_collab->store.pair(u"PAIR-1"_s).has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sent("sync-share-decline").isEmpty(); }, kReviewWaitMs));
    EXPECT_EQ(sent("sync-share-decline").front().value("pairId", ""), "PAIR-1");
    // The gate for Other is still closed; opening it lets that du end before the fixture is taken
    // down.
    ASSERT_TRUE(m_du->open(u"Other"_s, 1));
}

// The request row's Review opens the sheet over the window for that request.
TEST_F(ShareRequestReviewSheetTest, ReviewOpensFromTheWindow)
{
    RuzodaManager &manager = *m_manager;
    m_collab->broker.receive(reviewedRequest(SyncDirection::TwoWay, 2));
    // The view works on the fixture's own objects through pointers, so the pair granted in its
    // sheet can be looked up in m_collab afterwards.
    CollabSyncView view({ &m_collab->store, &m_collab->engine, &manager, &m_collab->broker, &m_collab->conflictLog,
        &m_collab->locks, &m_collab->commands });
    view.resize(640, 520);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kReviewWaitMs));
    // Rows are rebuilt on every change; the one shown now is the one to press.
    QPushButton *open = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QPushButton *button : view.findChildren<QPushButton *>(u"reviewButton"_s)) {
                // A button counts only when it is visible, has a size and does not lie above its
                // parent's top edge, which passes over rows not yet laid out.
                if (button->isVisible() && !button->size().isEmpty() && button->geometry().top() >= 0)
                    open = button;
            }
            return open != nullptr;
        },
        kReviewWaitMs));
    // Pressed directly after the wait, with no further wait in between, because a rebuild of the
    // rows could delete the button.
    QTest::mouseClick(open, Qt::LeftButton);
    auto *sheet = qobject_cast<ShareRequestReviewSheet *>(view.sheet());
    // The cast gives null both for no sheet and for a sheet of another type.
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    sheet->folderChosen(folder(u"Here"_s, 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_du->starts().contains(u"Here"_s); }, kReviewWaitMs));
    ASSERT_TRUE(m_du->open(u"Here"_s, 8));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->canGrant(); }, kReviewWaitMs));
    // The screen image is taken only on X11; elsewhere this step is left out and the rest of the
    // test runs unchanged.
    if (QGuiApplication::platformName() == u"xcb"_s) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet, kReviewWaitMs));
        sheet->repaint();
        QCoreApplication::processEvents();
        WidgetChecks::saveScreenImage(u"collab-sync-review-sheet"_s, sheet->frameGeometry());
    }
    QTest::mouseClick(reviewButton(*sheet, u"grantButton"_s), Qt::LeftButton);
    // The sheet and the request row may go at different moments, so each has its own wait before
    // the pair is looked up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.sheet() == nullptr; }, kReviewWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.findChildren<QWidget *>(u"requestRow"_s).isEmpty(); }, kReviewWaitMs));
    EXPECT_TRUE(m_collab->store.pair(u"PAIR-1"_s).has_value());
}

} // namespace
