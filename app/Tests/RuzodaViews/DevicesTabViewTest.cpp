// The Devices tab in the real remotes window against the real bridge manager and the scripted
// daemon: the code field and Pair, the settings switches, the share box and its requests, the
// paired-device boxes with their actions and shared folders, and the reverse-connect sheet.
#include <optional>

#include <QAbstractButton>
#include <QApplication>
#include <QChildEvent>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QWindow>

#include "Cloud/CloudMountManager.h"
#include "Cloud/RemoteManager.h"
#include "Platform/Pasteboard.h"
#include "Platform/PlatformTools.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "Foundation/Views/Spinner.h"
#include "Remotes/Views/RemotesWindowView.h"
#include "RuzodaFixture.h"
#include "Ruzoda/Views/RuzodaActionButton.h"
#include "RuzodaViews/Views/DevicesTabParts.h"
#include "RuzodaViews/Views/DevicesTabView.h"
#include "Support/QtPrinters.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace
{

// The upper limit of a wait, not its usual length: qWaitFor returns as soon as its condition
// holds, so a passing test does not pay for the generous value.
constexpr int kTabWaitMs = 30000;

// A manifest that sets the one feature flag to false and leaves the rest at its defaults. It goes
// into show(), which hands it to the manager.
ManifestV2 collabOff()
{
    ManifestV2 manifest;
    manifest.behaviour.featureFlags = { { u"collab"_s, false } };
    return manifest;
}

// Drives a real RemotesWindowView and looks at both ends: the widgets, found by object name, and
// the requests the scripted daemon has recorded. Where a test needs scripted replies or a stored
// device list, it sets them before show(), because show() makes the bridge manager that reads
// them.
class DevicesTabViewTest : public RuzodaTest
{
protected:
    // The symbols link gives the temporary bundle the symbols of the built one. The rclone
    // candidates are replaced by an empty list before the two managers are made, so neither starts
    // with the machine's own candidates.
    DevicesTabViewTest()
    {
        QFile::link(QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/Resources/symbols"_s, m_bundle.resources() + u"/symbols"_s);
        PlatformTools::setRcloneCandidatesForTesting(QStringList());
        m_remotes = std::make_unique<RemoteManager>();
        m_mount = std::make_unique<CloudMountManager>();
        m_mount->setRemoteManager(m_remotes.get());
    }
    // The window goes first because it holds plain pointers to both managers, the bridge and the
    // workspace. The bridge belongs to the base fixture, whose destructor runs after this one.
    ~DevicesTabViewTest() override
    {
        m_view.reset();
        // The window's rclone lookup may still run; its managers outlive it, as the shared ones do.
        (void)m_mount.release();
        (void)m_remotes.release();
        // The candidates are a setting of the whole process, so the override is taken back here
        // and does not reach the next test.
        PlatformTools::setRcloneCandidatesForTesting(std::nullopt);
    }

    // The fixture's clock in seconds with a fraction, the unit of lastBeat in the daemon's
    // replies. Heartbeats built from it keep a known distance to m_now, which some tests also give
    // the tab as its clock.
    double unixNow() const { return double(m_now.toMSecsSinceEpoch()) / 1000.0; }

    // Makes the manager, registers the tab's content for remotes windows, then builds the window
    // on the Devices tab, in that order: the window takes a pointer to the manager, and the lookup
    // below expects it to host the tab. It returns once the window is exposed and the tab is
    // visible, so that mouse and key events have a target. Without a manifest, makeManager()
    // receives nullopt.
    DevicesTabView &show(std::optional<ManifestV2> manifest = std::nullopt)
    {
        RuzodaManager &bridge = makeManager(std::move(manifest));
        DevicesTabView::fillRemotesWindows();
        m_view = std::make_unique<RemotesWindowView>(RemotesWindowView::CloudTab::Devices,
            RemotesWindowView::Stores { m_remotes.get(), m_mount.get(), &bridge, &m_workspace });
        m_view->move(30, 30);
        m_view->resize(720, 760);
        m_view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_view.get(), kTabWaitMs));
        DevicesTabView *tab = m_view->findChild<DevicesTabView *>();
        EXPECT_TRUE(tab) << "the window hosts the tab";
        EXPECT_TRUE(QTest::qWaitFor([&] { return tab && tab->isVisible(); }, kTabWaitMs));
        return *tab;
    }

    // Searches the whole window below m_view and gives null before show() as well as for a missing
    // name. A null QString matches any object name, so the type alone then decides. Redraws
    // replace the device boxes, so look a widget up again after a wait instead of keeping the
    // pointer.
    template <typename T> T *find(const QString &name) const
    {
        return m_view ? m_view->findChild<T *>(name) : nullptr;
    }
    // isVisible() needs each ancestor visible too, so a widget on a tab that is not selected gives
    // null here although find() still returns it. A widget merely scrolled out of sight still
    // counts as shown.
    QWidget *shown(const QString &name) const
    {
        QWidget *w = find<QWidget>(name);
        return w && w->isVisible() ? w : nullptr;
    }
    // The first request of that command, or null.
    json request(const QString &cmd) const
    {
        for (const FakeRavelind::Request &r : m_daemon.requests())
            if (r.parsed.value("cmd", "") == cmd.toStdString())
                return r.parsed;
        // nullptr turns into a JSON null, which is what awaitRequest() tests for. Calling value()
        // on that null would throw, so wait for the request before reading its fields.
        return nullptr;
    }
    // Every request of that command in the order of the daemon's list, for tests that count them
    // or need a later one; request() stops at the first.
    QList<json> requests(const QString &cmd) const
    {
        QList<json> found;
        for (const FakeRavelind::Request &r : m_daemon.requests())
            if (r.parsed.value("cmd", "") == cmd.toStdString())
                found << r.parsed;
        return found;
    }
    // Satisfied at once by a request that was already there. To wait for a further one of the same
    // command, compare the size of requests() before and after, as the redraw and folder tests do.
    bool awaitRequest(const QString &cmd) const
    {
        return QTest::qWaitFor([&] { return !request(cmd).is_null(); }, kTabWaitMs);
    }
    // Each device box uses the same button names, so the search starts in the box of the peer and
    // not in the window. Null when the box or the button is missing; an unconnected device has no
    // Disconnect, for example.
    RuzodaActionButton *deviceButton(const QString &peer, const QString &name) const
    {
        QGroupBox *box = find<QGroupBox>(u"DeviceRow:"_s + peer);
        return box ? box->findChild<RuzodaActionButton *>(name) : nullptr;
    }
    // Where a user clicks the device's button once it can be clicked: the tab scrolls, and the
    // row is brought into view as the user scrolls to it. None when that does not come.
    std::optional<QPoint> deviceButtonInView(const QString &peer, const QString &name) const
    {
        // Looked up afresh at each use: a redraw between two steps deletes the button, and a
        // stored pointer would dangle.
        const auto button = [&] { return deviceButton(peer, name); };
        if (!QTest::qWaitFor([&] { return button() && button()->isVisible() && button()->isEnabled(); }, kTabWaitMs))
            return std::nullopt;
        QScrollArea *scroll = nullptr;
        // Climbs from the button to the nearest enclosing scroll area, the one that has to move to
        // bring it into view.
        for (QWidget *up = button()->parentWidget(); up && !scroll; up = up->parentWidget())
            scroll = qobject_cast<QScrollArea *>(up);
        if (!scroll || !WidgetChecks::scrolledIntoView(*scroll, *button(), kTabWaitMs))
            return std::nullopt;
        // The centre in coordinates of the window, because the callers send their mouse events to
        // the window handle and not to the button. The point stays valid when a redraw puts a new
        // button in the same place.
        return button()->mapTo(m_view.get(), button()->rect().center());
    }
    void screenshot(const QString &name) const
    {
        // What the X server shows, once the tab's deferred redraw has been painted.
        QTest::qWait(300);
        // Takes the area with the window frame, in screen coordinates, not just the client area.
        WidgetChecks::saveScreenImage(name, m_view->frameGeometry());
    }

    std::unique_ptr<RemoteManager> m_remotes;
    std::unique_ptr<CloudMountManager> m_mount;
    // QDBusConnection with a name only looks that name up and opens nothing, so this workspace is
    // not connected to the desktop's bus.
    Workspace m_workspace { QDBusConnection(u"no-bus"_s) };
    std::unique_ptr<RemotesWindowView> m_view;
};

