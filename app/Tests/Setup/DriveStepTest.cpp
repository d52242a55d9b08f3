// The setup wizard's drive page on real loop-mounted drives under a test volume root.
#include "Setup/Views/DriveStep.h"

#include <memory>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include "Foundation/PerMacFolder.h"
#include "Platform/PlatformTools.h"
#include "Service/Installer.h"
#include "Service/InstallerHarness.h"
#include "Setup/DriveRecord.h"
#include "Setup/DriveScan.h"
#include "SourcedConfig.h"
#include "Support/DriveFixture.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

using WidgetChecks::child;
using WidgetChecks::saveScreenshot;

// Scans and the real preparation script share the machine with every other test.
constexpr int kDriveStepWaitMs = 60000;

DriveFixture::Options at(const QString &path)
{
    DriveFixture::Options options;
    options.mountPath = path;
    options.sizeMiB = 32;
    return options;
}

QStringList namesOf(const QList<Drive> &drives)
{
    QStringList names;
    for (const Drive &drive : drives)
        names.append(drive.name);
    return names;
}


class DriveStepTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        m_environment.set("VELMORA_TEST_VOLUME_ROOTS", m_root.path());
    }

    QString volume(const QString &name) const
    {
        return m_root.path() + u'/' + name;
    }

    DriveFixture &mount(const QString &name)
    {
        m_drives.push_back(std::make_unique<DriveFixture>(at(volume(name))));
        return *m_drives.back();
    }

    void open()
    {
        m_page = std::make_unique<DriveStep>(&m_model);
        m_page->resize(640, 380);
        m_page->show();
        // Not the 5 s default: a loaded machine's display server may take longer to map a window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_page.get(), kDriveStepWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_page->scanning(); }, kDriveStepWaitMs));
    }

    bool waitForNames(const QStringList &names)
    {
        return QTest::qWaitFor(
            [&] { return !m_page->scanning() && namesOf(DriveScan::visibleDrives(m_page->drives())) == names; },
            kDriveStepWaitMs);
    }

    QPushButton *card(const QString &path) const
    {
        return m_page->findChild<QPushButton *>(u"card."_s + path);
    }

    bool prepareByClick(const QString &path)
    {
        QPushButton *button = card(path);
        if (!button)
            return false;
        // The click starts a preparation at once (one that cannot run ends at once too): without
        // one, the result waited for below would be an earlier one.
        bool started = false;
        const QMetaObject::Connection watch
            = QObject::connect(&m_model, &WizardModel::changed, [&] { started = started || m_model.preparing(); });
        QTest::mouseClick(button, Qt::LeftButton);
        QObject::disconnect(watch);
        if (!started) {
            ADD_FAILURE() << "the click started no preparation";
            return false;
        }
        return QTest::qWaitFor(
            [&] { return !m_model.preparing() && m_model.prepResult().has_value(); }, kDriveStepWaitMs);
    }

    QString resultText() const
    {
        return m_page->findChild<QLabel *>(u"result"_s)->text();
    }

    TempHome m_home;
    InstallerBundle m_bundle;
    QTemporaryDir m_root;
    ScopedEnvironment m_environment;
    std::vector<std::unique_ptr<DriveFixture>> m_drives;
    WizardModel m_model;
    std::unique_ptr<DriveStep> m_page;
};

