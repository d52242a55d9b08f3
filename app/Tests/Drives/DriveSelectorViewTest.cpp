// The drive chooser on two real loop drives with the real service script, as a user sees it:
// the configured drive at a folder of its own, the other mounted directly in /mnt, one of the
// folders the script looks in by default.
#include "Drives/Views/DriveSelectorView.h"

#include <algorithm>
#include <map>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "Drives/DriveSelectorModel.h"
#include "Drives/InspectModel.h"
#include "Drives/NVMeInfo.h"
#include "Drives/Views/SwitchConfirmation.h"
#include "Foundation/PerMacFolder.h"
#include "Platform/Formatters.h"
#include "Support/DriveFixture.h"
#include "Support/ListedDrives.h"
#include "Support/ScopedEnvironment.h"
#include "Support/ScriptHarness.h"
#include "Support/TempHome.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;
using WidgetChecks::saveScreenshot;

namespace
{

// Upper limit in milliseconds for the waits on a condition. QTest::qWaitFor returns as soon as its
// condition holds, so a generous limit costs time only when a test is failing.
constexpr int kDriveSelectorViewWaitMs = 30000;

class DriveSelectorViewTest : public ::testing::Test
{
protected:
    // The order matters: the drives come first because the configuration needs a path on one of
    // them, and the environment comes last because it takes over what the harness has prepared.
    // Views and tools are started afterwards, so that they find the script, the configuration and
    // the variables in place.
    void SetUp() override
    {
        VELMORA_REQUIRE_LISTED_DRIVES(m_drives);
        // The script's own volume roots, /mnt among them.
        m_environment.unset("VL_VOLUME_ROOTS");
        // The name Lab is given twice, here as a variable and on the next line as the output of
        // the faked tool, so that the app and the script agree on the computer they run on.
        m_environment.set("VELMORA_TEST_COMPUTER_NAME", u"Lab"_s);
        m_script.fakeTool(u"SCUTIL"_s, u"echo Lab"_s);
        // Naming m_current here is what makes it the drive in use: the tests rely on it being
        // selected on opening and on m_second being the one that is not current.
        m_script.writeConfig(u"NVMe=\""_s + m_current.path() + u"\"\nBENCH_SIZE_MB=4\n"_s);
        ScriptHarness::markWorkingFolder(m_current.path());
        // QFile::copy refuses to overwrite, so a script already at this place is removed first.
        // The result of the removal is not looked at, since having nothing to remove is fine too.
        const QString tool = m_home.file(u".velmora/velmora.sh"_s);
        QFile::remove(tool);
        ASSERT_TRUE(QFile::copy(ScriptHarness::scriptPath(), tool));
        const QProcessEnvironment env = m_script.environment();
        // The view and velmora-tool start their processes with this process's environment, not
        // with the harness's. The search path and the VL_ variables are therefore copied over;
        // other names are left as they are.
        for (const QString &name : env.keys()) {
            if (name == u"PATH"_s || name.startsWith(u"VL_"_s))
                m_environment.set(name.toUtf8().constData(), env.value(name));
        }
    }

    // Has to run before model(), find() or settled() is used, because m_view is null until then.
    // It returns once both test drives are in the model's list.
    void open()
    {
        // Made here and not in SetUp, so the test of the headless commands runs without any view.
        m_view = std::make_unique<DriveSelectorView>();
        m_view->resize(760, 560);
        m_view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
        // Waits for the two paths and not for a number of drives, since other volumes on the
        // machine may be listed as well. The text after the wait is evaluated only on failure, and
        // then asks the script itself, which tells a silent script from a view that did not take
        // its answer.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return lists(m_current.path()) && lists(m_second.path()); }, kDriveSelectorViewWaitMs))
            << model().drives().size()
            << " listed; the script says: " << m_script.run({ u"list-drives"_s }).output.toStdString();
    }
    DriveSelectorModel &model() const
    {
        return m_view->model();
    }
    // Compares whole paths exactly, so another volume whose path merely begins the same does not
    // count.
    bool lists(const QString &path) const
    {
        return std::ranges::any_of(model().drives(), [&](const Drive &drive) { return drive.path == path; });
    }
    QString secondName() const
    {
        return QFileInfo(m_second.path()).fileName();
    }
    // Searches the whole widget tree by object name and type, and gives null when nothing matches.
    // Rows are named "row." plus the drive's path, which is how a test reaches the row of one
    // drive.
    template <typename T> T *find(const QString &name) const
    {
        return m_view->findChild<T *>(name);
    }
    // True as well before any work has begun. Callers that need a result therefore also ask for
    // the assessment or the benchmark to have a value.
    bool settled() const
    {
        // Not the listing: other mounts on this machine may start one at any time.
        return !model().assessingPath() && !model().isBenchmarking() && !model().isSwitching();
    }