// One paste: the raw text, what the field must show afterwards, and whether Pair is enabled by it.
struct CodeCase {
    const char *name;
    QString pasted;
    QString field;
    bool pairEnabled;
};

// Together the cases give the canonical form: upper case, the letters I, L, O and U dropped along
// with anything that is no letter or digit, at most twelve characters kept, a hyphen between
// groups of four. "1i2l3o4u5678" loses four letters, leaves 12345678 and shows as 1234-5678; eight
// characters are too few for Pair. Clean-up comes before the count: the emoji case pastes more
// than twelve characters and still ends with exactly the twelve wanted.
const CodeCase kCodeCases[] = {
    { "LowerCaseAndSpaces", u"abcd efgh jk"_s, u"ABCD-EFGH-JK"_s, false },
    { "EleventhIsNotEnough", u"ABCDEFGHJKM"_s, u"ABCD-EFGH-JKM"_s, false },
    { "TwelfthEnables", u"ABCDEFGHJKMN"_s, u"ABCD-EFGH-JKMN"_s, true },
    { "FourGroupsKeepThree", u"ABCD-EFGH-JKMN-PQRS"_s, u"ABCD-EFGH-JKMN"_s, true },
    { "ILOUVanish", u"1i2l3o4u5678"_s, u"1234-5678"_s, false },
    { "EmojiMarksAndLineFeeds", u"AB\U0001F600C\u0301D\nEF\r\nGH\tJKMN"_s, u"ABCD-EFGH-JKMN"_s, true },
    { "NothingLeft", u"--- ++"_s, u""_s, false },
};

} // namespace

TEST_F(DevicesTabViewTest, TheCodeFieldKeepsTheCanonicalFormAndEnablesPair)
{
    show();
    auto *field = find<QLineEdit>(u"PairCodeField"_s);
    auto *pair = find<QPushButton>(u"PairButton"_s);
    ASSERT_TRUE(field && pair);
    EXPECT_EQ(field->placeholderText(), u"XXXX-XXXX-XXXX"_s);
    for (const CodeCase &c : kCodeCases) {
        SCOPED_TRACE(c.name);
        field->clear();
        // The window keeps the code apart from the field, so both are emptied; otherwise the code
        // of the case before could remain in one of them.
        m_view->setPairingCode(QString());
        // Pasted as the user does, through the system clipboard.
        Pasteboard::clearContents();
        Pasteboard::setString(c.pasted);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return field->text() == c.field; }, kTabWaitMs)) << field->text().toStdString();
        EXPECT_EQ(m_view->pairingCode(), c.field) << "the window keeps the code";
        EXPECT_EQ(pair->isEnabled(), c.pairEnabled);
    }
    // Typed key by key, a hyphen comes back after every fourth character.
    field->clear();
    m_view->setPairingCode(QString());
    QTest::keyClicks(field, u"abcde"_s);
    EXPECT_EQ(field->text(), u"ABCD-E"_s);
    // The code survives switching tabs.
    m_view->setSelectedTab(RemotesWindowView::CloudTab::Accounts);
    m_view->setSelectedTab(RemotesWindowView::CloudTab::Devices);
    // Looked up again and not read through the old pointer, since coming back to the tab may have
    // built the field anew.
    EXPECT_EQ(find<QLineEdit>(u"PairCodeField"_s)->text(), u"ABCD-E"_s);
}

TEST_F(DevicesTabViewTest, PairingShowsTheSpinnerThenPairedWithForAWhile)
{
    // The delay holds the request in flight for a second and a half, long enough to see the locked
    // field and the spinner; an instant reply could pass before the checks. The name carries
    // markup on purpose.
    scriptReplies({ { "pair", json::array({ { { "delayMs", 1500 }, { "reply", reply({ { "ok", true }, { "peer", "P9" }, { "name", "Office <b>iMac</b>" } }) } } }) } });
    show();
    auto *field = find<QLineEdit>(u"PairCodeField"_s);
    auto *pair = find<QPushButton>(u"PairButton"_s);
    ASSERT_TRUE(field && pair);
    QTest::keyClicks(field, u"abcdefghjkmn"_s);
    ASSERT_TRUE(pair->isEnabled());
    QTest::mouseClick(pair, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !field->isEnabled(); }, kTabWaitMs));
    EXPECT_FALSE(pair->isEnabled());
    EXPECT_TRUE(find<Spinner>(u"PairSpinner"_s)->isVisible());
    // The title gives way to the spinner while the request runs.
    EXPECT_TRUE(pair->text().isEmpty());
    ASSERT_TRUE(awaitRequest(u"pair"_s));
    EXPECT_EQ(request(u"pair"_s).value("code", ""), "ABCD-EFGH-JKMN") << "the code as the field shows it";

    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(u"PairedWithLabel"_s); }, kTabWaitMs));
    EXPECT_EQ(find<QLabel>(u"PairedWithLabel"_s)->text(), u"Paired with Office <b>iMac</b>"_s);
    // The name comes from the other device. With the default automatic format a QLabel would
    // render the tags as bold text instead of showing them.
    EXPECT_EQ(find<QLabel>(u"PairedWithLabel"_s)->textFormat(), Qt::PlainText);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(field->isEnabled());
    EXPECT_FALSE(find<Spinner>(u"PairSpinner"_s)->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return find<QGroupBox>(u"DeviceRow:P9"_s); }, kTabWaitMs)) << "the new device is listed";
    // The line goes after its four seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown(u"PairedWithLabel"_s); }, kTabWaitMs));
    // The label and the window's stored name must both go; a name left behind would bring the line
    // back at a later redraw.
    EXPECT_FALSE(m_view->pairedDeviceName().has_value());
}