TEST_F(DriveStepTest, OnlyMountedExternalDrivesAreListedWhateverTheirNames)
{
    DriveFixture &plain = mount(u"Fast Drive"_s);
    VELMORA_REQUIRE_DRIVE(plain);
    const QStringList shown { u"Anna's \"T7\""_s, u"-rf"_s, u"line\nfeed"_s, u" "_s };
    for (const QString &name : shown)
        ASSERT_TRUE(mount(name).isAvailable()) << name.toStdString();
    for (const QString &name : { u".hidden"_s, u"Backups of Mac"_s, u"Photos.sparsebundle"_s })
        ASSERT_TRUE(mount(name).isAvailable()) << name.toStdString();
    // An unplugged drive's empty mount point stays behind, as do plain folders.
    ASSERT_TRUE(QDir().mkpath(volume(u"Leftover"_s)));
    DriveFixture &pulled = mount(u"Pulled"_s);
    ASSERT_TRUE(pulled.unplug());

    open();
    QStringList names = namesOf(DriveScan::visibleDrives(m_page->drives()));
    names.sort();
    QStringList expected = shown;
    expected << u"Fast Drive"_s;
    expected.sort();
    EXPECT_EQ(names, expected);

    EXPECT_EQ(child<QStackedWidget>(*m_page, u"listArea"_s)->currentWidget()->objectName(), u"cards"_s);
    QPushButton *fast = card(volume(u"Fast Drive"_s));
    ASSERT_NE(fast, nullptr);
    const QString detail = fast->findChild<QLabel *>(u"detail"_s)->text();
    EXPECT_TRUE(detail.startsWith(u"ext4 · Disk Image · "_s)) << detail.toStdString();
    // A 32 MiB drive: up to 33.6 MB less what the file system keeps for itself, not "0 GB".
    static const QRegularExpression total(u" · ([0-9.]+) MB total$"_s);
    const QRegularExpressionMatch size = total.match(detail);
    ASSERT_TRUE(size.hasMatch()) << detail.toStdString();
    EXPECT_GT(size.captured(1).toDouble(), 20.0) << detail.toStdString();
    EXPECT_LE(size.captured(1).toDouble(), 33.6) << detail.toStdString();
    EXPECT_EQ(fast->findChild<QLabel *>(u"name"_s)->text(), u"Fast Drive"_s);
    EXPECT_EQ(fast->findChild<QLabel *>(u"symbol"_s)->property("symbolName").toString(), u"externaldrive.fill"_s);
    for (const Drive &drive : m_page->drives()) {
        if (drive.name == u"Fast Drive"_s) {
            EXPECT_GT(drive.total_mb, 0);
            EXPECT_EQ(drive.location, u"External"_s);
        }
    }
    saveScreenshot(*m_page, u"DriveStep-cards"_s);
}

TEST_F(DriveStepTest, MountingAndUnmountingUpdateTheListWithoutRescan)
{
    DriveFixture &first = mount(u"First"_s);
    VELMORA_REQUIRE_DRIVE(first);
    open();
    ASSERT_TRUE(waitForNames({ u"First"_s }));

    DriveFixture &second = mount(u"Second"_s);
    ASSERT_TRUE(second.isAvailable());
    QStringList both;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            both = namesOf(DriveScan::visibleDrives(m_page->drives()));
            both.sort();
            return !m_page->scanning() && both == QStringList { u"First"_s, u"Second"_s };
        },
        kDriveStepWaitMs))
        << both.join(u',').toStdString();
    ASSERT_TRUE(second.unplug());
    EXPECT_TRUE(waitForNames({ u"First"_s }));
    ASSERT_TRUE(first.unplug());
    EXPECT_TRUE(waitForNames({}));
    EXPECT_EQ(child<QStackedWidget>(*m_page, u"listArea"_s)->currentWidget()->objectName(), u"emptyView"_s);
}

// Scans overlap: every mount on the machine starts one while the page shows. One that ends after a
// newer one must not put back the list it read before the newer one began.
TEST_F(DriveStepTest, AScanOvertakenByANewerOneLeavesTheNewerList)
{
    DriveFixture &first = mount(u"First"_s);
    VELMORA_REQUIRE_DRIVE(first);
    open();
    ASSERT_TRUE(waitForNames({ u"First"_s }));

    // The next scan's diskutil holds until released; the ones after it do not.
    const QString hold = m_home.file(u"hold"_s), held = m_home.file(u"held"_s);
    const QString release = m_home.file(u"release"_s), finished = m_home.file(u"finished"_s);
    const QString script = m_home.file(u"held-diskutil"_s);
    const QString real = PlatformTools::path(Tool::Diskutil);
    const QByteArray text = "#!/bin/bash\n"
                            "if [ -e '" + hold.toUtf8() + "' ]; then\n"
                            "  rm -f '" + hold.toUtf8() + "'; : > '" + held.toUtf8() + "'\n"
                            "  for i in $(seq 1200); do [ -e '" + release.toUtf8() + "' ] && break; sleep 0.05; done\n"
                            "  '" + real.toUtf8() + "' \"$@\"\n"
                            "  : > '" + finished.toUtf8() + "'\n"
                            "  exit 0\n"
                            "fi\n"
                            "exec '" + real.toUtf8() + "' \"$@\"\n";
    ASSERT_TRUE(TreeFiles::writeFile(script, text, 0755));
    PlatformTools::setToolPathForTesting(Tool::Diskutil, script);
    // Also on an early return: the held scan must end.
    struct Restore {
        QString release;
        ~Restore()
        {
            TreeFiles::writeFile(release, {});
            PlatformTools::setToolPathForTesting(Tool::Diskutil, std::nullopt);
        }
    } restore { release };

    ASSERT_TRUE(TreeFiles::writeFile(hold, {}));
    m_page->refreshDrives();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(held); }, kDriveStepWaitMs));
    // Plugged in while that scan waits: the newer scans list both.
    DriveFixture &second = mount(u"Second"_s);
    ASSERT_TRUE(second.isAvailable());
    m_page->refreshDrives();
    const auto sortedNames = [&] {
        QStringList names = namesOf(DriveScan::visibleDrives(m_page->drives()));
        names.sort();
        return names;
    };
    const QStringList both { u"First"_s, u"Second"_s };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_page->scanning() && sortedNames() == both; }, kDriveStepWaitMs))
        << sortedNames().join(u',').toStdString();

    // The held scan ends last, with the list of one drive it read first.
    ASSERT_TRUE(TreeFiles::writeFile(release, {}));
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(kDriveStepWaitMs));
    ASSERT_TRUE(QFileInfo::exists(finished));
    QCoreApplication::processEvents();
    EXPECT_EQ(sortedNames(), both);
    // Only scans that mounts elsewhere on the machine start may still run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_page->scanning(); }, kDriveStepWaitMs));
    EXPECT_EQ(sortedNames(), both);
}

