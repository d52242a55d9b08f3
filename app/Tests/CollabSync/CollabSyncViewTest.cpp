// The Collab Sync window over the real stores, engine, broker and lock manager of a test home,
// and the real bridge manager over the scripted daemon for its device statuses.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "CollabSync/ShareRequest.h"
#include "CollabSync/SyncDirectionLabel.h"
#include "CollabSync/Views/AddSyncFolderSheet.h"
#include "CollabSync/Views/CollabSyncTexts.h"
#include "CollabSync/Views/CollabSyncView.h"
#include "CollabSync/Views/SyncPairRow.h"
#include "Platform/Formatters.h"
#include "Ruzoda/RuzodaFixture.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

// Ceiling in milliseconds for waits on the event loop. qWaitFor returns as soon as its condition
// holds, so the full time is spent only when a check is about to fail.
constexpr int kViewWaitMs = 30000;

// The partner is side A and proposes AToB, so this Mac is side B and the row must read "Other Mac
// → this Mac". Size and names are fixed; the id and the file count are what tests vary.
ShareRequest inboundRequest(const QString &pairID, qint64 fileCount)
{
    ShareRequest request;
    request.pairID = pairID;
    request.peerID = u"P1"_s;
    request.fromName = u"Studio"_s;
    request.sourceRoot = u"/Users/ana/Projects"_s;
    request.name = u"Projects"_s;
    request.sizeBytes = 2'000'000;
    request.fileCount = fileCount;
    request.direction = SyncDirection::AToB;
    request.createdUnix = 1'700'000'000;
    return request;
}

// Sets neither a grant state, a pause nor a last sync, so those stay at the type's defaults. Tests
// that need a particular value assign it afterwards, as the status line table does.
SyncPair grantedPair(const QString &id, const QString &root, const QString &peer)
{
    SyncPair pair;
    pair.id = id;
    pair.peerID = peer;
    pair.partnerName = u"Studio"_s;
    pair.localRoot = root;
    pair.remoteRoot = u"/Users/bo/Shared"_s;
    pair.direction = SyncDirection::TwoWay;
    pair.localIsSideA = true;
    pair.approvedAtUnix = 1'700'000'000;
    return pair;
}

// The path is fixed at a.txt, so within one pair the time alone makes the id differ: times 10 and
// 11 for pair X give two separate records.
ConflictRecord conflict(const QString &pairID, qint64 at, bool resolved)
{
    ConflictRecord record;
    record.pairID = pairID;
    record.partnerName = u"Studio"_s;
    record.rel = u"a.txt"_s;
    record.keptSide = u"local"_s;
    record.atUnix = at;
    record.id = ConflictRecord::makeID(pairID, record.rel, at);
    record.resolved = resolved;
    return record;
}

// Compares through the tool tip, so a label passes only if it carries its whole sentence there.
// findChildren also returns labels that are hidden, and the texts come in the order of the widget
// tree, which callers compare with the order of the rows.
QStringList labelTexts(const QWidget &parent, const QString &name)
{
    QStringList texts;
    for (const QLabel *label : parent.findChildren<QLabel *>(name))
        texts.append(label->toolTip());
    return texts;
}

// What the X server shows of the view, once it is on screen.
void shootCollabWindow(QWidget &view, const QString &name)
{
    // On a platform other than xcb no picture is taken and the test goes on. The ASSERT below
    // likewise leaves just this helper, while still marking the test as failed.
    if (QGuiApplication::platformName() != u"xcb"_s)
        return;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kViewWaitMs));
    // repaint draws at once and processEvents handles what is pending, both before the screen is
    // read; otherwise the picture could show an earlier state.
    view.repaint();
    QCoreApplication::processEvents();
    WidgetChecks::saveScreenImage(name, view.frameGeometry());
}

class CollabSyncViewTest : public RuzodaTest
{
protected:
    CollabSyncViewTest()
    {
        // The window draws the build's symbols.
        QFile::link(QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/Resources/symbols"_s,
            m_bundle.resources() + u"/symbols"_s);
    }