// The daemon's answer to a pairing attempt, the sentence the tab must show for it, and whether the
// reverse-connect sheet is expected.
struct PairFailureCase {
    const char *name;
    json reply;
    QString error;
    bool sheet;
};

class DevicesTabPairFailureTest : public DevicesTabViewTest, public testing::WithParamInterface<PairFailureCase>
{
};

TEST_P(DevicesTabPairFailureTest, ReturnPairsAnyLengthAndOnlyUnreachableRaisesTheSheet)
{
    const PairFailureCase &c = GetParam();
    // The two sharing replies are scripted in every case, though just the unreachable one is
    // expected to raise the sheet. They supply the code that the sheet shows and the open pairing
    // state checked at the end.
    scriptReplies({ { "pair", json::array({ { { "reply", reply(c.reply) } } }) },
        { "open-sharing", json::array({ { { "reply", reply({ { "ok", true }, { "code", "7Q2M-4KD9-XW3T" } }) } } }) },
        { "sharing-status",
            json::array({ { { "reply", reply({ { "ok", true }, { "code", "7Q2M-4KD9-XW3T" }, { "pairingOpen", true } }) } } }) } });
    DevicesTabView &tab = show();
    auto *field = find<QLineEdit>(u"PairCodeField"_s);
    ASSERT_TRUE(field);
    QTest::keyClicks(field, u"abcde"_s);
    // Five characters leave the button disabled, yet Return below still sends them: the
    // twelve-character rule binds the button, and the daemon judges the code that Return submits.
    EXPECT_FALSE(find<QPushButton>(u"PairButton"_s)->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(awaitRequest(u"pair"_s));
    EXPECT_EQ(request(u"pair"_s).value("code", ""), "ABCD-E");
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(u"PairErrorLabel"_s); }, kTabWaitMs));
    EXPECT_EQ(find<QLabel>(u"PairErrorLabel"_s)->text(), c.error);
    EXPECT_EQ(field->text(), u"ABCD-E"_s) << "the code stays for another try";
    RuzodaManager &manager = m_view->ruzodaManager();
    // The sheet is asked for anew on each poll because it exists only while the guidance is up;
    // the null check keeps the poll from touching it too early.
    if (c.sheet) {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return tab.reverseConnectGuidanceSheet() && tab.reverseConnectGuidanceSheet()->isVisible(); }, kTabWaitMs));
        EXPECT_EQ(manager.sharingCode(), u"7Q2M-4KD9-XW3T"_s);
        QDialog *sheet = tab.reverseConnectGuidanceSheet();
        EXPECT_TRUE(sheet->isModal());
        // Window modality blocks the remotes window under the sheet and leaves the other windows
        // of the application usable.
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        auto *code = sheet->findChild<QLabel *>(u"GuidanceCode"_s);
        ASSERT_TRUE(code);
        // Waited for, because the label may still be catching up with the sharing code when the
        // sheet appears.
        EXPECT_TRUE(QTest::qWaitFor([&] { return code->text() == u"7Q2M-4KD9-XW3T"_s; }, kTabWaitMs)) << code->text().toStdString();
        auto *steps = sheet->findChild<QLabel *>(u"GuidanceSteps"_s);
        ASSERT_TRUE(steps);
        EXPECT_EQ(steps->textFormat(), Qt::MarkdownText);
        EXPECT_FALSE(steps->text().isEmpty());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet, kTabWaitMs));
        QTest::qWait(300);
        WidgetChecks::saveScreenImage(u"devices-tab-reverse-connect"_s, sheet->frameGeometry());

        // Other text goes onto the clipboard first, so the match below can come only from the Copy
        // button and not from something left there earlier.
        Pasteboard::setString(u"something else"_s);
        QTest::mouseClick(sheet->findChild<QPushButton *>(u"CopyCodeButton"_s), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([] { return Pasteboard::string() == u"7Q2M-4KD9-XW3T"_s; }, kTabWaitMs))
            << Pasteboard::string().toStdString();
        EXPECT_TRUE(sheet->isVisible()) << "Copy leaves the sheet open";
        // Return presses "Got it": the sheet goes and the flag with it.
        QTest::keyClick(sheet, Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !tab.reverseConnectGuidanceSheet(); }, kTabWaitMs));
        EXPECT_FALSE(manager.reverseConnectGuidance());
        EXPECT_TRUE(manager.pairingOpen()) << "this Mac stays open for pairing";
    } else {
        // The absence of a sheet means something only after the attempt has ended, so the test
        // waits for pairing() to fall back to false before it looks.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !manager.pairing(); }, kTabWaitMs));
        EXPECT_FALSE(tab.reverseConnectGuidanceSheet());
        EXPECT_FALSE(manager.reverseConnectGuidance());
    }
}

// The reason decides about the sheet, not the error: no reason and the reason "busy" both stay
// with the error line, and "unreachable" raises it. The error text is shown with its first letter
// capitalised in all three. The names end up in the test names, so they have to be unique and free
// of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Replies, DevicesTabPairFailureTest,
    testing::Values(PairFailureCase { "Refused", { { "error", "invalid code" } }, u"Invalid code"_s, false },
        PairFailureCase { "OtherReason", { { "error", "peer busy" }, { "reason", "busy" } }, u"Peer busy"_s, false },
        PairFailureCase { "Unreachable", { { "error", "peer not reachable" }, { "reason", "unreachable" } }, u"Peer not reachable"_s, true }),
    [](const testing::TestParamInfo<PairFailureCase> &info) { return std::string(info.param.name); });