    // Members are destroyed in reverse order: the view goes first, while the environment, the
    // drives and the home folder it works with still exist. The two references point into m_drives
    // and so have to follow it.
    TempHome m_home;
    ScriptHarness m_script { m_home };
    ListedDrives m_drives;
    DriveFixture &m_current = m_drives.current;
    DriveFixture &m_second = m_drives.second;
    ScopedEnvironment m_environment;
    std::unique_ptr<DriveSelectorView> m_view;
};

TEST_F(DriveSelectorViewTest, PicksBenchmarksAndSwitchesToTheSecondDrive)
{
    open();
    // Being settled is not enough here, as it also holds before the first assessment starts; the
    // value shows that one has ended with an answer.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return settled() && model().assessment().has_value(); }, kDriveSelectorViewWaitMs));
    EXPECT_EQ(model().selectedPath(), m_current.path()) << "the configured drive is selected on opening";
    QPushButton *currentRow = find<QPushButton>(u"row."_s + m_current.path());
    QPushButton *secondRow = find<QPushButton>(u"row."_s + m_second.path());
    ASSERT_TRUE(currentRow && secondRow);
    // The label named "current" exists only inside the row of the drive in use, so its presence in
    // one row and absence in the other is the whole check.
    EXPECT_NE(currentRow->findChild<QLabel *>(u"current"_s), nullptr);
    EXPECT_EQ(secondRow->findChild<QLabel *>(u"current"_s), nullptr);
    EXPECT_FALSE(find<QPushButton>(u"useDrive"_s)->isEnabled()) << "the current drive";
    EXPECT_FALSE(m_view->findChild<QLabel *>(u"rewriteNotice"_s)->isVisible());

    QTest::mouseClick(secondRow, Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return settled() && model().assessment().has_value(); }, kDriveSelectorViewWaitMs));
    EXPECT_EQ(model().selectedDrive()->name, secondName());
    // The folder name holds spaces, double quotes and a dollar sign. It has to come through the
    // shell script, its JSON and the view unchanged for the comparisons here to hold.
    EXPECT_TRUE(secondName().startsWith(u"velmora-test Fast \"T7\" $x-"_s));
    EXPECT_EQ(model().assessment()->verdict, u"ok"_s);
    EXPECT_EQ(find<QLabel>(u"compatibilityTitle"_s)->text(), u"Compatibility: looks good"_s);
    EXPECT_EQ(find<QLabel>(u"value.mountPath"_s)->toolTip(), m_second.path());
    EXPECT_TRUE(m_view->findChild<QLabel *>(u"rewriteNotice"_s)->isVisible());

    QPushButton *run = find<QPushButton>(u"runBenchmark"_s);
    ASSERT_TRUE(run && run->isEnabled());
    QTest::mouseClick(run, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled() && model().benchmark().has_value(); }, kDriveSelectorViewWaitMs))
        << model().statusMessage().value_or(QString()).toStdString();
    // Speeds differ from run to run, so they need only be above zero; the label further down is
    // compared with the model's own figure.
    EXPECT_GT(model().benchmark()->write_mbps, 0);
    EXPECT_GT(model().benchmark()->read_mbps, 0);
    EXPECT_NE(find<QWidget>(u"benchmarkCard"_s), nullptr);
    EXPECT_EQ(find<QWidget>(u"metric.read"_s)->findChild<QLabel *>(u"speed"_s)->text(),
        QString::number(model().benchmark()->read_mbps) + u" MB/s"_s);
    saveScreenshot(*m_view, u"drive-selector-benchmark"_s);

    QPushButton *use = find<QPushButton>(u"useDrive"_s);
    ASSERT_TRUE(use->isEnabled());
    QTest::mouseClick(use, Qt::LeftButton);
    // The box is tested for null before it is asked whether it is visible, since the condition is
    // polled from the moment of the click.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return m_view->confirmation() && m_view->confirmation()->isVisible(); }, kDriveSelectorViewWaitMs));
    SwitchConfirmation *box = m_view->confirmation();
    EXPECT_TRUE(model().showSwitchConfirm());
    EXPECT_EQ(box->title(), u"Use "_s + secondName() + u" as the managed external drive?"_s);
    EXPECT_EQ(box->confirmRole(), model().confirmButtonRole(model().selectedDrive()));
    saveScreenshot(*box, u"drive-selector-confirm"_s);
    QTest::mouseClick(box->confirmButton(), Qt::LeftButton);
    // Both halves are needed: the confirmation is gone, and the switch it started has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().showSwitchConfirm() && settled(); }, kDriveSelectorViewWaitMs));
    EXPECT_EQ(model().statusMessage(),
        u"\u201c"_s + secondName() + u"\u201d is ready \u2014 Velmora is set up on this drive."_s);
    EXPECT_EQ(find<QLabel>(u"statusText"_s)->text(), *model().statusMessage());
    ASSERT_TRUE(model().selectedDrive());
    EXPECT_TRUE(model().selectedDrive()->is_current);
    EXPECT_FALSE(find<QPushButton>(u"useDrive"_s)->isEnabled());
    EXPECT_TRUE(QFile::exists(perMacFolder(m_second.path()) + u"/.tandrel-managed"_s));
    // Asks the script afresh, so the result does not rest on what the model believes after the
    // switch.
    const auto info = m_script.runSeparated({ u"nvme-info"_s });
    // With exceptions turned off, text that is not JSON gives a discarded value, which is not an
    // object and fails the next line with the output shown. The defaults used below, an empty path
    // and false, are the failing answers, so a missing key cannot pass.
    const nlohmann::json parsed = nlohmann::json::parse(info.output.toStdString(), nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << info.output.toStdString();
    EXPECT_EQ(parsed.value("mount_path", std::string()), m_second.path().toStdString())
        << "the service names the new drive";
    EXPECT_EQ(parsed.value("marker_ok", false), true);
    // The row is looked up again by name and not through the pointer taken before the switch, so
    // the check holds even if the list has been rebuilt.
    EXPECT_NE(find<QPushButton>(u"row."_s + m_second.path())->findChild<QLabel *>(u"current"_s), nullptr);
    saveScreenshot(*m_view, u"drive-selector-switched"_s);
}