TEST_F(DriveStepTest, TheEmptyViewRescansOnRequest)
{
    open();
    EXPECT_EQ(child<QStackedWidget>(*m_page, u"listArea"_s)->currentWidget()->objectName(), u"emptyView"_s);
    EXPECT_EQ(child<QLabel>(*m_page, u"emptyTitle"_s)->text(), u"No external drives are plugged in."_s);
    saveScreenshot(*m_page, u"DriveStep-empty"_s);

    // A folder that is no drive does not appear; a mounted one does, once asked.
    ASSERT_TRUE(QDir().mkpath(volume(u"Folder"_s)));
    QSignalSpy refreshed(m_page.get(), &DriveStep::drivesRefreshed);
    QTest::mouseClick(child<QPushButton>(*m_page, u"rescan"_s), Qt::LeftButton);
    // A refresh that is ready at once comes inside the click: wait for it, not for one after.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !refreshed.isEmpty(); }, kDriveStepWaitMs));
    EXPECT_TRUE(DriveScan::visibleDrives(m_page->drives()).isEmpty());
}

TEST_F(DriveStepTest, AClickPreparesTheDriveWithTheRealScriptAndEachClickAgain)
{
    DriveFixture &drive = mount(u"My \"Fast\" Drive"_s);
    VELMORA_REQUIRE_DRIVE(drive);
    open();
    EXPECT_FALSE(m_model.canContinue(WizardModel::Step::Drive));
    m_model.setSkipDrive(true);
    ASSERT_TRUE(prepareByClick(drive.path()));
    ASSERT_TRUE(m_model.prepResult()->success) << m_model.prepResult()->message.toStdString();
    EXPECT_FALSE(m_model.skipDrive());
    EXPECT_FALSE(child<QCheckBox>(*m_page, u"skip"_s)->isChecked());
    EXPECT_EQ(m_model.selectedDrive()->path, drive.path());
    EXPECT_EQ(resultText(), u"Drive ready"_s);
    EXPECT_TRUE(m_model.canContinue(WizardModel::Step::Drive));

    const QString marker = perMacFolder(drive.path()) + u"/.tandrel-managed"_s;
    const QStringList lines = linesOf(marker);
    ASSERT_EQ(lines.size(), 5) << marker.toStdString();
    EXPECT_EQ(lines[0], u"marker_version=1"_s);
    EXPECT_TRUE(lines[4].startsWith(u"volume_uuid="_s));

    // A rescan reads the marker. Mounts elsewhere on the machine start scans too, and one begun
    // before the marker was written may end after this one began: wait for the list that has it.
    m_page->refreshDrives();
    const auto marked = [&] {
        return !m_page->scanning() && m_page->drives().size() == 1 && m_page->drives().constFirst().has_marker;
    };
    ASSERT_TRUE(QTest::qWaitFor(marked, kDriveStepWaitMs)) << m_page->drives().size() << " drives, the first unmarked";
    EXPECT_TRUE(card(drive.path())->property("selected").toBool());
    EXPECT_NE(card(drive.path())->findChild<QLabel *>(u"trailing"_s), nullptr);
    saveScreenshot(*m_page, u"DriveStep-ready"_s);

    // The same card again prepares again; a script that now fails says so.
    const QByteArray noise = QByteArray(300, 'x');
    m_bundle.writeScript(u"2-prep-nvme.sh"_s, "#!/bin/bash\nprintf '%s' \"$NVMe:\"\nprintf '" + noise + "'\nexit 3\n");
    ASSERT_TRUE(prepareByClick(drive.path()));
    ASSERT_FALSE(m_model.prepResult()->success);
    const QString expected = (drive.path() + u':' + QString::fromLatin1(noise)).left(140);
    EXPECT_EQ(resultText(), u"Couldn't prep drive: "_s + expected);
    EXPECT_FALSE(m_model.canContinue(WizardModel::Step::Drive));
    saveScreenshot(*m_page, u"DriveStep-failed"_s);

    // Ticking the box keeps the choice and its result.
    QCheckBox *skip = child<QCheckBox>(*m_page, u"skip"_s);
    QTest::mouseClick(skip, Qt::LeftButton, {}, QPoint(8, skip->height() / 2));
    EXPECT_TRUE(m_model.skipDrive());
    EXPECT_TRUE(m_model.prepResult().has_value());
    EXPECT_TRUE(m_model.canContinue(WizardModel::Step::Drive));
}