    // The manager with the daemon reporting `devices` once its status is asked.
    RuzodaManager &managerWithDevices(const json &devices)
    {
        // The reply is scripted before the manager exists, and the refresh is awaited before it is
        // handed out. A view built on the returned manager therefore finds the devices already
        // known and needs no wait of its own.
        scriptReplies({ { "status", onceReplying(reply({ { "devices", devices } })) } });
        RuzodaManager &manager = makeManager();
        await(manager.refreshStatus(), kViewWaitMs);
        return manager;
    }

    // Hands over addresses, not copies: a change a test makes through m_collab is a change to the
    // very objects the view shows. The view has to go first, which holds as long as it is a local
    // of the test body. The values are positional and must follow the field order of Sources.
    CollabSyncView::Sources sources(RuzodaManager &manager)
    {
        return { &m_collab->store, &m_collab->engine, &manager, &m_collab->broker, &m_collab->conflictLog,
            &m_collab->locks };
    }
};

// One row of the partner table: the device list the daemon reports and the peers expected from it,
// in order. An empty expected list also stands for a disabled button and the text that asks for
// pairing.
struct PartnerCase {
    const char *name;
    json devices;
    QStringList partners;

    // googletest finds this by argument lookup and prints the case name in its messages instead of
    // a dump of the object.
    friend void PrintTo(const PartnerCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// The fixture already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class CollabPartnerTable : public CollabSyncViewTest, public testing::WithParamInterface<PartnerCase>
{
};

// Partners are the devices of this product with collaborative sync, connected or not; the
// header button, its tool tip and the empty state follow them.
TEST_P(CollabPartnerTable, HeaderAndEmptyStateFollowPartners)
{
    const PartnerCase &c = GetParam();
    RuzodaManager &manager = managerWithDevices(c.devices);
    CollabSyncView view(sources(manager));
    // Compared as a list, not as a set, so the order in which the view returns the partners is
    // checked too.
    QStringList peers;
    for (const Ruzoda::DeviceStatus &status : view.collabPartners())
        peers.append(status.peer);
    EXPECT_EQ(peers, c.partners);
    auto *add = WidgetChecks::child<QPushButton>(view, u"addButton"_s);
    ASSERT_NE(add, nullptr);
    // Taken from the expected list and not from the view, so the button and the texts are measured
    // against the table even if collabPartners were wrong.
    const bool has = !c.partners.isEmpty();
    EXPECT_EQ(add->isEnabled(), has);
    EXPECT_EQ(add->toolTip(), has ? QString() : u"Pair another Mac running Velmora first."_s);
    auto *empty = WidgetChecks::child<QLabel>(view, u"emptyText"_s);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(),
        has ? u"No synced folders yet. Add one to keep it mirrored on both Macs."_s
            : u"Pair another Mac running Velmora, then add a folder to keep in sync."_s);
    // isHidden asks whether the widget itself was hidden, so it gives an answer before the window
    // is shown. isVisible would still be false here for any child.
    EXPECT_FALSE(WidgetChecks::child<QWidget>(view, u"emptyState"_s)->isHidden());
    // Shown at the window's size, the wrapped sentence gets the height of all its lines.
    view.resize(620, 480);
    // Geometry counts only after the window has been laid out, so the width and height checks wait
    // for exposure.
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_LE(empty->width(), 360);
    // heightForWidth gives the height the wrapped text needs at the width it really got. A label
    // sized for fewer lines would be shorter than that and cut the sentence off.
    EXPECT_GE(empty->height(), empty->heightForWidth(empty->width())) << empty->width() << "x" << empty->height();
}

// With a partner the header button presents the add-folder sheet over the window, one sheet at a time.
TEST_F(CollabSyncViewTest, AddButtonPresentsTheSheet)
{
    // The device has no "connected" key; product and collabSync are enough to enable the button.
    RuzodaManager &manager =
        managerWithDevices({ { { "peer", "D1" }, { "name", "Studio" }, { "product", "velmora" }, { "collabSync", true } } });
    CollabSyncView view(sources(manager));
    view.resize(640, 520);
    view.show();
    auto *add = WidgetChecks::child<QPushButton>(view, u"addButton"_s);
    ASSERT_TRUE(add->isEnabled());
    QTest::mouseClick(add, Qt::LeftButton);
    // No wait stands between the click and this check, so the sheet has to exist by the time the
    // click handler returns. Becoming visible may take longer and is waited for further down.
    ASSERT_NE(view.sheet(), nullptr);
    auto *sheet = qobject_cast<AddSyncFolderSheet *>(view.sheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->width(), 540);
    auto *picker = WidgetChecks::child<QComboBox>(*sheet, u"peerPicker"_s);
    // One device is reported, yet the picker holds two items: the partner sits at index 1, behind
    // one entry that is not a device.
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemText(1), u"Studio"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->isVisible(); }, kViewWaitMs));
    shootCollabWindow(*sheet, u"collab-sync-add-sheet"_s);
    QTest::mouseClick(WidgetChecks::child<QPushButton>(*sheet, u"cancelButton"_s), Qt::LeftButton);
    // The view gives up its pointer to the sheet some time after Cancel, so the test polls for
    // null. The empty store then shows that opening and cancelling left no pair behind.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.sheet() == nullptr; }, kViewWaitMs));
    EXPECT_TRUE(m_collab->store.pairs().isEmpty());
}