TEST_F(DevicesTabViewTest, LocalNetworkOnlyLocksTheDiscoverySwitch)
{
    show();
    RuzodaManager &manager = m_view->ruzodaManager();
    auto *local = find<QCheckBox>(u"LocalNetworkOnlySwitch"_s);
    auto *autoDetect = find<QCheckBox>(u"AutoDetectSwitch"_s);
    ASSERT_TRUE(local && autoDetect);
    EXPECT_FALSE(local->isChecked());
    EXPECT_TRUE(autoDetect->isEnabled());
    // Taken before the switch is locked, so the later checks hold whichever value the setting
    // starts with.
    const bool savedAutoDetect = manager.autoDetect();
    // Six pixels from the left edge is on the indicator. The default click goes to the centre of
    // the widget, which in a wide check box can lie past the label, where it does not react.
    QTest::mouseClick(local, Qt::LeftButton, {}, QPoint(6, local->height() / 2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager.localNetworkOnly(); }, kTabWaitMs));
    EXPECT_TRUE(local->isChecked());
    EXPECT_FALSE(autoDetect->isEnabled());
    // A click on the locked switch changes nothing.
    QTest::mouseClick(autoDetect, Qt::LeftButton, {}, QPoint(6, autoDetect->height() / 2));
    EXPECT_EQ(manager.autoDetect(), savedAutoDetect);
    EXPECT_EQ(autoDetect->isChecked(), savedAutoDetect);
    // Read from the stored defaults and not from the manager, to show that the choice was also
    // saved.
    EXPECT_EQ(UserDefaults::shared().value(u"RuzodaLocalNetworkOnly"_s).toBool(), true);
}

// A sharing status and what the box must make of it. Names in shown have to be visible; names in
// absent must not exist as widgets at all, not even hidden.
struct ShareBoxCase {
    const char *name;
    json sharingStatus;
    QStringList shown;
    QStringList absent;
    // The button clicked and the request it must send.
    QString button;
    // The command is compared with what the daemon received; for confirm and reject the id of the
    // pending request is checked as well.
    QString request;
};

class DevicesTabShareBoxTest : public DevicesTabViewTest, public testing::WithParamInterface<ShareBoxCase>
{
};

// The daemon's sharing status decides what the box shows; each button sends its request.
TEST_P(DevicesTabShareBoxTest, TheShareBoxFollowsTheSharingStatus)
{
    const ShareBoxCase &c = GetParam();
    // One request waits in every case, so its row must appear whatever the sharing state. The
    // apostrophe and angle brackets in its name show whether it is displayed as plain text.
    const json pending = json::array({ { { "id", "R1" }, { "name", "Anna's <Mac>" }, { "sas", "418 207" } } });
    // The sharing status comes from the case; the refused rotation matters just to the case that
    // clicks Rotate.
    scriptReplies({ { "sharing-status", json::array({ { { "reply", reply(c.sharingStatus) } } }) },
        { "pending-pairings", json::array({ { { "reply", reply({ { "ok", true }, { "pending", pending } }) } } }) },
        { "rotate-code", json::array({ { { "reply", reply({ { "error", "rotation not allowed now" } }) } } }) } });
    show();
    RuzodaManager &manager = m_view->ruzodaManager();
    // Fetches the scripted status now, so the test does not depend on when the manager would ask
    // for it by itself.
    await(manager.refreshSharing());
    // The expected widgets are waited for first. Each case that lists absent names also lists
    // shown ones, so by the time absence is checked the box has been redrawn for this status and
    // an old widget is not mistaken for a new one.
    for (const QString &name : c.shown)
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown(name) != nullptr; }, kTabWaitMs)) << name.toStdString();
    for (const QString &name : c.absent)
        EXPECT_FALSE(find<QWidget>(name)) << name.toStdString();
    // Null in the NoCode case, which has no code to show; the ready label below is optional in the
    // same way.
    if (auto *code = find<QLabel>(u"SharingCodeLabel"_s)) {
        EXPECT_EQ(code->text(), u"7Q2M-4KD9-XW3T"_s);
        EXPECT_TRUE(code->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    }
    if (auto *ready = find<QLabel>(u"ReadyLabel"_s))
        EXPECT_EQ(ready->text(), u"Ready — enter this code on the other Mac."_s);

    // The request waiting for confirmation, with names as plain text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(u"PendingPairing:R1"_s); }, kTabWaitMs));
    QWidget *row = find<QWidget>(u"PendingPairing:R1"_s);
    EXPECT_EQ(row->findChild<QLabel *>(u"PendingName"_s)->text(), u"Anna's <Mac> wants to connect"_s);
    EXPECT_EQ(row->findChild<QLabel *>(u"PendingName"_s)->textFormat(), Qt::PlainText);
    EXPECT_EQ(row->findChild<QLabel *>(u"PendingCode"_s)->text(), u"Confirm this code matches on both Macs: 418 207"_s);
    // Just the NoCode case clicks this button, so the image is taken once and no later case writes
    // over it.
    if (c.button == u"ShowCodeButton"_s)
        screenshot(u"devices-tab-pending-pairing"_s);

    auto *button = find<QPushButton>(c.button);
    // The pointer is checked before use: a case whose button never appeared stops here instead of
    // crashing in the click.
    ASSERT_TRUE(button && button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(awaitRequest(c.request)) << m_daemon.commands().join(u' ').toStdString();
    if (c.request == u"confirm-pairing"_s || c.request == u"reject-pairing"_s)
        EXPECT_EQ(request(c.request).value("id", ""), "R1");
    if (c.request == u"rotate-code"_s) {
        // A refused rotation shows the daemon's text at the end of the box.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(u"ShareErrorLabel"_s); }, kTabWaitMs));
        EXPECT_EQ(find<QLabel>(u"ShareErrorLabel"_s)->text(), u"Rotation not allowed now"_s) << "the daemon's sentence, first letter capitalised";
    }
}

// An answer without a code stands for sharing that is not running; the box then offers to show a
// code.
const json kNoCode = { { "ok", true } };
// Differs from the next status in pairingOpen alone. That one flag swaps the Allow button, present
// while pairing is closed, for the Ready line, present while it is open.
const json kCodeClosed = { { "ok", true }, { "code", "7Q2M-4KD9-XW3T" }, { "sharing", true }, { "pairingOpen", false } };
const json kCodeOpen = { { "ok", true }, { "code", "7Q2M-4KD9-XW3T" }, { "sharing", true }, { "pairingOpen", true } };

// Each case clicks one button, so each state with several buttons appears more than once. Confirm
// and Reject leave both lists empty because they concern the row of the waiting request, not the
// share box.
INSTANTIATE_TEST_SUITE_P(States, DevicesTabShareBoxTest,
    testing::Values(
        ShareBoxCase { "NoCode", kNoCode, { u"ShowCodeButton"_s }, { u"SharingCodeLabel"_s, u"ReadyLabel"_s, u"AllowNewMacButton"_s },
            u"ShowCodeButton"_s, u"open-sharing"_s },
        ShareBoxCase { "CodeClosed", kCodeClosed, { u"SharingCodeLabel"_s, u"AllowNewMacButton"_s, u"RotateButton"_s, u"StopSharingButton"_s },
            { u"ShowCodeButton"_s, u"ReadyLabel"_s }, u"AllowNewMacButton"_s, u"open-for-pairing"_s },
        ShareBoxCase { "CodeOpenRotate", kCodeOpen, { u"SharingCodeLabel"_s, u"ReadyLabel"_s }, { u"ShowCodeButton"_s, u"AllowNewMacButton"_s },
            u"RotateButton"_s, u"rotate-code"_s },
        ShareBoxCase { "CodeOpenStop", kCodeOpen, { u"SharingCodeLabel"_s, u"ReadyLabel"_s }, {}, u"StopSharingButton"_s, u"stop-sharing"_s },
        ShareBoxCase { "Confirm", kCodeOpen, {}, {}, u"ConfirmButton"_s, u"confirm-pairing"_s },
        ShareBoxCase { "Reject", kCodeOpen, {}, {}, u"RejectButton"_s, u"reject-pairing"_s }),
    [](const testing::TestParamInfo<ShareBoxCase> &info) { return std::string(info.param.name); });

TEST_F(DevicesTabViewTest, TheCollabFlagOffHidesTheShareBox)
{
    show(collabOff());
    // The box must not be built at all, so the search is for existence and not for visibility; the
    // other boxes stay as they are.
    EXPECT_FALSE(find<QWidget>(u"ShareBox"_s));
    EXPECT_TRUE(shown(u"PairBox"_s));
    EXPECT_TRUE(shown(u"NoDevicesBox"_s)) << "no paired devices";
    EXPECT_TRUE(shown(u"ClosingText"_s));
}

TEST_F(DevicesTabViewTest, WithoutDevicesTheListIsOneBox)
{
    scriptReplies({ { "pair", json::array({ { { "reply", reply({ { "ok", true }, { "peer", "P5" }, { "name", "Tablet" } }) } } }) } });
    show();
    ASSERT_TRUE(shown(u"NoDevicesBox"_s));
    const auto labels = find<QWidget>(u"NoDevicesBox"_s)->findChildren<QLabel *>();
    // Exactly one label, so the box holds the sentence and no leftover of a device row.
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.first()->text(), u"No paired devices yet."_s);
    EXPECT_TRUE(m_view->findChildren<QGroupBox *>(QRegularExpression(u"^DeviceRow:"_s)).isEmpty());
    screenshot(u"devices-tab-empty"_s);

    // A device paired while another tab is shown is listed when the tab comes back.
    m_view->setSelectedTab(RemotesWindowView::CloudTab::Accounts);
    // Pairing waits until the tab is really hidden. Otherwise the redraw could happen while it is
    // still visible, and the test would not show that coming back catches up.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !find<DevicesTabView>(QString())->isVisible(); }, kTabWaitMs));
    // Pairs through the manager and not the code field, which the hidden tab does not offer.
    EXPECT_TRUE(await(m_view->ruzodaManager().pair(u"ABCD-EFGH-JKMN"_s)).has_value());
    m_view->setSelectedTab(RemotesWindowView::CloudTab::Devices);
    // Both halves are needed: the new row must appear and the box for the empty list must go in
    // the same redraw.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(u"DeviceRow:P5"_s) && !shown(u"NoDevicesBox"_s); }, kTabWaitMs));
}

