// The popover's top banners with the access probe and the fstab audit forced through their
// seams: hidden here by the platform's switches, and with the switches on shown each while its
// condition holds, in their order, each opening what it points to.
#include <QFile>
#include <QTest>

#include "Foundation/FstabAuditor.h"
#include "Foundation/FullDiskAccess.h"
#include "Platform/PlatformTools.h"
#include "PopoverFixture.h"
#include "Popover/Views/TopBanner.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

// Drives a real popover through forced platform switches and probe results, and records what its
// banners open. Addresses go to a file in the test home, named by an environment variable and read
// back by openedAddresses(); requests for the settings go to m_opened through the hook set in
// SetUp. The switches and the two shared probes outlive a test, so TearDown puts them back before
// the base fixture is taken down.
class TopBannersTest : public PopoverFixture
{
protected:
    void SetUp() override
    {
        PopoverFixture::SetUp();
        m_env.set("VELMORA_TEST_OPENED_ADDRESSES", m_home.file(u"opened-addresses"_s));
        m_customise = [this](ContentViewActions &a, ContentViewStores &) {
            a.openSettings = [this] { m_opened << u"settings"_s; };
        };
    }
    void TearDown() override
    {
        // The overrides are cleared before the two probes below run, so the shared objects are
        // left with values found without them.
        PlatformTools::setOpensSystemSettingsPanesForTesting(std::nullopt);
        PlatformTools::setOffersLegacyFstabRemovalForTesting(std::nullopt);
        PlatformTools::setFstabPathForTesting(std::nullopt);
        FullDiskAccess::shared().setGranted(FullDiskAccess::probe());
        FstabAuditor::shared().setHasLegacyEntry(FstabAuditor::detectLegacyEntry());
        QCoreApplication::processEvents();
        PopoverFixture::TearDown();
    }
    // An absent file gives an empty list, which lets a test poll this until the first address
    // arrives. Skipping empty parts drops the piece after a final newline.
    QStringList openedAddresses() const
    {
        QFile file(m_home.file(u"opened-addresses"_s));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
};

TEST_F(TopBannersTest, BannersFollowTheirProbesInOrder)
{
    // An fstab with the earlier installation's line for the drive.
    const QString fstab = m_home.file(u"fstab"_s);
    writeTestFile(fstab, "UUID=1234 / ext4 defaults 0 1\nUUID=ABCD /Volumes/NVMe apfs rw,noauto 0 0\n");
    PlatformTools::setFstabPathForTesting(fstab);
    ASSERT_TRUE(FstabAuditor::detectLegacyEntry(fstab)) << "the fixture's line is not the legacy form";

    struct Case {
        const char *name;
        bool switchesOn;
        bool accessGranted;
        bool serviceInstalled;
        bool legacyEntry;
        bool fullDiskShown;
        bool legacyShown;
    };
    // The third row has access missing and still expects no access banner: that banner also needs
    // the installed service, while the legacy one does not.
    const Case cases[] = {
        { "this platform, everything wrong", false, false, true, true, false, false },
        { "switches on, both", true, false, true, true, true, true },
        { "switches on, service missing", true, false, false, true, false, true },
        { "switches on, access granted", true, true, true, false, false, false },
        { "switches on, only the access", true, false, true, false, true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PlatformTools::setOpensSystemSettingsPanesForTesting(c.switchesOn);
        PlatformTools::setOffersLegacyFstabRemovalForTesting(c.switchesOn);
        FullDiskAccess::shared().setGranted(c.accessGranted);
        // With true in the table the value still comes from the file written above; with false the
        // entry is stored as absent although the line is there.
        FstabAuditor::shared().setHasLegacyEntry(c.legacyEntry && FstabAuditor::detectLegacyEntry());
        if (c.serviceInstalled)
            installRecordingScript();
        else
            QFile::remove(StatusModel::scriptPath());
        writeStatus(healthyStatus());
        refreshModel();
        // One view serves all the rows, so from the second row on the banners have to follow
        // changes while they are shown.
        if (!m_view)
            showContent();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return m_view->fullDiskAccessBanner()->isVisible() == c.fullDiskShown
                && m_view->legacyMountBanner()->isVisible() == c.legacyShown;
        }, 20000));
        if (c.fullDiskShown && c.legacyShown) {
            EXPECT_LT(m_view->fullDiskAccessBanner()->geometry().bottom(), m_view->legacyMountBanner()->geometry().top());
            QTest::qWait(50);
            WidgetChecks::saveScreenImage(u"popover-top-banners"_s, QRect(m_view->mapToGlobal(QPoint(0, 0)), QSize(400, 200)));
        }
    }

    PlatformTools::setOpensSystemSettingsPanesForTesting(true);
    PlatformTools::setOffersLegacyFstabRemovalForTesting(true);
    FullDiskAccess::shared().setGranted(false);
    // The last row left the legacy entry off, so it is set again here; the access banner is still
    // showing from that row.
    FstabAuditor::shared().setHasLegacyEntry(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_view->legacyMountBanner()->isVisible(); }, 20000));
    EXPECT_EQ(m_view->fullDiskAccessBanner()->look().title, u"Full Disk Access not granted"_s);
    EXPECT_EQ(m_view->legacyMountBanner()->look().subtitle,
        u"Can prevent your encrypted drive from auto-mounting at boot. Click to remove."_s);
    click(m_view->fullDiskAccessBanner());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !openedAddresses().isEmpty(); }, 20000));
    EXPECT_EQ(openedAddresses(),
        QStringList { u"x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"_s });
    click(m_view->legacyMountBanner());
    // Checked without a wait, unlike the address: the click reaches m_opened through the hook
    // directly.
    EXPECT_EQ(m_opened, QStringList { u"settings"_s });

    // Off again: nothing of the Settings panes is offered or opened on this platform.
    PlatformTools::setOpensSystemSettingsPanesForTesting(std::nullopt);
    PlatformTools::setOffersLegacyFstabRemovalForTesting(std::nullopt);
    // (The popover's own Refresh would probe the access again; here the access stays missing.)
    FullDiskAccess::shared().setGranted(true);
    // Access was already missing, so setting false alone would change nothing; going through true
    // makes a real change. The legacy entry also still stands, which leaves the switches as the
    // reason for both banners to go.
    FullDiskAccess::shared().setGranted(false);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !m_view->fullDiskAccessBanner()->isVisible() && !m_view->legacyMountBanner()->isVisible();
    }, 20000));
}