// In the mixed case D1 drops out because its product starts with a capital letter, so the match is
// case-sensitive. D3 stays ahead of D2, so the partners are not sorted, and D2 being connected
// does not move it up. A device with no product at all is no partner either.
const PartnerCase kPartnerCases[] = {
    { "NoDevices", json::array(), {} },
    { "ThisProductWithCollabDisconnected",
        { { { "peer", "D1" }, { "product", "velmora" }, { "collabSync", true }, { "connected", false } } }, { u"D1"_s } },
    { "ThisProductWithoutCollab", { { { "peer", "D1" }, { "product", "velmora" }, { "collabSync", false } } }, {} },
    { "OtherProductWithCollab", { { { "peer", "D1" }, { "product", "other" }, { "collabSync", true } } }, {} },
    { "NoProduct", { { { "peer", "D1" }, { "collabSync", true } } }, {} },
    { "MixedKeepBridgeOrder",
        { { { "peer", "D3" }, { "product", "velmora" }, { "collabSync", true } },
            { { "peer", "D1" }, { "product", "Velmora" }, { "collabSync", true } },
            { { "peer", "D2" }, { "product", "velmora" }, { "collabSync", true }, { "connected", true } } },
        { u"D3"_s, u"D2"_s } },
};

// The case name becomes part of the test name, where googletest accepts letters, digits and
// underscores; a new case needs a unique name without spaces.
INSTANTIATE_TEST_SUITE_P(Devices, CollabPartnerTable, testing::ValuesIn(kPartnerCases),
    [](const testing::TestParamInfo<PartnerCase> &info) { return std::string(info.param.name); });