// The chooser writes a drive's size as Inspect writes it: the bytes the service measures, through
// the one byte-count formatter, not whole gigabytes of mebibytes (this drive has less than one).
TEST_F(DriveSelectorViewTest, SizesReadAsInspectReadsTheSameDrive)
{
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled() && model().assessment().has_value(); }, kDriveSelectorViewWaitMs));
    ASSERT_EQ(model().selectedPath(), m_current.path());
    // Listed again after the assessment, which writes to the drive, so both figures are of one state.
    bool listed = false;
    // The callback marks the end of this very listing. Waiting for the model to stop scanning
    // could catch another one, started by a mount elsewhere on the machine.
    model().loadDrives([&] { listed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed; }, kDriveSelectorViewWaitMs));
    const auto answer = m_script.runSeparated({ u"nvme-info"_s });
    const std::optional<NVMeInfo> info = NVMeInfo::decode(answer.output);
    ASSERT_TRUE(info && info->free_bytes && info->total_bytes) << answer.output.toStdString();
    // The expected texts are built with the shared formatter from the script's byte counts, so no
    // unit or rounding is written into the test.
    const ByteCountFormatter &bytes = Formatters::sharedByteCountFormatter();
    const QString free = bytes.string(*info->free_bytes);
    const QString total = bytes.string(*info->total_bytes);
    const QList<InspectModel::DetailRow> rows = InspectModel::detailRows(*info);
    const auto space = std::ranges::find(rows, u"NVMe space"_s, &InspectModel::DetailRow::label);
    ASSERT_NE(space, rows.end());
    EXPECT_EQ(space->value, free + u" free of "_s + total);

    const QLabel *size = m_view->findChild<QLabel *>(u"sizeLine"_s);
    ASSERT_NE(size, nullptr);
    // The same two figures appear in three forms: "free of" in Inspect, "free /" in the size line,
    // and the total alone at the end of the row's tooltip.
    EXPECT_EQ(size->text(), free + u" free / "_s + total);
    const QPushButton *row = find<QPushButton>(u"row."_s + m_current.path());
    ASSERT_NE(row, nullptr);
    const QLabel *detail = row->findChild<QLabel *>(u"detail"_s);
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(detail->toolTip().endsWith(u" \u00b7 "_s + total)) << detail->toolTip().toStdString();
}