namespace
{

// The stored list of paired devices. The names here are the ones the rows use: the status replies
// below call M1 "Office", while the texts expect "Office iMac". X1 is left out of those replies,
// which makes it the device without a status.
const QByteArray kTabDevices = R"([{"peer":"M1","name":"Office iMac","addedAt":800000000,"readWrite":false},
    {"peer":"W1","name":"Gaming PC","addedAt":800000001,"readWrite":false},
    {"peer":"X1","name":"Old Phone","addedAt":800000002,"readWrite":false}])";

} // namespace

TEST_F(DevicesTabViewTest, EachDeviceBoxShowsItsLinkTransferAndButtons)
{
    // Written before show(), so the manager finds the three devices when it is made.
    writeState(u"ruzoda-devices.json"_s, kTabDevices);
    // A Mac peer on the network with its tunnel code, a companion over the internet with no
    // hello yet, and a device the daemon does not report.
    const json statuses = json::array({ { { "peer", "M1" }, { "name", "Office" }, { "connected", true }, { "overLAN", true },
                                            { "ip", "192.168.1.20" }, { "transport", "QUIC" }, { "confirm", "482913" },
                                            { "version", "1.8.2" }, { "product", "velmora" }, { "lastBeat", unixNow() - 12 } },
        { { "peer", "W1" }, { "name", "PC" }, { "connected", true }, { "product", "" }, { "lastBeat", 0 }, { "confirm", "100200" } } });
    // Every status reply is followed by a transfer event of the Mac peer, as the daemon sends it.
    const std::string transfer = json { { "event", "transfer" },
        { "transfer", { { "peer", "M1" }, { "name", "photos.zip" }, { "dir", "receive" }, { "sent", 37 }, { "total", 100 }, { "done", false } } } }
                                     .dump();
    // The transfer event travels behind each status reply, so the row gets its transfer together
    // with its link. Forget is answered with an error, and the last part of the test expects the
    // box to go nevertheless.
    scriptReplies({ { "status", json::array({ { { "reply", reply({ { "devices", statuses } }) }, { "after", json::array({ transfer }) } } }) },
        { "forget", json::array({ { { "reply", reply({ { "error", "unknown peer" } }) } } }) } });
    DevicesTabView &tab = show();
    // The tab now takes its time from the fixture. The last beat was set twelve seconds before
    // that same m_now, which gives "last handshake 12s ago" however long the test runs.
    tab.setOptions({ [this] { return m_now; }, 10000, 4000 });
    RuzodaManager &manager = m_view->ruzodaManager();
    await(manager.refreshStatus());
    EXPECT_TRUE(QTest::qWaitFor([&] { return find<QGroupBox>(u"DeviceRow:M1"_s) && find<QGroupBox>(u"DeviceRow:X1"_s); }, kTabWaitMs));

    auto text = [&](const QString &peer, const QString &name) {
        QGroupBox *box = find<QGroupBox>(u"DeviceRow:"_s + peer);
        QLabel *label = box ? box->findChild<QLabel *>(name) : nullptr;
        return label ? label->property("fullText").toString().isEmpty() ? label->text() : label->property("fullText").toString()
                     : u"<none>"_s;
    };
    // The titles of the buttons in the box, in the order findChildren() finds them; an empty list
    // when the box is missing.
    auto buttons = [&](const QString &peer) {
        QStringList titles;
        QGroupBox *box = find<QGroupBox>(u"DeviceRow:"_s + peer);
        for (RuzodaActionButton *b : box ? box->findChildren<RuzodaActionButton *>() : QList<RuzodaActionButton *>())
            titles << b->text();
        return titles;
    };
    struct RowCase {
        QString peer;
        QString badge;
        QString status;
        QString heartbeat;
        QString code;
        QStringList buttons;
    };
    // W1 has an empty product, no overLAN and a last beat of 0, which become the other badge,
    // "Internet" and "no hello yet". X1 has no status, so badge, heartbeat and tunnel code are
    // absent and the row offers Connect in place of Pause and Disconnect.
    for (const RowCase &c : { RowCase { u"M1"_s, u"Zuzur"_s, u"Local network · 192.168.1.20 · QUIC"_s,
                                  u"Heartbeat every 20s · last handshake 12s ago"_s, u"482913"_s,
                                  { u"Pause"_s, u"Disconnect"_s, u"Forget"_s } },
             RowCase { u"W1"_s, u"Ruzoda"_s, u"Internet"_s, u"Heartbeat every 20s · no hello yet"_s, u"100200"_s,
                 { u"Pause"_s, u"Disconnect"_s, u"Forget"_s } },
             RowCase { u"X1"_s, u"<none>"_s, u"Not connected"_s, u"<none>"_s, u"<none>"_s, { u"Connect"_s, u"Forget"_s } } }) {
        SCOPED_TRACE(c.peer.toStdString());
        // Badge and status text are polled because the redraw follows the status reply later; the
        // checks after them read the row that has then been drawn.
        EXPECT_TRUE(QTest::qWaitFor([&] { return text(c.peer, u"Badge"_s) == c.badge; }, kTabWaitMs))
            << text(c.peer, u"Badge"_s).toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return text(c.peer, u"StatusText"_s) == c.status; }, kTabWaitMs))
            << text(c.peer, u"StatusText"_s).toStdString();
        EXPECT_EQ(text(c.peer, u"HeartbeatLine"_s), c.heartbeat);
        EXPECT_EQ(text(c.peer, u"TunnelCode"_s), c.code);
        EXPECT_EQ(buttons(c.peer), c.buttons);
    }
    EXPECT_EQ(text(u"M1"_s, u"PeerVersion"_s), u"Ruzoda 1.8.2"_s);
    EXPECT_EQ(text(u"W1"_s, u"PeerVersion"_s), u"<none>"_s) << "no version, two lines";
    EXPECT_EQ(text(u"M1"_s, u"FolderNote"_s), u"Folders Office iMac shares with you appear in “Velmora” ▸ Office iMac"_s);

    // A transfer mid-way: the sending lamp, the text, the percentage and the bar.
    EXPECT_TRUE(QTest::qWaitFor([&] { return text(u"M1"_s, u"TransferText"_s) == u"Receiving photos.zip…"_s; }, kTabWaitMs))
        << text(u"M1"_s, u"TransferText"_s).toStdString();
    EXPECT_EQ(text(u"M1"_s, u"TransferPercent"_s), u"37%"_s);
    QProgressBar *bar = find<QGroupBox>(u"DeviceRow:M1"_s)->findChild<QProgressBar *>(u"TransferBar"_s);
    ASSERT_TRUE(bar);
    // 37 of 100 is a progress of 0.37, and the bar counts in thousandths.
    EXPECT_EQ(bar->value(), 370);
    screenshot(u"devices-tab-mid-transfer"_s);
    // Pause in one row: every connected row offers Resume, only that row is busy.
    RuzodaActionButton *pause = find<QGroupBox>(u"DeviceRow:W1"_s)->findChild<RuzodaActionButton *>(u"PauseButton"_s);
    ASSERT_TRUE(pause);
    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return buttons(u"M1"_s).contains(u"Resume"_s) && buttons(u"W1"_s).contains(u"Resume"_s); }, kTabWaitMs));
    EXPECT_TRUE(text(u"M1"_s, u"StatusText"_s).startsWith(u"Paused by you · "_s)) << text(u"M1"_s, u"StatusText"_s).toStdString();
    // X1 is not connected, so the pause changes nothing in its row.
    EXPECT_EQ(buttons(u"X1"_s), (QStringList { u"Connect"_s, u"Forget"_s }));
    ASSERT_TRUE(awaitRequest(u"pause"_s));

    // Forget: the daemon no longer knows the device; the box goes all the same.
    QTest::mouseClick(find<QGroupBox>(u"DeviceRow:X1"_s)->findChild<RuzodaActionButton *>(u"ForgetButton"_s), Qt::LeftButton);
    ASSERT_TRUE(awaitRequest(u"forget"_s));
    EXPECT_EQ(request(u"forget"_s).value("peer", ""), "X1");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !find<QGroupBox>(u"DeviceRow:X1"_s); }, kTabWaitMs));
}