// Requests in the broker's order with their counts, then the banner for unresolved records,
// then the pairs; Decline removes the request at once.
TEST_F(CollabSyncViewTest, RequestsBannerAndPairsInOrder)
{
    // No device is reported, so everything below has to appear without a partner being known,
    // including a pair whose peer is D9.
    RuzodaManager &manager = managerWithDevices(json::array());
    CollabSyncView view(sources(manager));
    view.resize(640, 520);
    view.show();
    EXPECT_TRUE(WidgetChecks::child<QWidget>(view, u"requests"_s)->isHidden());
    EXPECT_TRUE(WidgetChecks::child<QWidget>(view, u"conflictBanner"_s)->isHidden());

    // The ids arrive as R1, R0, R2 and share one creation time. Sorting by id would put R0 first,
    // so the expected counts 1, 0, 2 can only come from the order of arrival. They also cover the
    // wording: "1 file", but "0 files" and "2 files".
    m_collab->broker.receive(inboundRequest(u"R1"_s, 1));
    m_collab->broker.receive(inboundRequest(u"R0"_s, 0));
    m_collab->broker.receive(inboundRequest(u"R2"_s, 2));
    EXPECT_EQ(labelTexts(view, u"requestTitle"_s), QStringList(3, u"Studio wants to sync a folder with you"_s));
    // Built with the shared formatter, so the expectation does not depend on how it words two
    // million bytes.
    const QString size = Formatters::sharedByteCountFormatter().string(2'000'000);
    EXPECT_EQ(labelTexts(view, u"requestDetail"_s),
        (QStringList { u"“Projects” · "_s + size + u" · 1 file · Other Mac → this Mac"_s,
            u"“Projects” · "_s + size + u" · 0 files · Other Mac → this Mac"_s,
            u"“Projects” · "_s + size + u" · 2 files · Other Mac → this Mac"_s }));

    // setRecords replaces the whole list. Of these two records one is resolved, which leaves one
    // to count and the singular title.
    m_collab->conflictLog.setRecords({ conflict(u"X"_s, 10, false), conflict(u"X"_s, 11, true) });
    auto *banner = WidgetChecks::child<QWidget>(view, u"conflictBanner"_s);
    auto *bannerTitle = WidgetChecks::child<QLabel>(view, u"bannerTitle"_s);
    EXPECT_FALSE(banner->isHidden());
    EXPECT_EQ(bannerTitle->text(), u"A file changed on both Macs"_s) << "resolved records do not count";
    // Both records name a.txt of pair X, at times 10 and 12, and the title still says 2:
    // unresolved records are counted, not distinct paths.
    m_collab->conflictLog.setRecords({ conflict(u"X"_s, 10, false), conflict(u"X"_s, 12, false) });
    EXPECT_EQ(bannerTitle->text(), u"2 files changed on both Macs"_s);

    m_collab->store.upsert(grantedPair(u"P"_s, m_home.file(u"Shared"_s), u"D9"_s));
    auto *requests = WidgetChecks::child<QWidget>(view, u"requests"_s);
    auto *list = WidgetChecks::child<QWidget>(view, u"pairList"_s);
    // Before the layout has run, the list could still be at y 0 and the comparisons below would
    // mean nothing, so the wait asks for a real position as well as visibility.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible() && list->y() > 0; }, kViewWaitMs));
    EXPECT_TRUE(WidgetChecks::child<QWidget>(view, u"emptyState"_s)->isHidden());
    EXPECT_LT(requests->y(), banner->y());
    EXPECT_LT(banner->y(), list->y());
    shootCollabWindow(view, u"collab-sync-requests"_s);

    QList<QPushButton *> declines = view.findChildren<QPushButton *>(u"declineButton"_s);
    ASSERT_EQ(declines.size(), 3);
    // Index 1 is the second row, R0. Declining the middle one shows that the button acts on its
    // own request and that the others keep their order.
    QTest::mouseClick(declines[1], Qt::LeftButton);
    QStringList left;
    for (const ShareRequest &request : m_collab->broker.inboundRequests())
        left.append(request.pairID);
    EXPECT_EQ(left, (QStringList { u"R1"_s, u"R2"_s }));
    // The broker has dropped the request by the end of the click, but the row widget may live on
    // until events are handled, so the rows are polled while the broker was read directly.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.findChildren<QWidget *>(u"requestRow"_s).size() == 2; }, kViewWaitMs));

    m_collab->conflictLog.setRecords({ conflict(u"X"_s, 10, true) });
    EXPECT_TRUE(banner->isHidden()) << "the last resolved record takes the banner away";
}

// Inputs of one status line. The optional fields may be absent, and an absent grant lets the later
// rules decide, as Granted does.
struct StatusCase {
    const char *name;
    std::optional<GrantState> grant;
    bool paused;
    std::optional<CollabSyncEngine::PairState> state;
    std::optional<qint64> lastSynced;
    QString expected;
};