TEST_F(DriveStepTest, CardsAreDisabledWhilePreparing)
{
    DriveFixture &drive = mount(u"Slow"_s);
    VELMORA_REQUIRE_DRIVE(drive);
    const QString gate = m_home.file(u"gate"_s);
    m_bundle.writeScript(u"2-prep-nvme.sh"_s,
        ("#!/bin/bash\nfor i in $(seq 200); do [ -e '" + gate.toUtf8() + "' ] && exit 0; sleep 0.05; done\nexit 1\n"));
    open();
    QTest::mouseClick(card(drive.path()), Qt::LeftButton);
    ASSERT_TRUE(m_model.preparing());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return card(drive.path()) && !card(drive.path())->isEnabled(); }, kDriveStepWaitMs));
    EXPECT_NE(card(drive.path())->findChild<QWidget *>(u"preparing"_s), nullptr);
    // A click on a disabled card does nothing.
    QTest::mouseClick(card(drive.path()), Qt::LeftButton);
    writeFile(gate, "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_model.preparing(); }, kDriveStepWaitMs));
    EXPECT_TRUE(m_model.prepResult()->success);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return card(drive.path()) && card(drive.path())->isEnabled(); }, kDriveStepWaitMs));
}

TEST_F(DriveStepTest, ABundleWithoutResourcesRunsNothing)
{
    DriveFixture &drive = mount(u"Drive"_s);
    VELMORA_REQUIRE_DRIVE(drive);
    open();
    QDir(m_bundle.resources()).removeRecursively();
    ASSERT_TRUE(prepareByClick(drive.path()));
    EXPECT_EQ(resultText(), u"Couldn't prep drive: Bundle missing Scripts directory."_s);
    EXPECT_FALSE(QFileInfo::exists(perMacFolder(drive.path())));
}

TEST_F(DriveStepTest, APreparedDriveIsRecordedInAnExistingConfiguration)
{
    DriveFixture &drive = mount(u"It's \"my\" $drive `x`"_s);
    VELMORA_REQUIRE_DRIVE(drive);
    const QString conf = m_home.file(u".velmora/velmora.conf"_s);
    ASSERT_TRUE(QDir().mkpath(m_home.file(u".velmora"_s)));
    writeFile(conf, Installer::defaultConfigText());
    open();
    ASSERT_TRUE(prepareByClick(drive.path()));
    ASSERT_TRUE(m_model.prepResult()->success) << m_model.prepResult()->message.toStdString();
    EXPECT_EQ(sourcedDrive(conf), drive.path());
    EXPECT_EQ(resultText(), u"Drive ready"_s);

    // The skip box records nothing.
    writeFile(conf, Installer::defaultConfigText());
    m_model.setSkipDrive(true);
    EXPECT_EQ(DriveRecord::saveIfConfigured(m_model, m_model.installer().homeVelmora()), std::nullopt);
    EXPECT_EQ(sourcedDrive(conf), u"/Volumes/NVMe"_s);
}

TEST_F(DriveStepTest, AnUnreadableConfigurationIsNeverReplaced)
{
    DriveFixture &drive = mount(u"Drive"_s);
    VELMORA_REQUIRE_DRIVE(drive);
    const QString conf = m_home.file(u".velmora/velmora.conf"_s);
    ASSERT_TRUE(QDir().mkpath(m_home.file(u".velmora"_s)));
    writeFile(conf, "NVMe=\"/Volumes/Old\"\n\xff\xfe not text\n");
    open();
    ASSERT_TRUE(prepareByClick(drive.path()));
    ASSERT_TRUE(m_model.prepResult()->success);
    QFile file(conf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("NVMe=\"/Volumes/Old\"\n\xff\xfe not text\n"));
    EXPECT_TRUE(resultText().startsWith(u"Drive ready — the service configuration could not be updated: "_s))
        << resultText().toStdString();
}

} // namespace