// Each change the manager publishes draws the device boxes afresh on the next pass of the event
// loop. A press held across one keeps its button, so the release completes the click; a click
// just after one reaches the new button where the old one was.
TEST_F(DevicesTabViewTest, AClickAroundARedrawReachesItsButton)
{
    // M1 and W1 are connected in the status below, so both rows have a Disconnect button, one for
    // each case.
    writeState(u"ruzoda-devices.json"_s, kTabDevices);
    const json statuses = json::array({ { { "peer", "M1" }, { "name", "Office" }, { "connected", true }, { "overLAN", true },
                                            { "lastBeat", unixNow() - 12 } },
        { { "peer", "W1" }, { "name", "PC" }, { "connected", true }, { "lastBeat", unixNow() - 12 } } });
    scriptReplies({ { "status", json::array({ { { "reply", reply({ { "devices", statuses } }) } } }) } });
    DevicesTabView &tab = show();
    tab.setOptions({ [this] { return m_now; }, 3600000, 4000 });
    RuzodaManager &manager = m_view->ruzodaManager();
    await(manager.refreshStatus());
    // Events sent to the window handle take Qt's own path to the widget under the pointer. Sent
    // straight to a button they would skip the very routing this test is about.
    QWindow *window = m_view->windowHandle();
    ASSERT_TRUE(window);

    struct Case {
        const char *name;
        QString peer;
        bool heldAcross;
    };
    // Neither disconnect takes effect in the replies: each case clicks its own device.
    for (const Case &c : { Case { "press held across a redraw", u"M1"_s, true }, Case { "click right after a redraw", u"W1"_s, false } }) {
        SCOPED_TRACE(c.name);
        const std::optional<QPoint> inView = deviceButtonInView(c.peer, u"DisconnectButton"_s);
        ASSERT_TRUE(inView);
        // Kept as a point, not a button: in the second case the button at this place is a new one
        // by the time of the click.
        const QPoint at = *inView;
        // The count so far is also the index of the next request, which is how the check after the
        // click finds its own disconnect.
        const qsizetype before = requests(u"disconnect"_s).size();
        if (c.heldAcross) {
            QTest::mousePress(window, Qt::LeftButton, {}, at);
            // Emitting the signal by hand stands for a published change. The tab just schedules
            // its redraw on it, so events have to be processed before that redraw can happen.
            emit manager.statusesChanged();
            // The redraw's turn comes.
            QCoreApplication::processEvents();
            QTest::mouseRelease(window, Qt::LeftButton, {}, at);
        } else {
            emit manager.statusesChanged();
            // Lets the redraw run first, so the click meets the new box and not the one the point
            // was measured on.
            QCoreApplication::processEvents();
            QTest::mouseClick(window, Qt::LeftButton, {}, at);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return requests(u"disconnect"_s).size() > before; }, kTabWaitMs));
        EXPECT_EQ(requests(u"disconnect"_s).at(before).value("peer", ""), c.peer.toStdString());
    }
}