// The first matching rule wins: the grant, then pausing, then the live state, then the last sync.
TEST(SyncPairStatusLine, FirstMatchingRule)
{
    // A fixed moment is passed in as the present, so the relative time is one hour on any day the
    // test runs.
    const QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    const qint64 hourAgo = now.toSecsSinceEpoch() - 3600;
    // Also given to the cases that must not show it: a rule that wins has to win against a live
    // state that is really there.
    const CollabSyncEngine::PairState inSync { u"In sync"_s, hourAgo, 0, false };
    const QString lastSynced = u"Last synced "_s
        + Formatters::relativeDateFormatter().localizedString(QDateTime::fromSecsSinceEpoch(hourAgo, Qt::UTC), now);
    // The first two rows are also paused and, like the third, have a live state and a last sync.
    // Only the order of the rules can yield their texts; in the Declined row, for example, a check
    // for pausing made first would return "Paused".
    const StatusCase cases[] = {
        { "Declined", GrantState::Declined, true, inSync, hourAgo, u"Studio declined this share"_s },
        { "RequestedEvenPaused", GrantState::Requested, true, inSync, hourAgo, u"Waiting for Studio to accept…"_s },
        { "Paused", GrantState::Granted, true, inSync, hourAgo, u"Paused"_s },
        { "LiveStateOverLastSynced", std::nullopt, false, inSync, hourAgo, u"In sync"_s },
        { "NeverSynced", GrantState::Granted, false, std::nullopt, std::nullopt, u"Waiting to start…"_s },
        { "LastSynced", std::nullopt, false, std::nullopt, hourAgo, lastSynced },
    };
    for (const StatusCase &c : cases) {
        SyncPair pair = grantedPair(u"P"_s, u"/home/u/Shared"_s, u"D1"_s);
        pair.grantState = c.grant;
        pair.paused = c.paused;
        pair.lastSyncedUnix = c.lastSynced;
        EXPECT_EQ(CollabSyncTexts::statusLine(pair, c.state, now), c.expected) << c.name;
    }
    // The expected text comes from the same formatter as the result, so both could be wrong alike.
    // Looking for "hour" makes sure the formatter really said something about the 3600 seconds.
    EXPECT_TRUE(lastSynced.contains(u"hour"_s)) << lastSynced.toStdString();
}

// The second argument says whether this Mac is side A. AToB therefore reads "This Mac → other Mac"
// with true and is turned round with false, while TwoWay reads the same from both ends.
TEST(SyncDirectionLabels, AsEachSideSeesTheFlow)
{
    const struct {
        SyncDirection direction;
        QString sideA;
        QString sideB;
    } cases[] = {
        { SyncDirection::AToB, u"This Mac → other Mac"_s, u"Other Mac → this Mac"_s },
        { SyncDirection::BToA, u"Other Mac → this Mac"_s, u"This Mac → other Mac"_s },
        { SyncDirection::TwoWay, u"Both ways"_s, u"Both ways"_s },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(directionLabel(c.direction, true), c.sideA) << rawValue(c.direction).toStdString();
        EXPECT_EQ(directionLabel(c.direction, false), c.sideB) << rawValue(c.direction).toStdString();
    }
}

// Names from the partner or the disk cannot break or reorder their line.
TEST(CollabSyncNames, ShownOnOneLine)
{
    // Control characters and the line and paragraph separators become one space each, with no
    // trimming or merging: the closing "\r\n" leaves two spaces. Marks that steer text direction,
    // such as U+202E, vanish without a space, and letters outside ASCII stay.
    const struct {
        QString raw;
        QString shown;
    } cases[] = {
        { u"Plain"_s, u"Plain"_s },
        { u"two\nlines\r\n"_s, u"two lines  "_s },
        { u"tab\tbell\a"_s, u"tab bell "_s },
        { u"evil\u202Etxt.exe"_s, u"eviltxt.exe"_s },
        { u"\u200Fmark\u2066iso\u2069"_s, u"markiso"_s },
        { u"sep\u2028par\u2029"_s, u"sep par "_s },
        { u"Café 東京"_s, u"Café 東京"_s },
    };
    for (const auto &c : cases)
        EXPECT_EQ(CollabSyncTexts::oneLine(c.raw), c.shown) << c.raw.toStdString();
    // A closing slash does not make the name empty, and the root, which has no last component, is
    // shown as the slash itself.
    EXPECT_EQ(CollabSyncTexts::folderName(u"/home/u/Shared/"_s), u"Shared"_s);
    EXPECT_EQ(CollabSyncTexts::folderName(u"/"_s), u"/"_s);
}