TEST_F(DriveSelectorViewTest, UnpluggingReloadsTheListAndReplugBringsItBack)
{
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(); }, kDriveSelectorViewWaitMs));
    // The second drive is selected before it is unplugged, so the test also covers what happens to
    // a selection whose drive disappears.
    QTest::mouseClick(find<QPushButton>(u"row."_s + m_second.path()), Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return settled() && model().assessment().has_value(); }, kDriveSelectorViewWaitMs));
    ASSERT_TRUE(m_second.unplug());
    // The unmount starts a listing at once; the script's answer then takes what the machine allows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model().isScanning(); }, 1000)) << "no reload within a second";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !lists(m_second.path()); }, kDriveSelectorViewWaitMs));
    EXPECT_TRUE(lists(m_current.path()));
    // The selection goes with its drive and does not fall back to the other one, although that is
    // still listed; the placeholder is shown instead.
    EXPECT_FALSE(model().selectedDrive());
    EXPECT_NE(find<QWidget>(u"placeholder"_s), nullptr);
    EXPECT_EQ(find<QWidget>(u"row."_s + m_second.path()), nullptr);
    saveScreenshot(*m_view, u"drive-selector-unplugged"_s);
    ASSERT_TRUE(m_second.replug());
    EXPECT_TRUE(QTest::qWaitFor([&] { return lists(m_second.path()) && settled(); }, kDriveSelectorViewWaitMs));
    // Nothing is clicked after replugging: the returning drive is selected again by itself, which
    // the path confirms.
    ASSERT_TRUE(model().selectedDrive());
    EXPECT_EQ(model().selectedDrive()->path, m_second.path());
}

// A default value, status -1 with no output, stands for a run that did not finish. It differs from
// 0 and 1, the codes the test expects.
struct ToolRun {
    int status = -1;
    QString output;
};

// Arguments are passed as a list without a shell, so a path with spaces or quotes arrives as one
// argument. Both output channels are merged, which lets the tests compare error texts too. The
// limit is 4 times 30000, so 120000 ms.
ToolRun tool(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(
        qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s, QStringList { u"drives"_s } + arguments);
    if (!process.waitForFinished(4 * kDriveSelectorViewWaitMs))
        return {};
    return { process.exitCode(), QString::fromUtf8(process.readAll()) };
}

TEST_F(DriveSelectorViewTest, HeadlessCommandsListAssessAndSwitch)
{
    ToolRun listed = tool({ u"list"_s });
    EXPECT_EQ(listed.status, 0) << listed.output.toStdString();
    // One line a drive; other tests' volumes in /mnt may be listed too.
    std::map<std::string, bool> current;
    for (const QString &line : listed.output.split(u'\n', Qt::SkipEmptyParts)) {
        const nlohmann::json drive = nlohmann::json::parse(line.toStdString(), nullptr, false);
        ASSERT_TRUE(drive.is_object()) << line.toStdString();
        current[drive.value("path", std::string())] = drive.value("is_current", false);
    }
    // Checked before the lookups below: operator[] on a map inserts false for a missing path,
    // which would let the check on the second drive pass without it being listed.
    ASSERT_TRUE(current.contains(m_current.path().toStdString()) && current.contains(m_second.path().toStdString()))
        << listed.output.toStdString();
    EXPECT_TRUE(current[m_current.path().toStdString()]);
    EXPECT_FALSE(current[m_second.path().toStdString()]);
    EXPECT_EQ(std::ranges::count_if(current, [](const auto &drive) { return drive.second; }), 1);
    ToolRun assessed = tool({ u"assess"_s, m_second.path() });
    EXPECT_EQ(assessed.status, 0);
    EXPECT_TRUE(assessed.output.startsWith(u"{\"verdict\":\"ok\""_s)) << assessed.output.toStdString();
    // A path that does not exist gives status 1 and one line holding the script's JSON answer, and
    // not a crash or an empty output.
    ToolRun missing = tool({ u"benchmark"_s, m_drives.root() + u"/nowhere"_s });
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.output.startsWith(u"Benchmark failed: {\"error\":\"Path does not exist\"}"_s))
        << missing.output.toStdString();
    EXPECT_EQ(missing.output.count(u'\n'), 1) << "the answer's own line break is escaped";
    ToolRun used = tool({ u"use"_s, m_second.path() });
    EXPECT_EQ(used.status, 0) << used.output.toStdString();
    // The last section of the path is the folder name: "/mnt/x" gives "x".
    EXPECT_EQ(used.output, DriveSelectorModel::readyMessage(m_second.path().section(u'/', -1)) + u'\n');
    EXPECT_TRUE(QFile::exists(perMacFolder(m_second.path()) + u"/.tandrel-managed"_s));
    // The script's own no-answer: no configuration.
    QFile::remove(m_home.file(u".velmora/velmora.conf"_s));
    ToolRun broken = tool({ u"list"_s });
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.output, u"no answer\n"_s);
}

} // namespace