// Counts the boxes of one device the tab makes, as each is readied for showing.
class DeviceBoxesMade final : public QObject
{
public:
    // Watches the tab for events about its children. It counts from the moment it is installed, so
    // boxes drawn before are left out, and Qt removes the filter by itself when this object is
    // destroyed.
    DeviceBoxesMade(QWidget &tab, const QString &peer)
        : m_name(u"DeviceRow:"_s + peer)
    {
        tab.installEventFilter(this);
    }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // ChildPolished reaches the parent when the child is fully built. At ChildAdded the object
        // may still be under construction, so neither its type nor its name could be relied on.
        if (event->type() == QEvent::ChildPolished) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            // The name carries the peer, so a redraw that makes a box for each of the three
            // devices adds one to the count and not three.
            if (qobject_cast<QGroupBox *>(child) && child->objectName() == m_name)
                ++m_count;
        }
        // The base class returns false, so the event is merely observed and still reaches the tab.
        return QObject::eventFilter(watched, event);
    }

private:
    QString m_name;
    int m_count = 0;
};

// Status refreshes that come while a press is held leave the boxes as they are; once the press
// leaves its button the tab is drawn afresh once, however many refreshes it held back.
TEST_F(DevicesTabViewTest, RefreshesDuringAHeldPressRedrawOnceAfterIt)
{
    writeState(u"ruzoda-devices.json"_s, kTabDevices);
    // Offline: the manager's own status refreshes, which come only while a device is connected,
    // stay out of the count.
    const json statuses = json::array({ { { "peer", "M1" }, { "name", "Office" }, { "connected", false } } });
    scriptReplies({ { "status", json::array({ { { "reply", reply({ { "devices", statuses } }) } } }) } });
    DevicesTabView &tab = show();
    tab.setOptions({ [this] { return m_now; }, 3600000, 4000 });
    RuzodaManager &manager = m_view->ruzodaManager();
    await(manager.refreshStatus());
    QWindow *window = m_view->windowHandle();
    ASSERT_TRUE(window);
    // Forget is used because an unconnected device has it as well, and a stray click would show up
    // as a forget request.
    const std::optional<QPoint> inView = deviceButtonInView(u"M1"_s, u"ForgetButton"_s);
    ASSERT_TRUE(inView);
    const QPoint at = *inView;
    // A point in the middle of the tab's width, four pixels below its top edge, translated to the
    // window: far enough from the button to count as leaving it.
    const QPoint away = tab.mapTo(m_view.get(), QPoint(tab.width() / 2, 4));
    // A QPointer turns null when the box is deleted. A plain address would not do, since a new box
    // could be given the same one.
    const QPointer<QGroupBox> held = find<QGroupBox>(u"DeviceRow:M1"_s);
    const DeviceBoxesMade made(tab, u"M1"_s);

    QTest::mousePress(window, Qt::LeftButton, {}, at);
    // Confirms that the press arrived at the button; without it the loop below would show nothing
    // about a held press.
    ASSERT_TRUE(deviceButton(u"M1"_s, u"ForgetButton"_s)->isDown());
    // Four refreshes, each followed by two retry periods, so several redraws are asked for and
    // each has had the chance to break through.
    for (int refresh = 0; refresh < 4; ++refresh) {
        emit manager.statusesChanged();
        // Time for the held-back redraw to look again more than once.
        QTest::qWait(DevicesTabParts::kHeldRedrawMs * 2);
    }
    // Two checks of the same thing: the box is still the original one, and no other was made
    // beside it.
    EXPECT_TRUE(held && find<QGroupBox>(u"DeviceRow:M1"_s) == held) << "no redraw under a held press";
    EXPECT_EQ(made.count(), 0);
    // Off the button the press holds nothing: the redraw it held back follows, and no click.
    QTest::mouseMove(window, away);
    // Waits for both the end of the old box and the making of a new one, while the mouse button is
    // still down.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !held && made.count() > 0; }, kTabWaitMs));
    // Released away from the button, which is no click, as the empty list of forget requests shows
    // at the end.
    QTest::mouseRelease(window, Qt::LeftButton, {}, away);
    // Long enough for every retry the refreshes could have left to come.
    QTest::qWait(DevicesTabParts::kHeldRedrawMs * 6);
    // Four refreshes held back, one box made: the redraws have been merged, and no retry came
    // afterwards.
    EXPECT_EQ(made.count(), 1);
    EXPECT_TRUE(requests(u"forget"_s).isEmpty());
}