// A row's icon, lines and buttons over the real engine and lock manager; locks of every pair
// with the partner show on each of its rows.
TEST_F(CollabSyncViewTest, PairRowsShowLocksAndCarryOutCommands)
{
    RuzodaManager &manager = managerWithDevices(json::array());
    // A line break is legal in a folder name on disk; the row must show it as a space, "Shared
    // Folder".
    const QString root = m_home.file(u"Shared\nFolder"_s);
    QDir().mkpath(root);
    m_collab->store.upsert(grantedPair(u"P1"_s, root, u"D1"_s));
    // The second pair has the same partner D1, which is what makes a lock reported for one pair
    // appear on the row of the other.
    m_collab->store.upsert(grantedPair(u"P2"_s, m_home.file(u"Other"_s), u"D1"_s));
    CollabSyncView view(sources(manager));
    view.resize(640, 520);
    view.show();

    // Rows are looked up afresh after each change, since the view may replace its widgets and a
    // kept pointer could then dangle.
    const auto rows = [&] { return view.findChildren<SyncPairRow *>(); };
    const auto rowFor = [&](const QString &id) -> SyncPairRow * {
        for (SyncPairRow *row : rows()) {
            // findChildren still returns a row that is hidden and waiting to be deleted.
            // isVisibleTo leaves it out, so a null result can be read as "no longer shown", which
            // the removal check at the end relies on.
            if (row->isVisibleTo(&view) && row->pair().id == id)
                return row;
        }
        return nullptr;
    };
    ASSERT_NE(rowFor(u"P1"_s), nullptr);
    EXPECT_EQ(WidgetChecks::child<QLabel>(*rowFor(u"P1"_s), u"folder"_s)->toolTip(), u"Shared Folder"_s);
    EXPECT_EQ(WidgetChecks::child<QLabel>(*rowFor(u"P1"_s), u"direction"_s)->toolTip(), u"Both ways · Studio"_s);
    EXPECT_EQ(WidgetChecks::child<QLabel>(*rowFor(u"P1"_s), u"status"_s)->toolTip(), u"Waiting to start…"_s);
    EXPECT_TRUE(WidgetChecks::child<QWidget>(*rowFor(u"P1"_s), u"lockNote"_s)->isHidden());

    // In the first case P2 has no lock of its own and its row must still name the file, by its
    // last component: docs/Plan.pages becomes Plan.pages. In the second, one lock from each pair
    // adds up to 2 files, and note and tip switch to the plural.
    const struct {
        QList<LockManager::LockInfo> p1;
        QList<LockManager::LockInfo> p2;
        QString note;
        QString tip;
    } lockCases[] = {
        { { { u"docs/Plan.pages"_s, u"Bo's Mac"_s, 0 } }, {}, u"In use by Bo's Mac: Plan.pages"_s,
            u"The other Mac has this file open. You can still edit — if you both change it, both versions are kept."_s },
        // Which pair's locks come first is not fixed, so both have one holder.
        { { { u"a.txt"_s, u"Bo's Mac"_s, 0 } }, { { u"b.txt"_s, u"Bo's Mac"_s, 0 } }, u"2 files in use by Bo's Mac"_s,
            u"The other Mac has these files open. You can still edit — if you both change it, both versions are kept."_s },
    };
    for (const auto &c : lockCases) {
        // The cases are const and hold 0 as the start time, so the lists are copied and stamped
        // with the fixture's clock before they are applied.
        const qint64 now = m_now.toSecsSinceEpoch();
        QList<LockManager::LockInfo> p1 = c.p1;
        QList<LockManager::LockInfo> p2 = c.p2;
        for (LockManager::LockInfo &lock : p1)
            lock.sinceUnix = now;
        for (LockManager::LockInfo &lock : p2)
            lock.sinceUnix = now;
        // A new list replaces the pair's earlier one: if Plan.pages from the first round had
        // stayed, the second round would count 3 files, not 2.
        m_collab->locks.applyPartnerLocks(u"P1"_s, p1);
        m_collab->locks.applyPartnerLocks(u"P2"_s, p2);
        for (const QString &id : { u"P1"_s, u"P2"_s }) {
            SyncPairRow *row = rowFor(id);
            ASSERT_NE(row, nullptr);
            auto *note = WidgetChecks::child<QWidget>(*row, u"lockNote"_s);
            EXPECT_FALSE(note->isHidden()) << id.toStdString();
            EXPECT_EQ(WidgetChecks::child<QLabel>(*row, u"lockText"_s)->text(), c.note);
            EXPECT_EQ(note->toolTip(), c.tip);
        }
    }

    m_collab->engine.updateStatus(u"P1"_s, u"error"_s, 0, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowFor(u"P1"_s) && m_collab->engine.states().contains(u"P1"_s); }, kViewWaitMs));
    // The expected text and attention flag are read from the engine, so this checks that the row
    // mirrors the engine and leaves the wording to it.
    const CollabSyncEngine::PairState live = m_collab->engine.states().value(u"P1"_s);
    EXPECT_EQ(WidgetChecks::child<QLabel>(*rowFor(u"P1"_s), u"status"_s)->toolTip(), live.text);
    EXPECT_EQ(WidgetChecks::child<QLabel>(*rowFor(u"P1"_s), u"pairIcon"_s)->property("attention").toBool(),
        live.needsAttention);

    // The click has to travel from the row to the store and back into the row's pair, so the wait
    // watches the row and the store is read afterwards.
    QTest::mouseClick(WidgetChecks::child<QPushButton>(*rowFor(u"P1"_s), u"pauseButton"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowFor(u"P1"_s) && rowFor(u"P1"_s)->pair().paused; }, kViewWaitMs));
    EXPECT_TRUE(m_collab->store.pair(u"P1"_s)->paused);
    // Pausing and resuming share one button under one object name. It is fetched again because the
    // row may have been rebuilt since the first click.
    auto *resume = WidgetChecks::child<QPushButton>(*rowFor(u"P1"_s), u"pauseButton"_s);
    EXPECT_EQ(resume->text(), u"Resume"_s);
    // The state reported to the engine before does not show through, since pausing ranks ahead of
    // the live state.
    EXPECT_EQ(WidgetChecks::child<QLabel>(*rowFor(u"P1"_s), u"status"_s)->toolTip(), u"Paused"_s);
    EXPECT_EQ(WidgetChecks::child<QLabel>(*rowFor(u"P1"_s), u"pairIcon"_s)->property("symbolName").toString(),
        u"pause.circle"_s);
    QTest::mouseClick(resume, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowFor(u"P1"_s) && !rowFor(u"P1"_s)->pair().paused; }, kViewWaitMs));
    EXPECT_FALSE(m_collab->store.pair(u"P1"_s)->paused);

    shootCollabWindow(view, u"collab-sync-pairs"_s);

    auto *trash = WidgetChecks::child<QPushButton>(*rowFor(u"P2"_s), u"removeButton"_s);
    EXPECT_EQ(trash->toolTip(), u"Remove this sync. Already-synced files are left in place on both Macs."_s);
    QTest::mouseClick(trash, Qt::LeftButton);
    // The click is enough, with no question asked in between. P2 has to leave both the window and
    // the store.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowFor(u"P2"_s) == nullptr; }, kViewWaitMs));
    EXPECT_FALSE(m_collab->store.pair(u"P2"_s).has_value());
}

} // namespace