TEST_F(DevicesTabViewTest, AMacPeerSharesSeveralFoldersInOneRequest)
{
    writeState(u"ruzoda-devices.json"_s, kTabDevices);
    const json statuses = json::array({ { { "peer", "M1" }, { "name", "Office" }, { "connected", true }, { "product", "velmora" } },
        { { "peer", "W1" }, { "name", "PC" }, { "connected", true }, { "product", "ruzoda" } } });
    // Each folder a real directory of this home, one with a long path.
    const QString base = QDir::homePath() + u"/Shares"_s;
    // Counts as a single entry in the listing of the base folder, since just its first part lies
    // there.
    const QString deep = base + u"/a very long folder name that will not fit/and another level of it/Reports"_s;
    for (const QString &folder : { base + u"/Photos"_s, base + u"/Music"_s, base + u"/Taxes 2025"_s, base + u"/Kept"_s, deep })
        ASSERT_TRUE(QDir().mkpath(folder));
    // The Mac peer already has one folder of this Mac; the companion has an entry too.
    const std::string kept = (base + u"/Kept"_s).toStdString();
    // W1 comes first in the list, so the row of M1 must find its folders by peer and not by
    // position.
    const json shared = json::array({ { { "peer", "W1" }, { "name", "PC" }, { "folders", json::array({ { { "path", "/tmp" } } }) } },
        { { "peer", "M1" }, { "name", "Office" }, { "folders", json::array({ { { "path", kept }, { "name", "Kept" }, { "rw", false } } }) } } });
    scriptReplies({ { "status", json::array({ { { "reply", reply({ { "devices", statuses } }) } } }) },
        { "sharing-status", json::array({ { { "reply", reply({ { "ok", true }, { "shareDevices", shared } }) } } }) } });
    show();
    RuzodaManager &manager = m_view->ruzodaManager();
    await(manager.refreshStatus());
    EXPECT_TRUE(QTest::qWaitFor([&] { return find<QGroupBox>(u"DeviceRow:M1"_s) && shown(u"OwnShares"_s); }, kTabWaitMs));
    // The box is fetched again after each wait in this test, because a redraw may have replaced
    // it.
    QGroupBox *mac = find<QGroupBox>(u"DeviceRow:M1"_s);
    EXPECT_TRUE(mac->findChild<QWidget *>(u"OwnShares"_s));
    EXPECT_EQ(mac->findChild<QLabel *>(u"OwnSharesTitle"_s)->property("fullText").toString(), u"Folders you share with Office iMac"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QWidget>(u"SharedFolder:"_s + QString::fromStdString(kept)); }, kTabWaitMs));
    mac = find<QGroupBox>(u"DeviceRow:M1"_s);
    EXPECT_FALSE(mac->findChild<QLabel *>(u"NoSharedFolders"_s));
    auto *write = find<QWidget>(u"SharedFolder:"_s + QString::fromStdString(kept))->findChild<QCheckBox *>(u"WriteSwitch"_s);
    ASSERT_TRUE(write);
    EXPECT_FALSE(write->isChecked());
    EXPECT_EQ(write->toolTip(), u"Read-only"_s);
    // The Write switch sends the device's list with that folder writable.
    QTest::mouseClick(write, Qt::LeftButton, {}, QPoint(6, write->height() / 2));
    ASSERT_TRUE(awaitRequest(u"set-device-shares"_s));
    const json writable = request(u"set-device-shares"_s);
    EXPECT_EQ(writable.value("peer", ""), "M1");
    // The request carries the device's whole list of folders, not a change to it; here that is the
    // one folder, now with rw set.
    ASSERT_EQ(writable.value("folders", json::array()).size(), 1u);
    EXPECT_TRUE(writable["folders"][0].value("rw", false));
    EXPECT_EQ(writable["folders"][0].value("path", ""), kept);
    mac = find<QGroupBox>(u"DeviceRow:M1"_s);
    EXPECT_FALSE(find<QGroupBox>(u"DeviceRow:W1"_s)->findChild<QWidget *>(u"OwnShares"_s)) << "not for a companion";
    EXPECT_TRUE(find<QGroupBox>(u"DeviceRow:W1"_s)->findChild<QLabel *>(u"FolderNote"_s));

    // The user picks three folders at once in the real dialog and confirms with "Share".
    QTest::mouseClick(mac->findChild<QPushButton *>(u"AddFolderButton"_s), Qt::LeftButton);
    // The dialog opens on its own as a top-level window, so it is looked for among the
    // application's windows until a visible one turns up.
    QFileDialog *dialog = nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
                    dialog = d;
            return dialog != nullptr;
        },
        kTabWaitMs));
    ASSERT_TRUE(dialog);
    dialog->setDirectory(base);
    // "listView" is the name Qt gives the file list in its own dialog, so this relies on that
    // dialog and not on a native one of the platform.
    auto *list = dialog->findChild<QListView *>(u"listView"_s);
    ASSERT_TRUE(list);
    // The file model reads the directory in the background. Five rows are Photos, Music, Taxes
    // 2025, Kept and the first folder of the long path; selecting earlier could miss some.
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) == 5; }, kTabWaitMs));
    // Shared with W1 already: a folder shared twice is not added again.
    const QStringList picks { u"Photos"_s, u"Music"_s, u"Taxes 2025"_s };
    QItemSelection selection;
    for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
        const QModelIndex index = list->model()->index(row, 0, list->rootIndex());
        if (picks.contains(index.data().toString()))
            selection.select(index, index);
    }
    list->setFocus();
    // One selection replaces whatever was selected before, so the dialog returns exactly the three
    // picks.
    list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QPushButton *share = nullptr;
    for (QPushButton *b : dialog->findChildren<QPushButton *>())
        if (b->text().remove(u'&') == u"Share"_s)
            share = b;
    ASSERT_TRUE(share) << "the confirm button reads Share";
    QTest::mouseClick(share, Qt::LeftButton);
    // The second request, because the Write switch has already sent the first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests(u"set-device-shares"_s).size() == 2; }, kTabWaitMs));
    const json sent = requests(u"set-device-shares"_s).last();
    EXPECT_EQ(sent.value("peer", ""), "M1");
    QStringList paths;
    for (const json &f : sent.value("folders", json::array()))
        paths << QString::fromStdString(f.value("path", ""));
    // Sorted, so the check does not depend on the order in which the dialog hands over the
    // selection.
    paths.sort();
    EXPECT_EQ(paths, (QStringList { base + u"/Kept"_s, base + u"/Music"_s, base + u"/Photos"_s, base + u"/Taxes 2025"_s }))
        << "the kept folder and the three new ones";
    // Missing flags count as writable here, so each folder must say false itself. Kept is
    // read-only again despite the click on its switch, because the scripted sharing status goes on
    // reporting it so.
    for (const json &f : sent.value("folders", json::array()))
        EXPECT_FALSE(f.value("rw", true)) << "a new share is read-only";
    EXPECT_EQ(requests(u"set-device-shares"_s).size(), 2) << "one request for all three";

    // A chosen folder that vanished meanwhile is skipped; one already shared is not sent twice.
    DevicesTabView::shareFolders(manager, u"M1"_s, { base + u"/Gone"_s, base + u"/Photos"_s, QString::fromStdString(kept) });
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests(u"set-device-shares"_s).size() == 3; }, kTabWaitMs));
    QStringList third;
    for (const json &f : requests(u"set-device-shares"_s).last().value("folders", json::array()))
        third << QString::fromStdString(f.value("path", ""));
    // Kept stays in front, appears once, and the vanished folder is left out. Photos counts as new
    // again, since the scripted status lists Kept alone.
    EXPECT_EQ(third, (QStringList { QString::fromStdString(kept), base + u"/Photos"_s }));
    DevicesTabView::shareFolders(manager, u"M1"_s, { base + u"/Gone"_s, base + u"/Also gone"_s });
    DevicesTabView::shareFolders(manager, u"M1"_s, { QString::fromStdString(kept) });
    // A round trip to the daemon after the two calls gives a request sent by mistake time to
    // arrive before the count is checked.
    await(manager.refreshSharing());
    EXPECT_EQ(requests(u"set-device-shares"_s).size(), 3) << "nothing new, nothing sent";
}
